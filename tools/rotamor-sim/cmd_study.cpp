// rotamor-sim study: many complete live runs of the strategy's live-run code, each on a
// simulated table of its own with virtual time, and what they add up to beside the exact odds.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/charts/charts.h"
#include "analysis/study/path_bands.h"
#include "analysis/study/runs_csv.h"
#include "analysis/study/study.h"
#include "host/sim/svg/svg_chart.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"
#include "tools/rotamor-sim/play_options.h"
#include "tools/rotamor-sim/progress.h"

namespace rotamor_sim::cmd {

using cli::Args;
using cli::cents_exact;
using cli::Command;
using cli::shortest;
using cli::shown_choice;
using cli::UsageError;
using halvorn::study::check_plan;
using halvorn::study::Interval;
using halvorn::study::kOutcomes;
using halvorn::study::kOutcomeTexts;
using halvorn::study::live_game;
using halvorn::study::Mean;
using halvorn::study::PathBands;
using halvorn::study::run_seed;
using halvorn::study::RunResult;
using halvorn::study::RunsCsvFile;
using halvorn::study::StudyPlan;

namespace {

// Upper bound for --jobs, and also for the default taken from the number of cores.
constexpr unsigned kMaxJobs = 4096;
constexpr std::uint64_t kMaxRuns = 1'000'000'000;

// The exact live odds of the study's parameters, as far as the output uses them.
struct Exact {
  // Indexed by outcome in the order of kOutcomeTexts, like the counts and intervals of the
  // summary; the values are fractions, not percentages.
  std::array<double, kOutcomes> p{};
  double spins = 0, staked = 0, final_balance = 0;
  std::vector<std::pair<double, double>> distribution;  // (final balance, probability)
};

// The exact odds, or none with the reason in `why` when the engine refuses the parameters
// (an unknown progression, a game too large to sweep).
std::optional<Exact> exact_odds(const StudyPlan& plan, std::string& why) {
  // Declared outside the try block so that the result is still there after it. Any standard
  // exception counts as a refusal: the study goes on without the exact column, and the reason is
  // printed in its place.
  halvorn::odds::Odds odds;
  try {
    odds = halvorn::odds::exact(live_game(plan));
  } catch (const std::exception& e) {
    why = e.what();
    return std::nullopt;
  }
  Exact exact;
  exact.p = odds.p;
  exact.spins = odds.expected_spins;
  exact.staked = odds.expected_staked;
  exact.final_balance = odds.expected_final_balance;
  // Moved rather than copied, as the local odds are not needed again and the list can be long.
  exact.distribution = std::move(odds.distribution);
  return exact;
}

// Takes a fraction and scales it here: 0.4567 becomes "45.67 %". Callers must not multiply by 100
// first.
std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", 100 * fraction);
  return text;
}

// Text longer than 63 characters would be cut off, not written past the buffer.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The bounds themselves count as inside: with an interval from 0.40 to 0.46, the value 0.46 is not
// marked and 0.47 is.
bool outside(const Interval& interval, double value) {
  return value < interval.low || value > interval.high;
}

// Writes the value, its interval in brackets and, only when there is one, the exact value, all
// with the same number of decimals so that they compare at a glance.
void print_mean(const char* what, const Mean& mean, std::optional<double> exact, int decimals) {
  std::printf("%s: %s [%s, %s]", what, fixed(mean.value, decimals).c_str(),
              fixed(mean.interval.low, decimals).c_str(),
              fixed(mean.interval.high, decimals).c_str());
  if (exact) std::printf("; exact %s", fixed(*exact, decimals).c_str());
  std::printf("\n");
}

void print_readable(const cli::PlayOptions& p, const StudyPlan& plan,
                    const halvorn::study::Summary& s, const std::optional<Exact>& exact,
                    const std::string& no_exact) {
  std::printf(
      "study of Halvorn at %s, %s: %s, %s, base unit %s %s, balance %s, goal %s, loss limit %s, "
      "table limit %s\n",
      p.run.casino.c_str(), p.run.table.c_str(), shown_choice(p.in.rule, p.rule_given).c_str(),
      shown_choice(p.in.progression, p.progression_given).c_str(),
      shortest(p.run.base_unit).c_str(), p.run.currency.c_str(),
      cli::money_text(p.run.initial_balance).c_str(), cli::money_text(p.run.goal).c_str(),
      cli::money_text(p.run.max_loss).c_str(),
      plan.table_limit ? shortest(*plan.table_limit).c_str() : "the table's own");
  if (s.interrupted) {
    std::printf("interrupted: the summary covers the first %zu of the %zu runs planned\n", s.runs,
                plan.runs);
  }
  // Has to return before the lines below: with no runs, s.runs - 1 would wrap round to the largest
  // number and each share would be divided by zero.
  if (s.runs == 0) {
    std::printf("runs: none\n");
    return;
  }
  // Names the seeds really played, counted from the runs done and not from those planned: seed 7
  // with 1000 finished runs shows 7 to 1006.
  std::printf("runs: %zu, seeds %llu to %llu\n", s.runs,
              static_cast<unsigned long long>(run_seed(plan, 0)),
              static_cast<unsigned long long>(run_seed(plan, s.runs - 1)));
  std::printf("%-12s %7s %9s   %-20s  %s\n", "outcome", "runs", "share", "95 % interval", "exact");
  bool marked = false;
  for (std::size_t o = 0; o < kOutcomes; ++o) {
    const double share = static_cast<double>(s.outcomes[o]) / static_cast<double>(s.runs);
    const std::string interval =
        "[" + percent(s.intervals[o].low) + ", " + percent(s.intervals[o].high) + "]";
    std::string exact_text = "n/a";
    if (exact) {
      exact_text = percent(exact->p[o]);
      // Compares the unrounded numbers, so a star can appear even where the printed percentages
      // look equal to a bound. The footnote is printed only if at least one row has a star.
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
  // Separate from the test for no runs at all: runs may have been played and counted as outcomes
  // while none of them can enter the means.
  if (s.runs_without_error == 0) {
    std::printf("means: none, every run ended with an error\n");
  } else {
    print_mean("mean spins", s.spins, exact ? std::optional(exact->spins) : std::nullopt, 2);
    print_mean("mean staked", s.staked, exact ? std::optional(exact->staked) : std::nullopt, 2);
    print_mean("mean final balance", s.final_balance,
               exact ? std::optional(exact->final_balance) : std::nullopt, 2);
  }
  std::printf("worst drawdown below the start: %s\n",
              cli::money_text(from_cents(s.worst_drawdown)).c_str());
  std::printf("audit:\n");
  std::printf(
      "  tracked final balance differs from the table's, every round bet 18 numbers: %zu"
      " (must be 0)\n",
      s.audit.tracked_differs_all_18);
  std::printf("  tracked final balance differs from the table's, other runs: %zu (must be 0)\n",
              s.audit.tracked_differs_other);
  std::printf("  table balance below the loss line: %zu (must be 0)\n", s.audit.past_loss_line);
  std::printf("  runs ended with an error: %zu\n", s.audit.errors);
  if (s.audit.errors != 0) std::printf("  first error: %s\n", s.audit.first_error.c_str());
}

// The parameters as the runs used them; not the number of threads, which changes nothing.
nlohmann::json plan_json(const cli::PlayOptions& p, const StudyPlan& plan) {
  // Starts from the fields that play reads and adds what they leave out. The seed and the number
  // of runs are those of the plan, so the object says what is needed to repeat the study.
  nlohmann::json input = cli::input_json(p.in, cli::play_fields(false));
  input["live_stats"] = p.run.liveStats;
  input["runs"] = plan.runs;
  input["seed"] = plan.seed;
  return input;
}

void print_json(const nlohmann::json& input, const halvorn::study::Summary& s,
                const std::optional<Exact>& exact, const std::string& no_exact) {
  using nlohmann::json;
  json out;
  out["input"] = input;
  out["runs"] = s.runs;
  if (s.interrupted) out["interrupted"] = true;
  json outcomes = json::object(), intervals = json::object(), exact_json = json::object();
  for (std::size_t o = 0; o < kOutcomes; ++o) {
    outcomes[kOutcomeTexts[o]] = s.outcomes[o];
    // Two numbers in braces make a JSON array [low, high]. Without runs there is no interval, and
    // the entry is null while its key stays, so readers find the same keys either way.
    intervals[kOutcomeTexts[o]] = s.runs ? json{s.intervals[o].low, s.intervals[o].high} : json();
    // Fractions here, where the readable table shows percentages: 0.4567 and not 45.67.
    if (exact) exact_json[kOutcomeTexts[o]] = exact->p[o];
  }
  out["outcomes"] = outcomes;
  out["intervals"] = intervals;
  // An explicit null tells a reader that the odds could not be had; the key exact_unavailable,
  // present only then, gives the reason.
  out["exact"] = exact ? exact_json : json(nullptr);
  if (!exact) out["exact_unavailable"] = no_exact;
  // Means of no run at all are null, not 0.
  const auto mean = [&](const Mean& m) { return s.runs_without_error ? json(m.value) : json(); };
  // Means of money are amounts: to the cent.
  const auto mean_money = [&](const Mean& m) {
    return s.runs_without_error ? json(cents_exact(m.value)) : json();
  };
  out["mean_spins"] = mean(s.spins);
  // Staked money and final balance go through the rounding to cents, while the mean of spins above
  // keeps its full value.
  out["mean_staked"] = mean_money(s.staked);
  out["mean_final_balance"] = mean_money(s.final_balance);
  out["worst_drawdown"] = cents_exact(from_cents(s.worst_drawdown));
  json audit = {{"tracked_differs_all_18", s.audit.tracked_differs_all_18},
                {"tracked_differs_other", s.audit.tracked_differs_other},
                {"past_loss_line", s.audit.past_loss_line},
                {"errors", s.audit.errors}};
  if (s.audit.errors != 0) audit["first_error"] = s.audit.first_error;
  out["audit"] = audit;
  // Written without indentation, so the whole object is one line of output.
  std::printf("%s\n", out.dump().c_str());
}

// Settles options, plan and output files first, then works out the exact odds, plays the runs, and
// prints the summary before it writes the charts. Failures of the runs file and faults of the
// audit are reported last, through the exit code, so that they don't cost the user the summary.
int study(const Args& args) {
  if (!args.positional.empty()) throw UsageError("study takes options only");
  StudyPlan plan;
  const cli::PlayOptions options = cli::read_play_options(args);
  plan.run = options.run;
  plan.runs = cli::whole_option(args, "runs", 1, kMaxRuns);
  // hardware_concurrency may return 0 when the number is unknown; at least one thread is needed.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than runs; the cap keeps a slip of the keyboard from starting millions.
  const auto jobs = static_cast<unsigned>(
      std::min<std::size_t>(args.values.count("jobs") ? cli::whole_option(args, "jobs", 1, kMaxJobs)
                                                      : std::min(cores, kMaxJobs),
                            plan.runs));
  plan.seed = cli::seed_option(args);
  // Run i plays seed S + i: the last run's seed must not pass the largest one.
  if (plan.runs - 1 > std::numeric_limits<std::uint64_t>::max() - plan.seed) {
    // The test subtracts instead of adding seed and runs, because that sum could itself wrap
    // round. Runs is at least 1, so runs - 1 cannot wrap either. With the largest seed, one run
    // passes (0 > 0 is false) and two are refused (1 > 0).
    throw UsageError("--seed " + std::to_string(plan.seed) + " with --runs " +
                     std::to_string(plan.runs) + " would pass the largest seed, " +
                     std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                     ": give a seed of at most " +
                     std::to_string(std::numeric_limits<std::uint64_t>::max() - (plan.runs - 1)));
  }
  plan.table_limit = options.table_limit;
  plan.bias = options.bias;
  try {
    // A plan that is refused is the user's mistake in the options, so it is turned into a usage
    // error.
    check_plan(plan);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  const std::string chart = cli::name_option(args, "chart");
  // Checked now, though the chart is written at the very end: a bad name should not come to light
  // only after a long study.
  if (args.values.count("chart")) cli::check_output_file(chart, "--chart");
  const std::string paths_chart = cli::name_option(args, "paths-chart");
  if (args.values.count("paths-chart")) cli::check_output_file(paths_chart, "--paths-chart");
  std::optional<RunsCsvFile> runs_out;
  if (args.values.count("runs-out")) {
    const std::string file = cli::name_option(args, "runs-out");
    try {
      // Opened after the other options have been checked, so a command refused for one of those
      // leaves no new file behind. A file that already exists is refused, and the message then
      // adds a hint.
      runs_out.emplace(file);
    } catch (const std::system_error& e) {
      throw UsageError(
          "--runs-out " + cli::shortened(file) + ": cannot create the file: " + e.code().message() +
          (e.code() == std::errc::file_exists ? " (give a file that does not exist)" : ""));
    }
  }

  std::string no_exact;
  // Worked out once, before any run; both forms of the output and the chart of final balances use
  // this one result.
  const std::optional<Exact> exact = exact_odds(plan, no_exact);
  // The watch passes this counter to the study and the progress bar reads it meanwhile, hence the
  // atomic. Like the other objects the watch points to, it has to outlive run_study.
  std::atomic<std::size_t> completed{0};
  halvorn::study::StudyWatch watch;
  watch.completed = &completed;
  watch.stop = &halvorn::platform::interrupt_flag();
  // A runs file that can no longer be written stops the study: its summary covers the runs
  // played so far.
  std::atomic<bool> runs_out_failed{false};
  watch.stop_too = &runs_out_failed;
  if (runs_out) {
    watch.on_runs = [&](std::size_t first, const std::vector<RunResult>& results) {
      // A failed write only raises the flag. The study sees it through stop_too, and the error
      // itself is fetched from finish() afterwards.
      if (!runs_out->take(plan, first, results)) runs_out_failed = true;
    };
  }
  // With a PathBands for each worker, add_run needs no lock. This relies on worker numbers staying
  // below jobs. Without --paths-chart the vector is empty and no callback is set, so nothing
  // indexes it.
  std::vector<PathBands> bands(paths_chart.empty() ? 0 : jobs);  // one per worker
  if (!paths_chart.empty()) {
    // The starting balance is converted to cents once and captured by value; the bands are
    // captured by reference, since the workers fill the very objects that are merged later.
    watch.on_path = [&bands, start = to_cents(options.run.initial_balance, "starting balance")](
                        unsigned worker, std::size_t run, const RunResult& r,
                        const std::vector<Cents>& path) {
      // A run that ended without an outcome is left out, so its path does not enter the
      // percentiles.
      if (r.outcome) bands[worker].add_run(run, start, path);
    };
  }
  halvorn::study::Summary summary;
  try {
    // Lives only inside the try block, so the bar is gone before the summary or the message about
    // memory is printed.
    const cli::ProgressBar bar("study", completed, plan.runs);
    summary = run_study(plan, jobs, watch);
  } catch (const std::bad_alloc&) {
    // Replaces the bare allocation error with one that names the size of the study and the option
    // that eases it.
    throw std::runtime_error("not enough memory for the study of the live game, " +
                             std::to_string(plan.runs) + " runs on " + std::to_string(jobs) +
                             " threads: give fewer --jobs, or free some memory");
  }
  std::error_code runs_out_error;
  // Finished before any output, but the error is only kept here: the summary and the charts still
  // come out, and the error decides the exit code further down.
  if (runs_out) runs_out_error = runs_out->finish();
  if (args.flags.count("json")) {
    nlohmann::json input = plan_json(options, plan);
    print_json(input, summary, exact, no_exact);
  } else {
    print_readable(options, plan, summary, exact, no_exact);
  }
  if (!chart.empty()) {
    // Without exact odds the chart gets a null pointer and is drawn from the runs alone.
    halvorn::svg::write_svg_file(
        chart, halvorn::charts::study_chart(plan, summary.final_balances,
                                            exact ? &exact->distribution : nullptr));
    // With --json, standard output must hold nothing but the one object, so the file name is not
    // printed; the same goes for the paths chart.
    if (!args.flags.count("json")) std::printf("chart: %s\n", chart.c_str());
  }
  if (!paths_chart.empty()) {
    // Folds all workers into the first. The vector has at least one element here, because jobs is
    // never below 1; with a single job the loop does nothing.
    for (std::size_t i = 1; i < bands.size(); ++i) bands[0].merge(bands[i]);
    halvorn::svg::write_svg_file(paths_chart, halvorn::charts::paths_chart(plan, bands[0]));
    if (!args.flags.count("json")) std::printf("paths chart: %s\n", paths_chart.c_str());
  }
  // Tested ahead of the interrupt, so a study with a broken runs file ends with 1 even when its
  // summary is marked as interrupted. The flush puts the summary out before the message on the
  // error stream.
  if (runs_out_error) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "rotamor-sim: cannot write the runs to %s: %s; the study stopped, and the file "
                 "holds the first %zu runs, each on a whole line\n",
                 cli::shortened(runs_out->name()).c_str(), runs_out_error.message().c_str(),
                 runs_out->runs_written());
    return 1;
  }
  // As a program ended by the interrupt would end, after the summary of the runs done.
  if (summary.interrupted) return 130;
  // Reached only by a study that was not interrupted: a fault found in one that was still shows in
  // the printed audit, but the exit code is then 130.
  if (summary.audit.found_fault()) {
    std::fprintf(stderr,
                 "rotamor-sim study: the audit found a fault: the strategy's books and the "
                 "table's money parted (see the audit's counts that must be 0)\n");
    return 1;
  }
  return 0;
}

}  // namespace

// The option table is put together from three parts: the options shared with play, the seed option
// with a text of its own, and those that only the study has.
const Command kStudy = {
    "study",
    "[options]",
    "Many complete live runs of the strategy's own live-run code, each on a simulated table of "
    "its own in virtual time, and what they add up to beside the exact odds of the same game.",
    cli::joined(
        cli::joined(cli::play_option_table(false),
                    cli::table_seed_options("the seed of the first run: run i (from 0) plays on a "
                                            "table seeded N+i, and play --seed N+i with the same "
                                            "options plays it again")),
        {
            {"runs", "N", "how many runs, from 1 to 1000000000", "1000"},
            {"jobs", "J", "threads, from 1 to 4096; the output is the same for any",
             "the machine's cores"},
            {"json", "", "print one JSON object: input, outcomes, intervals, exact, means, audit"},
            {"chart", "FILE",
             "write a histogram of the final balances, beside the exact distribution, as an "
             "SVG chart"},
            {"paths-chart", "FILE",
             "write the balance after each spin over all runs (percentile bands, the median "
             "and a few runs) as an SVG chart"},
            {"runs-out", "FILE",
             "write one CSV line per run (index, seed, outcome, spins, total staked, final "
             "balance, largest stake, lowest balance) to the new file FILE"},
        }),
    cli::kLiveOutcomes,
    study};

}  // namespace rotamor_sim::cmd
