// rotamor-sim study: many complete live runs of the strategy's live-run code, each on a
// simulated table of its own with virtual time, and what they add up to beside the exact odds.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/charts/charts.h"
#include "analysis/study/path_bands.h"
#include "host/sim/svg_chart.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"
#include "tools/rotamor-sim/play_options.h"
#include "analysis/study/study.h"
#include "platform/platform.h"

namespace rotamor_sim::cmd {

using namespace cli;
using namespace rotamor_sim::study;

namespace {

constexpr unsigned kMaxJobs = 4096;

// The exact live odds of the study's parameters, as far as the output uses them.
struct Exact {
  std::array<double, kOutcomes> p{};
  double spins = 0, staked = 0, final_balance = 0;
  std::vector<std::pair<double, double>> distribution;  // (final balance, probability)
};

// The exact odds, or none with the reason in `why` when the engine refuses the parameters
// (an unknown progression, a game too large to sweep).
std::optional<Exact> exact_odds(const StudyPlan& plan, std::string& why) {
  halvorn::odds::Odds odds;
  try {
    odds = halvorn::odds::exact(live_game(plan));
  } catch (const std::exception& e) {
    why = e.what();
    return std::nullopt;
  }
  Exact exact;
  exact.p = {odds.p_won, odds.p_lost, odds.p_table_limit, odds.p_tied};
  exact.spins = odds.expected_spins;
  exact.staked = odds.expected_staked;
  exact.final_balance = odds.expected_final_balance;
  exact.distribution = std::move(odds.distribution);
  return exact;
}

std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", 100 * fraction);
  return text;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

bool outside(const Interval& interval, double value) {
  return value < interval.low || value > interval.high;
}

void print_mean(const char* what, const Mean& mean, std::optional<double> exact, int decimals) {
  std::printf("%s: %s [%s, %s]", what, fixed(mean.value, decimals).c_str(),
              fixed(mean.interval.low, decimals).c_str(),
              fixed(mean.interval.high, decimals).c_str());
  if (exact) std::printf("; exact %s", fixed(*exact, decimals).c_str());
  std::printf("\n");
}

void print_readable(const StudyPlan& plan, const study::Summary& s,
                    const std::optional<Exact>& exact, const std::string& no_exact) {
  const PlayOptions& p = plan.play;
  std::printf(
      "study of Halvorn at %s, %s: %s, %s, base unit %s %s, balance %s, goal %s, loss limit %s, "
      "table limit %s\n",
      p.casino.c_str(), p.table.c_str(), shown_choice(p.rule, p.rule_given).c_str(),
      shown_choice(p.progression, p.progression_given).c_str(),
      shortest(p.base_unit).c_str(), p.currency.c_str(), money(p.balance).c_str(),
      money(p.goal).c_str(), money(p.max_loss).c_str(),
      plan.table_limit ? shortest(*plan.table_limit).c_str() : "the table's own");
  std::printf("runs: %zu, seeds %llu to %llu\n", s.runs, static_cast<unsigned long long>(plan.seed),
              static_cast<unsigned long long>(plan.seed + (s.runs - 1)));
  std::printf("%-12s %7s %9s   %-20s  %s\n", "outcome", "runs", "share", "95 % interval", "exact");
  bool marked = false;
  for (std::size_t o = 0; o < kOutcomes; ++o) {
    const double share = static_cast<double>(s.outcomes[o]) / static_cast<double>(s.runs);
    const std::string interval =
        "[" + percent(s.intervals[o].low) + ", " + percent(s.intervals[o].high) + "]";
    std::string exact_text = "n/a";
    if (exact) {
      exact_text = percent(exact->p[o]);
      if (outside(s.intervals[o], exact->p[o])) {
        exact_text += " *";
        marked = true;
      }
    }
    std::printf("%-12s %7zu %9s   %-20s  %s\n", kOutcomeTexts[o], s.outcomes[o],
                percent(share).c_str(), interval.c_str(), exact_text.c_str());
  }
  if (marked) std::printf("* the exact value lies outside the 95 %% interval\n");
  if (!exact) std::printf("exact: not available: %s\n", no_exact.c_str());
  if (s.runs_without_error == 0) {
    std::printf("means: none, every run ended with an error\n");
  } else {
    print_mean("mean spins", s.spins, exact ? std::optional(exact->spins) : std::nullopt, 2);
    print_mean("mean staked", s.staked, exact ? std::optional(exact->staked) : std::nullopt, 2);
    print_mean("mean final balance", s.final_balance,
               exact ? std::optional(exact->final_balance) : std::nullopt, 2);
  }
  std::printf("worst drawdown below the start: %s\n", money(s.worst_drawdown).c_str());
  std::printf("audit (each count must be 0 or be explained):\n");
  std::printf(
      "  tracked final balance differs from the table's, every round bet 18 numbers: %zu"
      " (must be 0)\n",
      s.audit.tracked_differs_all_18);
  std::printf("  tracked final balance differs from the table's, other runs: %zu\n",
              s.audit.tracked_differs_other);
  std::printf("  balance below the loss line by more than one stake: %zu (must be 0)\n",
              s.audit.past_loss_line);
  std::printf("  runs ended with an error: %zu\n", s.audit.errors);
  if (s.audit.errors != 0) std::printf("  first error: %s\n", s.audit.first_error.c_str());
}

// The parameters as the runs used them; not the number of threads, which changes nothing.
nlohmann::json plan_json(const PlayOptions& p, const StudyPlan& plan) {
  nlohmann::json input = input_json(game_inputs(p, plan.table_limit));
  input["casino"] = p.casino;
  input["table"] = p.table;
  input["currency"] = p.currency;
  input["rule"] = p.rule;
  input["to"] = p.to_addr;
  input["version"] = p.version;
  input["live_stats"] = p.live_stats;
  input["runs"] = plan.runs;
  input["seed"] = plan.seed;
  return input;
}

void print_json(const nlohmann::json& input, const study::Summary& s,
                const std::optional<Exact>& exact, const std::string& no_exact) {
  using nlohmann::json;
  json out;
  out["input"] = input;
  out["runs"] = s.runs;
  json outcomes = json::object(), intervals = json::object(), exact_json = json::object();
  for (std::size_t o = 0; o < kOutcomes; ++o) {
    outcomes[kOutcomeTexts[o]] = s.outcomes[o];
    intervals[kOutcomeTexts[o]] = {s.intervals[o].low, s.intervals[o].high};
    if (exact) exact_json[kOutcomeTexts[o]] = exact->p[o];
  }
  out["outcomes"] = outcomes;
  out["intervals"] = intervals;
  out["exact"] = exact ? exact_json : json(nullptr);
  if (!exact) out["exact_unavailable"] = no_exact;
  // Means of no run at all are null, not 0.
  const auto mean = [&](const Mean& m) { return s.runs_without_error ? json(m.value) : json(); };
  // Means of money are amounts: to the cent.
  const auto mean_money = [&](const Mean& m) {
    return s.runs_without_error ? json(cents_exact(m.value)) : json();
  };
  out["mean_spins"] = mean(s.spins);
  out["mean_staked"] = mean_money(s.staked);
  out["mean_final_balance"] = mean_money(s.final_balance);
  out["worst_drawdown"] = cents_exact(s.worst_drawdown);
  json audit = {{"tracked_differs_all_18", s.audit.tracked_differs_all_18},
                {"tracked_differs_other", s.audit.tracked_differs_other},
                {"past_loss_line", s.audit.past_loss_line},
                {"errors", s.audit.errors}};
  if (s.audit.errors != 0) audit["first_error"] = s.audit.first_error;
  out["audit"] = audit;
  std::printf("%s\n", out.dump().c_str());
}

// On a terminal, a bar on standard error for a study that has taken more than a second.
class ProgressBar {
 public:
  ProgressBar(const std::atomic<std::size_t>& completed, std::size_t total)
      : completed_(completed), total_(total) {
    if (halvorn::platform::standard_error_is_terminal()) thread_ = std::thread([this] { show(); });
  }
  ~ProgressBar() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void show() {
    using namespace std::chrono;
    const auto begin = steady_clock::now();
    bool drawn = false;
    std::unique_lock<std::mutex> guard(mutex_);
    while (!wake_.wait_for(guard, milliseconds(100), [this] { return done_; })) {
      if (steady_clock::now() - begin < seconds(1)) continue;
      const std::size_t done = completed_.load(std::memory_order_relaxed);
      constexpr std::size_t kCells = 40;
      const std::size_t filled = done * kCells / total_;
      std::fprintf(stderr, "\rstudy [%s%s] %zu/%zu runs", std::string(filled, '#').c_str(),
                   std::string(kCells - filled, ' ').c_str(), done, total_);
      std::fflush(stderr);
      drawn = true;
    }
    if (drawn) std::fprintf(stderr, "\r%s\r", std::string(72, ' ').c_str());
  }

