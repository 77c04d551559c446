#include "analysis/odds/risk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "strategy/money.h"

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
  r.var95 = std::max(0.0, balance - r.percentiles[percentile_index(5)]);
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
  double lost = 0;
  for (const auto& [value, p] : distribution) {
    if (value >= balance) break;
    r.p_below += p;
    lost += p * (balance - value);
  }
  r.mean_below = r.p_below > 0 ? lost / r.p_below : 0;
  return r;
}

std::optional<std::string> tail_note(const Risk& risk, double balance, const std::string& what) {
  if (!(risk.p_below > 0) || risk.percentiles[percentile_index(5)] < balance) return std::nullopt;
  // The share with two decimals, or with two significant digits where it is smaller than that.
  const double percent = 100 * risk.p_below;
  const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(percent))), 2, 12);
  char share[64];
  std::snprintf(share, sizeof share, "%.*f", decimals, percent);
  return std::string(share) + " % of " + what + " lose, " + money_text(risk.mean_below) +
         " on average: the 5 % figures do not reach them.";
}

}  // namespace halvorn::odds
