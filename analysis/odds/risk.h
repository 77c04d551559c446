// Percentiles and risk of a final balance, from its exact distribution.
//
// - The q-percentile is the smallest final balance whose cumulative chance reaches q (a sum
//   within kReachTolerance of q counts as reaching it: the engine's chances carry rounding of
//   that order, and a share meant to be exactly q must not miss by it).
// - var95 = max(0, balance - the 5-percentile).
// - cvar95 = balance - the mean final balance of the worst 5 % of runs, the balance at the
//   boundary counting with just the share that completes 5 %. It is below 0 when even the
//   worst 5 % end above the balance.
// - p_below and mean_below: the share of runs that end below the balance, and the average amount
//   they lose. Where that share is above 0 but short of 5 %, the 5 % figures (the 5-percentile,
//   the value at risk) lie at or above the balance and say nothing of those losses: tail_note
//   says it in one line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorn::odds {

inline constexpr std::array<int, 6> kPercentileLevels = {1, 5, 25, 50, 75, 95};
inline constexpr double kReachTolerance = 1e-12;

// The place of `level` in kPercentileLevels (a level it holds).
constexpr std::size_t percentile_index(int level) {
  std::size_t i = 0;
  while (kPercentileLevels[i] != level) ++i;
  return i;
}

struct Risk {
  std::array<double, kPercentileLevels.size()> percentiles{};  // at kPercentileLevels
  double var95 = 0, cvar95 = 0;
  double p_below = 0;     // the share of runs that end below the balance
  double mean_below = 0;  // their average loss, a positive amount; 0 when there is none
};

// The risk of `distribution` ((final balance, probability) pairs in increasing balance, summing
// to 1) for a player who started with `balance`. Throws std::invalid_argument for an empty
// distribution.
Risk risk(const std::vector<std::pair<double, double>>& distribution, double balance);

// Where some runs end below the balance but the 5-percentile does not: the line that says how
// many and how much, as "2.87 % of runs lose, 45.45 on average: the 5 % figures do not reach
// them." `what` names the runs ("runs", "series"). None where the 5 % figures do reach them or
// no run loses.
std::optional<std::string> tail_note(const Risk& risk, double balance,
                                     const std::string& what = "runs");

}  // namespace halvorn::odds
