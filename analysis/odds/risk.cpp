#include "analysis/odds/risk.h"

#include <algorithm>
#include <stdexcept>

namespace halvorn::odds {
namespace {

// The smallest balance whose cumulative chance reaches q; the largest when rounding leaves the
// total short of q.
double percentile(const std::vector<std::pair<double, double>>& distribution, double q) {
  double cumulative = 0;
  for (const auto& [balance, p] : distribution) {
    cumulative += p;
    if (cumulative >= q - kReachTolerance) return balance;
  }
  return distribution.back().first;
}

}  // namespace

Risk risk(const std::vector<std::pair<double, double>>& distribution, double balance) {
  if (distribution.empty()) throw std::invalid_argument("risk: no final balance");
  Risk r;
  for (std::size_t i = 0; i < kPercentileLevels.size(); ++i) {
    r.percentiles[i] = percentile(distribution, kPercentileLevels[i] / 100.0);
  }
  r.var95 = std::max(0.0, balance - r.percentiles[0]);
  // The worst 5 %: whole balances from the lowest up, then the share of the next one that
  // completes 5 %.
  constexpr double kTail = 0.05;
  double taken = 0, sum = 0;
  for (const auto& [value, p] : distribution) {
    const double share = std::min(p, kTail - taken);
    if (share <= 0) break;
    taken += share;
    sum += share * value;
    if (taken >= kTail - kReachTolerance) break;
  }
  r.cvar95 = balance - (taken > 0 ? sum / taken : distribution.front().first);
  return r;
}

}  // namespace halvorn::odds
