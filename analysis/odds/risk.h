// Percentiles and risk of a final balance, from its exact distribution.
//
// - The q-percentile is the smallest final balance whose cumulative chance reaches q (a sum
//   within kReachTolerance of q counts as reaching it: the engine's chances carry rounding of
//   that order, and a share meant to be exactly q must not miss by it).
// - var95 = max(0, balance - the 5-percentile).
// - cvar95 = balance - the mean final balance of the worst 5 % of runs, the balance at the
//   boundary counting with just the share that completes 5 %. It is below 0 when even the
//   worst 5 % end above the balance.
#pragma once

#include <array>
#include <utility>
#include <vector>

namespace halvorn::odds {

inline constexpr std::array<int, 5> kPercentileLevels = {5, 25, 50, 75, 95};
inline constexpr double kReachTolerance = 1e-12;

struct Risk {
  std::array<double, 5> percentiles{};  // at kPercentileLevels
  double var95 = 0, cvar95 = 0;
};

// The risk of `distribution` ((final balance, probability) pairs in increasing balance, summing
// to 1) for a player who started with `balance`. Throws std::invalid_argument for an empty
// distribution.
Risk risk(const std::vector<std::pair<double, double>>& distribution, double balance);

}  // namespace halvorn::odds
