// Studies: many complete live runs of the strategy's real live-run code against simulated
// tables, and what they add up to.
//
// Every run plays `halvorn::live::live_run` with a table of its own (a TableBot, seeded
// `seed + i` for run i) as its host and a virtual clock as its platform, so its pauses take no
// real time, nothing is traced and nothing is written to a file. `run_study` spreads the runs
// over threads that take whole runs by index and writes each result at its index, and
// `summarize` folds the results in index order: every figure is the same for any number of
// threads.
//
// Thread safety: `play_one` and `run_study` share nothing between runs and may be called from
// any thread; the plan is only read.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/rotamor-sim/play_options.h"
#include "host/sim/table.h"
#include "analysis/odds/odds.h"

namespace rotamor_sim::study {

// The four outcomes of a live run, in the order they are shown.
enum class Outcome { kWon, kLost, kTableLimit, kTied };
inline constexpr std::size_t kOutcomes = 4;
inline constexpr std::array<const char*, kOutcomes> kOutcomeTexts = {"Won", "Lost", "Table Limit",
                                                                     "Tied"};
// The outcome named `text`; none for any other text.
std::optional<Outcome> outcome_named(const std::string& text);

// The most runs one study plays: their results are held together until the summary, some 100
// bytes a run, so this keeps a study within about 1 GiB.
inline constexpr std::size_t kMaxRuns = 10'000'000;

struct StudyPlan {
  cli::PlayOptions play;  // the parameters of every run; --form is refused
  std::size_t runs = 1000;
  std::uint64_t seed = 1;             // run i plays seed + i
  std::optional<double> table_limit;  // the table's limit per number; none: the table's own
  // For tests of the checks: every table pays this many times the chip on a winning number
  // in place of 36.
  std::optional<Cents> planted_payout;
};

struct RunResult {
  std::optional<Outcome> outcome;  // none when the run ended with an error
  std::string error;               // the error's text, for a run that ended with one
  int spins = 0;
  Cents staked = 0;                    // what lay on the table, over all spins
  std::optional<Cents> tracked_final;  // the final balance the strategy reported
  Cents table_final = 0;               // the table's own balance at the end
  Cents lowest_balance = 0;            // the table's lowest balance, the start included
  Cents largest_stake = 0;             // the most that lay on the table in one spin
  bool every_round_bet_18 = true;      // every spin had chips on exactly 18 numbers
  bool past_loss_line = false;         // below the loss line by more than that spin's stake
  long long lines_written = 0;         // lines the run wrote to standard output, dropped

  bool operator==(const RunResult&) const = default;
};

// Checks the plan before any run: the money amounts must be whole cents for the table, the
// choices must be given (no --form), the runs from 1 to kMaxRuns. Throws std::invalid_argument.
void check_plan(const StudyPlan& plan);

// One complete live run on a fresh table seeded `seed`. An error ending the run (a refused
// casino or table included) is caught and kept in the result. `path`, when given, receives the
// table's balance after each spin.
RunResult play_one(const StudyPlan& plan, std::uint64_t seed, std::vector<Cents>* path = nullptr);

// Called on a worker's own thread after each run with the worker's number (below max(1, jobs),
// so that each worker can fold into an accumulator of its own), the run's index, its result
// and the table's balance after each of its spins.
using PathHook = std::function<void(unsigned worker, std::size_t run, const RunResult& result,
                                    const std::vector<Cents>& path)>;

// All runs of `plan` on `jobs` threads (the calling thread is one of them; 0 counts as 1).
// `completed`, when given, counts finished runs as they finish, a few at a time (for a
// progress display).
// Throws std::invalid_argument as check_plan does.
std::vector<RunResult> run_study(const StudyPlan& plan, unsigned jobs,
                                 std::atomic<std::size_t>* completed = nullptr,
                                 const PathHook& on_path = {});

// A 95 % interval, as fractions or amounts.
struct Interval {
  double low = 0;
  double high = 0;
};

// The 95 % Wilson score interval of `count` successes in `trials` (0 trials: [0, 1]).
Interval wilson(std::size_t count, std::size_t trials);

struct Mean {
  double value = 0;
  Interval interval;  // 95 %, value +- 1.96 standard errors
};

struct Audit {
  std::size_t tracked_differs_all_18 = 0;  // every round bet 18 numbers: must be 0
  std::size_t tracked_differs_other = 0;   // explained by the rounds that bet more or fewer
  std::size_t past_loss_line = 0;          // must be 0
  std::size_t errors = 0;
  std::string first_error;  // of the lowest run index
};

struct Summary {
  std::size_t runs = 0;
  std::array<std::size_t, kOutcomes> outcomes{};
  std::array<Interval, kOutcomes> intervals{};  // of outcomes / runs
  // The runs in which every round bet 18 numbers and no error happened: the part that the
  // exact odds describe.
  std::size_t runs_all_18 = 0;
  std::array<std::size_t, kOutcomes> outcomes_all_18{};
  // Over the runs without an error; all 0 when there is none.
  std::size_t runs_without_error = 0;
  Mean spins, staked, final_balance;
  double worst_drawdown = 0;  // the largest fall of the table's balance below the start
  Audit audit;
};

// Folds `results` in index order. `start` is the starting balance of every run.
Summary summarize(const std::vector<RunResult>& results, double start);

// The exact engine's model of the plan's runs: the same money and progression, 18 numbers bet
// every round, and the limit the table answers (its own when the plan gives none).
halvorn::odds::LiveGame live_game(const StudyPlan& plan);

// How many standard errors the share of `outcome` among the runs that bet 18 numbers every
// round lies from `probability` (the standard error of `probability` itself). A share that
// differs from a probability of exactly 0 or 1 is infinitely far; no runs: 0.
double standard_errors_off(const Summary& summary, Outcome outcome, double probability);

}  // namespace rotamor_sim::study
