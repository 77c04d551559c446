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
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// A histogram of the final balances of the runs without an error, with the exact
// distribution drawn over it as the count each bar should have.
std::string histogram_svg(const std::vector<RunResult>& results, const std::optional<Exact>& exact,
                          double start) {
  constexpr int kBins = 40;
  constexpr double kWidth = 800, kHeight = 400, kLeft = 60, kRight = 20, kTop = 40, kBottom = 50;
  std::vector<double> finals;
  for (const RunResult& r : results) {
    if (r.outcome) finals.push_back(from_cents(r.table_final));
  }
  double lo = start, hi = start;
  for (const double v : finals) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (exact) {
    for (const auto& [balance, p] : exact->distribution) {
      if (p <= 0) continue;
      lo = std::min(lo, balance);
      hi = std::max(hi, balance);
    }
  }
  if (hi <= lo) hi = lo + 1;
  const double bin_width = (hi - lo) / kBins;
  const auto bin_of = [&](double v) {
    return std::clamp(static_cast<int>((v - lo) / bin_width), 0, kBins - 1);
  };
  std::array<double, kBins> counts{}, expected{};
  for (const double v : finals) counts[static_cast<std::size_t>(bin_of(v))] += 1;
  if (exact) {
    for (const auto& [balance, p] : exact->distribution) {
      expected[static_cast<std::size_t>(bin_of(balance))] += p * static_cast<double>(finals.size());
    }
  }
  double top = 1;
  for (int b = 0; b < kBins; ++b) top = std::max({top, counts[b], expected[b]});
  const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
  const auto x_of = [&](double v) { return kLeft + (v - lo) / (hi - lo) * plot_w; };
  const auto y_of = [&](double count) { return kTop + plot_h - count / top * plot_h; };

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kLeft << "\" y=\"24\" font-family=\"sans-serif\" font-size=\"15\">"
      << "Final balances of " << finals.size() << " runs"
      << (exact ? " (bars), the exact distribution (red marks)" : "") << "</text>\n";
  for (int b = 0; b < kBins; ++b) {
    if (counts[b] == 0) continue;
    const double x = x_of(lo + b * bin_width), y = y_of(counts[b]);
    svg << "<rect class=\"bar\" x=\"" << fixed(x, 2) << "\" y=\"" << fixed(y, 2) << "\" width=\""
        << fixed(plot_w / kBins - 1, 2) << "\" height=\"" << fixed(kTop + plot_h - y, 2)
        << "\" fill=\"#4a7ab5\"><title>" << fixed(lo + b * bin_width, 2) << " to "
        << fixed(lo + (b + 1) * bin_width, 2) << ": " << counts[b] << "</title></rect>\n";
  }
  if (exact) {
    // One red mark per bar at the count the exact distribution gives it.
    for (int b = 0; b < kBins; ++b) {
      if (expected[b] <= 0) continue;
      const double y = y_of(expected[b]);
      svg << "<line class=\"exact\" x1=\"" << fixed(x_of(lo + b * bin_width), 2) << "\" y1=\""
          << fixed(y, 2) << "\" x2=\"" << fixed(x_of(lo + (b + 1) * bin_width) - 1, 2) << "\" y2=\""
          << fixed(y, 2) << "\" stroke=\"#c0392b\" stroke-width=\"3\"/>\n";
    }
  }
  const double axis_y = kTop + plot_h;
  svg << "<line x1=\"" << kLeft << "\" y1=\"" << axis_y << "\" x2=\"" << kLeft + plot_w
      << "\" y2=\"" << axis_y << "\" stroke=\"black\"/>\n"
      << "<line x1=\"" << fixed(x_of(start), 2) << "\" y1=\"" << kTop << "\" x2=\""
      << fixed(x_of(start), 2) << "\" y2=\"" << axis_y
      << "\" stroke=\"grey\" stroke-dasharray=\"4 3\"/>\n";
  const auto label = [&](double x, double y, const std::string& text, const char* anchor) {
    svg << "<text x=\"" << fixed(x, 2) << "\" y=\"" << fixed(y, 2)
        << "\" font-family=\"sans-serif\" font-size=\"12\" text-anchor=\"" << anchor << "\">"
        << text << "</text>\n";
  };
  label(kLeft, axis_y + 18, money(lo), "start");
  label(kLeft + plot_w, axis_y + 18, money(hi), "end");
  label(x_of(start), axis_y + 34, "start " + money(start), "middle");
  label(kLeft - 6, kTop + 4, fixed(top, 0), "end");
  label(kLeft - 6, axis_y, "0", "end");
  svg << "</svg>\n";
  return svg.str();
}

void write_text(const std::string& file, const std::string& text) {
  const std::filesystem::path path(file);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write the chart " + file);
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

  std::string no_exact;
  const std::optional<Exact> exact = exact_odds(plan, no_exact);
  std::atomic<std::size_t> completed{0};
  std::vector<RunResult> results;
  {
    const ProgressBar bar(completed, plan.runs);
    results = run_study(plan, jobs, &completed);
  }
  const study::Summary summary = summarize(results, plan.play.balance);
  if (args.flags.count("json")) {
    print_json(plan_json(options, plan), summary, exact, no_exact);
  } else {
    print_readable(plan, summary, exact, no_exact);
  }
  if (!chart.empty()) {
    write_text(chart, histogram_svg(results, exact, plan.play.balance));
    if (!args.flags.count("json")) std::printf("chart: %s\n", chart.c_str());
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
               {"chart", "FILE", "write a histogram of the final balances as an SVG chart"},
           }),
    kLiveOutcomes,
    study};

}  // namespace rotamor_sim::cmd