  const std::atomic<std::size_t>& completed_;
  std::size_t total_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

int study(const Args& args) {
  if (!args.positional.empty()) throw UsageError("study takes options only");
  StudyPlan plan;
  const PlayOptions options = read_play_options(args);
  plan.play = options;
  plan.runs = whole_option(args, "runs", 1000, 1, std::numeric_limits<std::size_t>::max());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than runs; the cap keeps a slip of the keyboard from starting millions.
  const auto jobs = static_cast<unsigned>(
      std::min<std::size_t>(whole_option(args, "jobs", std::min(cores, kMaxJobs), 1, kMaxJobs),
                            plan.runs));
  plan.seed = seed_option(args, 1);
  plan.table_limit = table_limit_option(args);
  check_game(game_inputs(options, plan.table_limit), kOptionNames);
  try {
    check_plan(plan);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  const std::string chart = args.text("chart", "");
  if (args.values.count("chart")) check_output_file(chart, "--chart");
  const std::string paths_chart = args.text("paths-chart", "");
  if (args.values.count("paths-chart")) check_output_file(paths_chart, "--paths-chart");

  std::string no_exact;
  const std::optional<Exact> exact = exact_odds(plan, no_exact);
  std::atomic<std::size_t> completed{0};
  std::vector<RunResult> results;
  std::vector<PathBands> bands(paths_chart.empty() ? 0 : jobs);  // one per worker
  {
    const ProgressBar bar(completed, plan.runs);
    PathHook on_path;
    if (!paths_chart.empty()) {
      on_path = [&bands, start = to_cents(plan.play.balance, "starting balance")](
                    unsigned worker, std::size_t run, const RunResult& r,
                    const std::vector<Cents>& path) {
        if (r.outcome) bands[worker].add_run(run, start, path);
      };
    }
    results = run_study(plan, jobs, &completed, on_path);
  }
  const study::Summary summary = summarize(results, plan.play.balance);
  if (args.flags.count("json")) {
    print_json(plan_json(options, plan), summary, exact, no_exact);
  } else {
    print_readable(plan, summary, exact, no_exact);
  }
  if (!chart.empty()) {
    svg::write_svg_file(chart, halvorn::charts::study_chart(
                                   plan, halvorn::charts::final_balances(results),
                                   exact ? &exact->distribution : nullptr));
    if (!args.flags.count("json")) std::printf("chart: %s\n", chart.c_str());
  }
  if (!paths_chart.empty()) {
    for (std::size_t i = 1; i < bands.size(); ++i) bands[0].merge(bands[i]);
    svg::write_svg_file(paths_chart, halvorn::charts::paths_chart(plan, bands[0]));
    if (!args.flags.count("json")) std::printf("paths chart: %s\n", paths_chart.c_str());
  }
  return 0;
}

}  // namespace

const Command kStudy = {
    "study", "[options]",
    "Many complete live runs of the strategy's own live-run code, each on a simulated table of "
    "its own in virtual time, and what they add up to beside the exact odds of the same game.",
    joined(joined(play_option_table(false),
                  table_seed_options("the seed of the first run: run i (from 0) plays on a "
                                     "table seeded N+i, and play --seed N+i with the same "
                                     "options plays it again")),
           {
               {"runs", "N", "how many runs", "1000"},
               {"jobs", "J", "threads, from 1 to 4096; the output is the same for any",
                "the machine's cores"},
               {"json", "", "print one JSON object: input, outcomes, intervals, exact, means, audit"},
               {"chart", "FILE",
                "write a histogram of the final balances, beside the exact distribution, as an "
                "SVG chart"},
               {"paths-chart", "FILE",
                "write the balance after each spin over all runs (percentile bands, the median "
                "and a few runs) as an SVG chart"},
           }),
    kLiveOutcomes,
    study};

}  // namespace rotamor_sim::cmd
