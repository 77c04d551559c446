// The figures a player reads beside the exact odds of the live game: the expected result and the
// house edge, the average win and loss, the largest stake a run can be made to place, a series of
// runs, the comparison of every progression and base unit, a grid of chances over two settings,
// and the range of the host's 1000-run estimate. `rotamor-sim odds`, `rotamor-sim compare` and the
// odds page all take them from here.
//
// Every function is a pure function of its inputs and safe to call from any thread. Inputs the
// engine refuses are refused the same way (std::invalid_argument, TooLarge); a series too large
// to hold is refused with TooLarge.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/odds/odds.h"

namespace halvorn::odds {

class Solves;

struct Figures {
  // The expected final balance minus the starting balance.
  double expected_result = 0;
  // The expected loss as a share of the expected money staked; 0 when nothing is staked.
  double house_edge = 0;
  // The average gain of the runs that end above the starting balance, and the average amount
  // lost by the runs that end below it (a positive amount); 0 when no run ends that way.
  double mean_win = 0;
  double mean_loss = 0;
  // The largest table stake of one round (everything the round puts down, on 18 numbers or
  // more or fewer) that a run places with a chance above 0, and the chance that a run places it
  // at least once; both 0 when no round is played.
  double max_stake = 0;
  double p_max_stake = 0;
  // The chances of placing a stake that the search for the largest one found on its way,
  // as (stake, chance) pairs: the losing-streak ladder takes them rather than solve again.
  std::vector<std::pair<double, double>> placing_chances;
  // What the first round of 18 numbers puts on the table: the stake over 18, to the cent, on
  // each number (18 x 0.12 = 2.16 at a base unit of 0.125, where 18 base units round to 2.25).
  double first_per_number = 0;
  double first_stake = 0;
};

// The figures of `game`, whose exact odds are `odds`. The chance of the largest stake takes one
// more solve of the engine.
Figures figures(const LiveGame& game, const Odds& odds);
// The same, that chance taken from the memo `solves` (analysis/odds/solves.h), which solves it
// once.
Figures figures(const LiveGame& game, const Odds& odds, Solves& solves);

// The chance that a run of `game` places `stake`, one of its progression's stakes, in some round:
// one solve of the engine with a table limit that stops the run just before that stake.
double chance_of_placing(const LiveGame& game, double stake);

// After n independent runs from the same starting balance: the chance that the total of their
// results is above 0, exactly 0, below 0, and its expected value.
struct SeriesPoint {
  int n = 0;
  double p_ahead = 0, p_even = 0, p_behind = 0, expected_total = 0;
};

// The most runs a series may have, and the most cells the distribution of its total may spread
// over (the bound keeps its working memory within some 300 MB).
inline constexpr int kMaxSeriesRuns = 1000;
inline constexpr std::uint64_t kMaxSeriesCells = 1ull << 23;

// n = 1 ... runs, from the final balance distribution of one run starting at `start`, by
// convolution. Throws std::invalid_argument unless 1 <= runs <= kMaxSeriesRuns, and TooLarge
// when the total spreads over more than kMaxSeriesCells values. With `last`, also the
// distribution of `start` plus the total of all `runs` runs, as (balance, probability) pairs in
// increasing balance, the cells of chance 0 left out.
std::vector<SeriesPoint> series(const Odds& odds, double start, int runs,
                                std::vector<std::pair<double, double>>* last = nullptr);

// One line of the comparison: a progression with a base unit, and its odds and figures, or why
// the engine refused it.
struct CompareRow {
  Progression progression = Progression::kMartingale;
  double base_unit = 0;
  std::string error;         // empty when the figures below are set
  bool over_budget = false;  // left out by the state budget (`error` says so)
  Odds odds;
  Figures figures;
};

struct Comparison {
  std::vector<CompareRow> rows;
  // Indices into `rows` of the best row by P(Won) and by expected result (the first among
  // equals), among the rows in which a round is played; no value when there is none.
  std::optional<std::size_t> best_by_p_won, best_by_expected_result;
  // The player's own row, when asked for and computed; and the two choices that weigh risk
  // against it: the highest P(Won) among the rows whose expected loss is at most the player's,
  // and the smallest expected loss among the rows whose P(Won) is at least the player's. No
  // value without the player's row, or when it plays no round.
  std::optional<std::size_t> own, best_by_p_won_within_own_loss, best_by_loss_within_own_p_won;
};

struct CompareOptions {
  // The player's progression and base unit: the base unit is added to the candidates when it
  // is not among them, and its row is `own`.
  std::optional<std::pair<Progression, double>> own;
  // A row whose estimated states are above this is not solved; its error says so and
  // `over_budget` is set.
  std::optional<double> max_states;
  // The betting rule of every row.
  Rule rule = Rule::kGoAgainst;
  // Called after each row, with the rows done and the rows in all: a caller's progress.
  std::function<void(std::size_t done, std::size_t total)> on_row;
  // The memo the rows' solves go through (analysis/odds/solves.h); none: one of the call's own.
  Solves* solves = nullptr;
};

// The progressions in the order the player's menu shows them.
inline std::span<const Progression> progressions() { return kEveryProgression; }

// Every progression with every base unit of `base_units` under the betting rule `rule`,
// progression by progression. A base
// unit whose stakes no chip can place, or a case beyond the engine's bounds, gives a row with its
// reason; inputs the engine refuses for every row (not a number, say) are thrown.
Comparison compare(double balance, double goal, double max_loss,
                   const std::vector<double>& base_units, std::optional<double> table_limit,
                   const CompareOptions& options = {});

// The range in which the share of successes out of `runs` independent runs, each a success with
// probability `p`, falls 95 % of the time: the 2.5 % and 97.5 % quantiles of the binomial
// distribution, as shares.
Interval estimate_range(double p, int runs);

}  // namespace halvorn::odds
