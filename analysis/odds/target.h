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
// The searches are bounded by a budget of states swept per row. The row's first solve, at the
// player's own goal and loss limit, is always made (the engine's own bounds hold it), and both
// searches start from it. Before each further solve its states are foreseen from the solves so
// far (they grow about in proportion to the goal, and to the loss limit); a search that would go
// past the budget stops and its row gives the bracket it had reached. The expected result and
// largest stake at each answer take a few solves more (those of `figures`), outside the budget.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/odds.h"

namespace halvorn::odds {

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
  std::string note;  // why there is no value; empty when there is one
};

struct TargetRow {
  std::string progression;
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
// in (0, 1]), under the betting rule `rule`. The goal is searched from one cent up, the loss limit from 0 to the balance.
// Throws std::invalid_argument for a chance outside (0, 1] and for inputs the engine refuses
// for every row. `on_row`, when given, is called after each row with the rows done and the rows
// in all.
TargetTable target(double balance, double goal, double max_loss,
                   const std::vector<double>& base_units, std::optional<double> table_limit,
                   double chance, std::uint64_t state_budget = kTargetStates,
                   const std::function<void(std::size_t done, std::size_t total)>& on_row = {},
                   const std::string& rule = "Go against");

}  // namespace halvorn::odds
