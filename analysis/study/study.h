// Studies: many complete live runs of the strategy's real live-run code against simulated
// tables, and what they add up to.
//
// Every run plays `halvorn::live::live_run` with a table of its own as its host and a virtual
// clock as its platform, so its pauses take no real time, nothing is traced and nothing is
// written to a file. Run i (counted from 0) plays the table seeded `run_seed(plan, i)`, which
// is `plan.seed + i`: `rotamor-sim play --seed K` with the same parameters plays the run of seed
// K again, table for table.
//
// `run_study` spreads the runs over threads that take whole runs, many at a time, by index. Each
// thread folds its runs into a `Tally` of its own, which holds integers only (counts, spins and
// whole cents, with their squares); the tallies are added up at the end. Integer sums do not
// depend on the order in which they are taken, so every figure is the same for any number of
// threads, and a study's memory grows with the number of different final balances the runs
// reach (a few hundred for the usual games), not with its runs.
//
// Thread safety: `play_one` and `run_study` share nothing between runs and may be called from
// any thread; the plan is only read. A `Tally` belongs to one thread at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/odds.h"
#include "host/sim/table.h"
#include "strategy/live/outcome.h"
#include "strategy/live/run_params.h"

#if !defined(__SIZEOF_INT128__)
#error "the study's sums of squares need a 128-bit integer type"
#endif

namespace halvorn::study {

// The stand-in table's money, which the runs are played and summed in.
using halvorn::live::kOutcomes;
using halvorn::live::kOutcomeTexts;
using halvorn::live::Outcome;
using halvorn::odds::Interval;
using rotamor_sim::amount_text;
using rotamor_sim::Cents;
using rotamor_sim::from_cents;
using rotamor_sim::Table;
using rotamor_sim::to_cents;

struct StudyPlan {
  // The parameters of every run. `run.number` must hold the two choices (rule, progression):
  // a study does not read the saved form.
  halvorn::live::RunParams run;
  std::size_t runs = 1000;
  std::uint64_t seed = 1;                 // the seed of run 0; see run_seed
  std::optional<double> table_limit;      // the table's limit per number; none: the table's own
  std::optional<rotamor_sim::Bias> bias;  // the wheel's bias; none: every pocket as likely
};

// The seed of the table of run `index`: plan.seed + index, modulo 2^64.
constexpr std::uint64_t run_seed(const StudyPlan& plan, std::size_t index) {
  return plan.seed + static_cast<std::uint64_t>(index);
}

// The rule and the progression of the plan's runs; empty texts when `run.number` does not
// hold two choices.
const std::string& rule_of(const StudyPlan& plan);
const std::string& progression_of(const StudyPlan& plan);

struct RunResult {
  std::optional<Outcome> outcome;  // none when the run ended with an error
  std::string error;               // the error's text, for a run that ended with one
  int spins = 0;
  Cents staked = 0;                    // what lay on the table, over all spins
  Cents largest_stake = 0;             // the most that lay on the table in one spin
  std::optional<Cents> tracked_final;  // the final balance the strategy reported
  Cents table_final = 0;               // the table's own balance at the end
  Cents lowest_balance = 0;            // the table's lowest balance, the start included
  bool every_round_bet_18 = true;      // every spin had chips on exactly 18 numbers
  bool past_loss_line = false;         // the table's balance went below the loss line
  long long lines_written = 0;         // lines the run wrote to standard output, dropped

  bool operator==(const RunResult&) const = default;
};

// Checks the plan before any run: the money amounts must be whole cents for the table, the
// choices must be given (not taken from the form), at least one run. Throws
// std::invalid_argument.
void check_plan(const StudyPlan& plan);

// One complete live run on a fresh table seeded `seed` that pays `payout` times the chip on
// the winning number. An error ending the run (a refused casino or table included) is caught
// and kept in the result. `path`, when given, receives the table's balance after each spin.
RunResult play_one(const StudyPlan& plan, std::uint64_t seed, std::vector<Cents>* path = nullptr,
                   Cents payout = Table::kPayout);

struct Mean {
  double value = 0;
  Interval interval;  // 95 %, value +- 1.96 standard errors

  bool operator==(const Mean&) const = default;
};

struct Audit {
  // The strategy's own final balance differs from the table's, in a run in which every round
  // bet 18 numbers, and in the other runs: both must be 0, since the strategy books what lies
  // on the table.
  std::size_t tracked_differs_all_18 = 0;
  std::size_t tracked_differs_other = 0;
  std::size_t past_loss_line = 0;  // runs whose table balance went below the loss line: must be 0
  std::size_t errors = 0;
  std::string first_error;  // of the lowest run index

