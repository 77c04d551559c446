// What a player needs for a target chance of winning: for each progression and candidate base
// unit, the largest goal that keeps P(Won) at or above the target at the player's balance and
// loss limit, and the smallest loss limit that brings it there at the player's goal.
//
// Both are exact searches over whole cents. They rest on two properties of the live game: P(Won)
// does not rise as the goal grows, and does not fall as the loss limit grows (a run that wins
// with the smaller goal, or the smaller loss limit, plays the same rounds under the other and
// wins there too). Each answer is bracketed by solves: P(Won) >= the target at the answer, and
// below it one cent further (one cent more goal, one cent less loss limit).
//
// The loss limit is searched past the balance where the balance does not reach the target: the
// game depends on the amounts only through the goal line and the loss line relative to the
// start, so a loss limit L above the balance is the game of a player who brings a balance of L
// (and the answer says so). It stops growing once no run of the game stops at the loss line
// (no Lost, no Tied): a larger loss limit plays the very same runs.
//
// Where no amount reaches the target, the row gives the best chance there is instead: P(Won) at
// a goal of one cent, or at the loss limit past which nothing changes; and where it is reached:
// the largest goal, or the smallest loss limit, whose P(Won) lies within kSameChance of it (one
// cent further it does not).
//
// The searches are bounded by a budget of states swept per row. The row's first solve, at the
// player's own goal and loss limit, is always made (the engine's own bounds hold it), and both
// searches start from it; no setting is solved twice, nor tried twice where the engine refused
// it. A later solve follows the rounds before a third group no further than the budget left. Before
// each further solve its states are foreseen from the search's solves so far: those of the nearest
// amount solved above it (a solve costs more as the goal, or the loss limit, grows), or, above
// every amount solved, those of the largest one grown in proportion. A search that would go past
// the budget stops and its row gives the bracket it had reached. The expected result and largest
// stake at each answer take a few solves more (those of `figures`), outside the budget.
//
// The solves go through a memo (analysis/odds/solves.h), the caller's when given: a setting it
// already holds is not solved again, and counts against the budget as its solve would, so that
// the table is the same whatever the memo held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/odds.h"

namespace halvorn::odds {

class Solves;

// The answer of one search.
struct TargetAnswer {
  // The amount found, in the currency (whole cents); none when no amount reaches the target or
  // the budget ran out first.
  std::optional<double> value;
  // At `value`: its chance of Won, expected result and largest stake.
  double p_won = 0, expected_result = 0, max_stake = 0;
  // P(Won) one cent further (one cent more goal, one cent less loss limit): below the target.
  std::optional<double> p_won_one_cent_further;
  // Where the budget ran out: the amount known to reach the target, and the one known not to
  // (either may be missing).
  bool beyond_budget = false;
  std::optional<double> known_good, known_bad;
  // Where no amount reaches the target (and the budget did not stop the search): the highest
  // P(Won) there is, and the amount up to which (the goal) or from which (the loss limit) it is
  // reached; `best_at_beyond_budget` when the budget stopped that search, `best_at` being then
  // the furthest amount known to reach it.
  std::optional<double> best_p_won, best_at;
  double best_at_p_won = 0;  // P(Won) at best_at, within kSameChance of best_p_won
  bool best_at_beyond_budget = false;
  // Where no run wins because the first round is never played, even at the easiest amount the
  // search reached: the row has no figures to give.
  bool no_round = false;
  // The loss limit only: where the amount found (`value`, or else `best_at`) is above the
  // balance, the balance that loss limit needs, which is the loss limit itself.
  std::optional<double> balance_needed;
  // Why there is no value; for a loss limit found past the balance, the balance it needs;
  // else empty.
  std::string note;
};

// Chances this close, 0.01 of a percentage point, count as the same best chance: a player reads
// them as one, and the rare runs of the opening rounds (those that bet 24 or 30 numbers) move
// P(Won) by far less than that over a whole range of goals.
inline constexpr double kSameChance = 1e-4;

struct TargetRow {
  Progression progression = Progression::kMartingale;
  double base_unit = 0;
  std::string error;  // a base unit no chip can place, or an engine refusal; the rest unset
  TargetAnswer largest_goal, smallest_max_loss;
  std::uint64_t states = 0;  // states swept by the row's solves
  int solves = 0;
};

struct TargetTable {
  double chance = 0;  // the target, a fraction
  std::vector<TargetRow> rows;
};

// The default budget of states swept per row.
inline constexpr std::uint64_t kTargetStates = 20'000'000;

// Every progression with every base unit of `base_units`, at the target `chance` (a fraction
// in (0, 1]), under the betting rule `rule`. The goal is searched from one cent up, the loss
// limit from 0 up, past the balance where needed.
// Throws std::invalid_argument for a chance outside (0, 1] and for inputs the engine refuses
// for every row. `on_row`, when given, is called after each row with the rows done and the rows
// in all. `solves`, when given, is the memo the solves go through.
TargetTable target(double balance, double goal, double max_loss,
                   const std::vector<double>& base_units, std::optional<double> table_limit,
                   double chance, std::uint64_t state_budget = kTargetStates,
                   const std::function<void(std::size_t done, std::size_t total)>& on_row = {},
                   Rule rule = Rule::kGoAgainst, Solves* solves = nullptr);

}  // namespace halvorn::odds
