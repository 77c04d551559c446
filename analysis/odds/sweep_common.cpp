/*
 * Helpers shared by the exact solvers: a confidence interval for simulated shares, checks on input
 * amounts, whole-hundredth arithmetic, and the collection of final balances. FinalBalances fixes a
 * lattice of reachable balances when it is built, turns a balance into a cell through index(), and
 * writes the collected masses and their mean into an Odds through fill().
 */
#include "analysis/odds/sweep_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "strategy/live/booking.h"

namespace halvorn::odds {

Interval wilson_interval(std::uint64_t successes, std::uint64_t runs) {
  // With no runs nothing is known, so the interval is the full range; this also avoids dividing by
  // zero.
  if (runs == 0) return {0, 1};
  constexpr double z = 1.959963984540054;  // the normal quantile of 97.5 %
  const double n = static_cast<double>(runs);
  const double p = static_cast<double>(successes) / n;
  const double z2n = z * z / n;
  const double centre = (p + z2n / 2) / (1 + z2n);
  // For 0 successes in 10 runs centre and half are both about 0.139, giving an interval from 0 to
  // about 0.278.
  const double half = z * std::sqrt(p * (1 - p) / n + z2n / (4 * n)) / (1 + z2n);
  // At 0 and at every run the bound is exactly 0 or 1; the two terms cancel only up to rounding.
  return {successes == 0 ? 0.0 : std::max(0.0, centre - half),
          successes >= runs ? 1.0 : std::min(1.0, centre + half)};
}

namespace detail {

void require_finite(double value, const char* what) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument(std::string(what) + " must be a finite number");
  }
}

void require_exact(double value, const char* what) {
  // The negated comparison also refuses NaN.
  if (!(std::fabs(value) < kExactLimit)) {
    throw std::invalid_argument(std::string(what) +
                                " is too large for exact whole-hundredth arithmetic "
                                "(the limit is 2^36, about 6.9e10)");
  }
}

std::int64_t hundredths(double rounded) { return live::booking::cents_of_rounded(rounded); }

// Starting from 0 takes the first amount as it is, since gcd(0, x) is x: 0, then 150, then -100
// gives 150 and then 50. The result stays 0 while every amount is 0, so a caller must replace it
// before using it as a step.
std::int64_t gcd_step(std::int64_t step, std::int64_t amount) {
  return std::gcd(step, amount < 0 ? -amount : amount);
}

std::string estimate_text(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", count);
  return text;
}

// With start 1000, step 300 and low 250 the origin is first 400, then lowered to 100; a high of
// 1500 needs 5 cells, 100 to 1300. Above kDenseCells dense_ stays empty, which fill() takes as the
// sign to read sparse_.
FinalBalances::FinalBalances(std::int64_t start, std::int64_t step, std::int64_t low,
                             std::int64_t high)
    : step_(step) {
  origin_ = start - step * floor_div(start - low, step);  // the lattice point at or below low
  if (origin_ > low) origin_ -= step;
  const std::int64_t cells = (high - origin_) / step + 1;
  if (cells <= kDenseCells) dense_.assign(static_cast<std::size_t>(cells), 0.0);
}

std::size_t FinalBalances::index(std::int64_t balance) const {
  const std::int64_t offset = balance - origin_;
  // A balance between lattice points is refused, because the division would silently credit its
  // mass to the cell below.
  if (offset < 0 || offset % step_ != 0 ||
      offset / step_ >= static_cast<std::int64_t>(dense_.size())) {
    throw std::logic_error("exact odds: a final balance off the precomputed lattice");
  }
  return static_cast<std::size_t>(offset / step_);
}

void FinalBalances::refuse_sparse() {
  throw TooLarge("exact odds: more than " + std::to_string(kMaxSparseBalances) +
                 " different final balances, the most the engine holds");
}

void FinalBalances::fill(Odds& odds) const {
  odds.distribution.clear();
  if (dense_.empty()) {
    odds.distribution.reserve(sparse_.size());
    for (const auto& [balance, mass] : sparse_) {
      if (mass != 0) odds.distribution.emplace_back(static_cast<double>(balance) / 100.0, mass);
    }
    // Readers such as risk() need increasing balances; the dense branch gets that order from
    // walking its cells upwards.
    std::sort(odds.distribution.begin(), odds.distribution.end());
  } else {
    for (std::size_t i = 0; i < dense_.size(); ++i) {
      if (dense_[i] == 0) continue;
      const auto balance = origin_ + static_cast<std::int64_t>(i) * step_;
      odds.distribution.emplace_back(static_cast<double>(balance) / 100.0, dense_[i]);
    }
  }
  // The mean is in whole currency units, as the balances were divided by 100 above, and it is not
  // rescaled if the masses sum to slightly off 1.
  double expected = 0;
  for (const auto& [value, mass] : odds.distribution) expected += value * mass;
  odds.expected_final_balance = expected;
}

}  // namespace detail
}  // namespace halvorn::odds