  // True when a count that must be 0 is not: the study has found a fault.
  bool found_fault() const {
    return tracked_differs_all_18 != 0 || tracked_differs_other != 0 || past_loss_line != 0;
  }

  bool operator==(const Audit&) const = default;
};

struct Summary {
  std::size_t runs = 0;      // the runs played
  bool interrupted = false;  // the study was stopped before its last run
  std::array<std::size_t, kOutcomes> outcomes{};
  std::array<Interval, kOutcomes> intervals{};  // of outcomes / runs
  // Over the runs without an error; all 0 when there is none.
  std::size_t runs_without_error = 0;
  Mean spins, staked, final_balance;
  Cents worst_drawdown = 0;  // the largest fall of the table's balance below the start
  // How many runs without an error ended at each final balance of the table.
  std::map<Cents, std::uint64_t> final_balances;
  Audit audit;

  bool operator==(const Summary&) const = default;
};

// What a set of runs adds up to, in integers only: folding the same runs in any order, in
// any grouping, gives the same tally.
class Tally {
 public:
  // Folds the result of run `index` in.
  void add(std::size_t index, const RunResult& result);
  // Folds every run of `other` in.
  void merge(const Tally& other);
  std::size_t runs() const { return runs_; }
  // The summary of the runs folded in; `start` is the starting balance of every run.
  Summary summary(Cents start) const;

 private:
  // Sums of squares of cents pass 2^63 long before 10^9 runs.
  __extension__ typedef __int128 Wide;
  struct Moments {
    Wide sum = 0;
    Wide squares = 0;
    void add(Wide value) {
      sum += value;
      squares += value * value;
    }
    void merge(const Moments& other) {
      sum += other.sum;
      squares += other.squares;
    }
  };
  static Mean mean_of(const Moments& m, std::size_t n, double unit);

  std::size_t runs_ = 0;
  std::array<std::size_t, kOutcomes> outcomes_{};
  std::size_t without_error_ = 0;
  Moments spins_, staked_, finals_;
  std::optional<Cents> lowest_;  // the lowest balance of any run without an error
  std::map<Cents, std::uint64_t> final_balances_;
  Audit audit_;
  std::size_t first_error_index_ = 0;
};

// What `run_study` reports while it plays, and how it is stopped. Every member is optional.
struct StudyWatch {
  // Counts the finished runs, a few at a time (for a progress display).
  std::atomic<std::size_t>* completed = nullptr;
  // Once true, no further runs start; the runs under way finish and count. The runs played
  // are then the first ones, 0 to Summary::runs - 1.
  const std::atomic<bool>* stop = nullptr;
  // A second flag that does the same, for a reason of the caller's own (an output file that
  // can no longer be written), so that the interrupt's flag stays the interrupt's.
  const std::atomic<bool>* stop_too = nullptr;
  // Called on the worker threads, at the same time from several, with consecutive results (a
  // batch of up to a few thousand): run `first` is results[0]. The results are only valid
  // during the call. An exception it throws ends the study as a failure of the thread does (see
  // run_study).
  std::function<void(std::size_t first, const std::vector<RunResult>& results)> on_runs;
  // Called on a worker's own thread after each run with the worker's number (below max(1,
  // jobs), so that each worker can fold into an accumulator of its own), the run's index, its
  // result and the table's balance after each of its spins. An exception it throws ends the
  // study as on_runs does.
  std::function<void(unsigned worker, std::size_t run, const RunResult& result,
                     const std::vector<Cents>& path)>
      on_path;
};

// All runs of `plan` on `jobs` threads (the calling thread is one of them; 0 counts as 1; fewer
// when the system starts no more), and their summary. Throws std::invalid_argument as
// check_plan does, and std::bad_alloc when a thread's memory runs out: then the other threads
// stop after their runs under way, and nothing is summarized.
Summary run_study(const StudyPlan& plan, unsigned jobs, const StudyWatch& watch = {});

// The runs' CSV file: the header line, then one line per run, each ending in "\n". The
// outcome is the live run's text, or "error" for a run that ended with one; amounts are in the
// currency with two decimals.
inline constexpr const char* kRunsCsvHeader =
    "index,seed,outcome,spins,total_staked,final_balance,largest_stake,lowest_balance\n";
std::string runs_csv_line(std::size_t index, std::uint64_t seed, const RunResult& result);

// The exact engine's model of the plan's runs: the same money and progression, 18 numbers bet
// every round, and the limit the table answers (its own when the plan gives none).
halvorn::odds::LiveGame live_game(const StudyPlan& plan);

}  // namespace halvorn::study
