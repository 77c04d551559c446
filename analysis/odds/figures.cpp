#include "analysis/odds/figures.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "analysis/odds/fft.h"
#include "analysis/odds/solves.h"
#include "analysis/odds/sweep_common.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "strategy/progression.h"

namespace halvorn::odds {
namespace {

namespace booking = live::booking;
using namespace fft;  // NOLINT

using booking::cents_of_rounded;

// Below this many multiply-adds in all, the series is convolved directly, exactly as the sums
// are written; above, through the Fourier transform, whose error is some 1e-15 of the total.
constexpr double kDirectWork = 2e8;

// The figures, with the chance of placing a stake from `chance_of_stake`.
template <typename ChanceOfStake>
Figures figures_with(const LiveGame& game, const Odds& odds, ChanceOfStake&& chance_of_stake) {
  Figures f;
  const double start = round2(game.initial_balance);
  f.expected_result = odds.expected_final_balance - start;
  f.house_edge = odds.expected_staked > 0 ? -f.expected_result / odds.expected_staked : 0;
  double p_win = 0, win = 0, p_loss = 0, loss = 0;
  for (const auto& [balance, p] : odds.distribution) {
    if (balance > start) {
      p_win += p;
      win += p * (balance - start);
    } else if (balance < start) {
      p_loss += p;
      loss += p * (start - balance);
    }
  }
  f.mean_win = p_win > 0 ? win / p_win : 0;
  f.mean_loss = p_loss > 0 ? loss / p_loss : 0;

  f.first_per_number = booking::stake_per_number(booking::base_stake(game.base_unit));
  f.first_stake =
      booking::amount(18 * booking::fresh_per_number(booking::base_stake(game.base_unit)));
  // The largest stake is the largest the sweep saw placed with a chance above 0; its chance
  // comes with the solve where it followed that chance beside its own sweep, else from the
  // game solved once more with every round of that stake ending the run.
  if (odds.expected_spins > 0 && odds.largest_stake > 0) {
    f.max_stake = odds.largest_stake;
    f.p_max_stake =
        odds.p_largest_stake ? *odds.p_largest_stake : chance_of_stake(game, odds.largest_stake);
    f.placing_chances.emplace_back(f.max_stake, f.p_max_stake);
  }
  return f;
}

}  // namespace

Figures figures(const LiveGame& game, const Odds& odds) {
  return figures_with(game, odds, detail::chance_of_stake);
}

Figures figures(const LiveGame& game, const Odds& odds, Solves& solves) {
  return figures_with(game, odds, [&](const LiveGame& g, double stake) {
    return solves.chance_of_stake(g, stake);
  });
}

double chance_of_placing(const LiveGame& game, double stake) {
  return detail::chance_of_stake(game, stake);
}

namespace {

// One run's results in cents from the start, on the lattice lowest + k * step: the mass of each
// cell, and the cells that hold some.
struct OneRun {
  std::int64_t origin = 0, lowest = 0, step = 1;
  std::size_t width = 0;
  std::vector<double> mass;
  std::vector<std::size_t> support;
};

OneRun one_run(const Odds& odds, double start) {
  OneRun one;
  one.origin = booking::cents(start);
  one.lowest = cents_of_rounded(odds.distribution.front().first) - one.origin;
  std::int64_t step = 0;
  for (const auto& entry : odds.distribution) {
    step = std::gcd(step, cents_of_rounded(entry.first) - one.origin - one.lowest);
  }
  one.step = step == 0 ? 1 : step;
  one.width =
      static_cast<std::size_t>(
          (cents_of_rounded(odds.distribution.back().first) - one.origin - one.lowest) / one.step) +
      1;
  one.mass.assign(one.width, 0.0);
  for (const auto& [balance, p] : odds.distribution) {
    const auto k =
        static_cast<std::size_t>((cents_of_rounded(balance) - one.origin - one.lowest) / one.step);
    if (one.mass[k] == 0) one.support.push_back(k);
    one.mass[k] += p;
  }
  return one;
}

// The series convolved directly, exactly as the sums are written. Cell k of the total of n runs
// is the result n * lowest + k * step.
std::vector<SeriesPoint> direct_series(const OneRun& one, int runs, double mean,
                                       std::vector<std::pair<double, double>>* last) {
  std::vector<SeriesPoint> points;
  points.reserve(static_cast<std::size_t>(runs));
  const auto add_point = [&](int n, const std::vector<double>& total) {
    SeriesPoint point;
    point.n = n;
    point.expected_total = n * mean;
    for (std::size_t k = 0; k < total.size(); ++k) {
      const double p = std::max(total[k], 0.0);
      const std::int64_t result = n * one.lowest + static_cast<std::int64_t>(k) * one.step;
      (result > 0 ? point.p_ahead : result < 0 ? point.p_behind : point.p_even) += p;
      if (last && n == runs && p > 0) {
        last->emplace_back(static_cast<double>(one.origin + result) / 100, p);
      }
    }
    points.push_back(point);
  };
  std::vector<double> total = one.mass;
  add_point(1, total);
  for (int n = 2; n <= runs; ++n) {
    std::vector<double> next(total.size() + one.width - 1, 0.0);
    for (std::size_t i = 0; i < total.size(); ++i) {
      if (total[i] == 0) continue;
      for (const std::size_t k : one.support) next[i + k] += total[i] * one.mass[k];
    }
    total = std::move(next);
    add_point(n, total);
  }
  return points;
}

// The series through the Fourier transform, over `cells` cells, whose error is some 1e-15 of the
// total.
std::vector<SeriesPoint> fourier_series(const OneRun& one, int runs, double mean, double cells,
                                        std::vector<std::pair<double, double>>* last) {
  std::size_t size = 2;
  while (size < static_cast<std::size_t>(cells)) size <<= 1;
  const std::vector<Cx> roots = stage_roots(size);
  // The distributions are real, so their transforms are known from bins 0 to size / 2.
  const std::vector<Cx> spectrum = real_fourier(one.mass, size, roots);
  const std::size_t bins = size / 2 + 1;
  std::vector<Cx> power = spectrum;  // of n runs
  const auto used = [&](int runs_in_total) {
    return (one.width - 1) * static_cast<std::size_t>(runs_in_total) + 1;
  };
  // The total of n runs fits in `part` cells, a power of 2 that divides the size: its transform
  // of that size is every (size / part)-th bin of the long one.
  const auto part_for = [&](int n) {
    std::size_t part = 2;
    while (part < used(n)) part <<= 1;
    return part;
  };
  std::vector<SeriesPoint> points;
  points.reserve(static_cast<std::size_t>(runs));
  for (int n = 1; n <= runs; ++n) {
    if (n > 1) {
      for (std::size_t k = 0; k < bins; ++k) power[k] = power[k] * spectrum[k];
    }
    // Cell k is ahead when n * lowest + k * step > 0: from cell `first_ahead` on, and even at
    // first_ahead - 1 when that cell's total is 0.
    const std::int64_t below = -static_cast<std::int64_t>(n) * one.lowest;
    const std::size_t first_ahead = below < 0 ? 0 : static_cast<std::size_t>(below / one.step) + 1;
    const bool has_even = below >= 0 && below % one.step == 0;
    const std::size_t part = part_for(n);
    const CellSums sums = cell_sums(power, size / part, part, first_ahead, has_even, roots);
    SeriesPoint point;
    point.n = n;
    point.expected_total = n * mean;
    point.p_ahead = std::max(sums.from_first, 0.0);
    point.p_even = has_even ? std::max(sums.before_first, 0.0) : 0.0;
    point.p_behind = std::max(power[0].re - point.p_ahead - point.p_even, 0.0);
    points.push_back(point);
  }
  if (last) {
    const std::size_t part = part_for(runs);
    const std::vector<double> total = inverse_real_fourier(power, size / part, part, roots);
    for (std::size_t k = 0; k < used(runs); ++k) {
      if (total[k] > 0) {
        last->emplace_back(static_cast<double>(one.origin + runs * one.lowest +
                                               static_cast<std::int64_t>(k) * one.step) /
                               100,
                           total[k]);
      }
    }
  }
  return points;
}

}  // namespace

std::vector<SeriesPoint> series(const Odds& odds, double start, int runs,
                                std::vector<std::pair<double, double>>* last) {
  if (runs < 1 || runs > kMaxSeriesRuns) {
    throw std::invalid_argument("the series must have from 1 to " + std::to_string(kMaxSeriesRuns) +
                                " runs");
  }
  if (odds.distribution.empty()) throw std::invalid_argument("series: no final balance");
  const OneRun one = one_run(odds, start);
  const double cells = static_cast<double>(one.width - 1) * runs + 1;
  if (cells > static_cast<double>(kMaxSeriesCells)) {
    throw TooLarge("series: the total of " + std::to_string(runs) + " runs spreads over " +
                   detail::estimate_text(cells) + " values, more than " +
                   std::to_string(kMaxSeriesCells) + "; choose fewer runs");
  }
  const double mean = odds.expected_final_balance - round2(start);
  if (last) last->clear();
  const double work = static_cast<double>(one.support.size()) * cells * runs / 2;
  return work <= kDirectWork ? direct_series(one, runs, mean, last)
                             : fourier_series(one, runs, mean, cells, last);
}

Comparison compare(double balance, double goal, double max_loss,
                   const std::vector<double>& base_units, std::optional<double> table_limit,
                   const CompareOptions& options) {
  std::vector<double> units = base_units;
  if (options.own && std::find(units.begin(), units.end(), options.own->second) == units.end()) {
    units.push_back(options.own->second);
  }
  Solves own;
  Solves& solves = options.solves != nullptr ? *options.solves : own;
  Comparison c;
  const std::size_t total = progressions().size() * units.size();
  for (const Progression progression : progressions()) {
    for (const double base_unit : units) {
      CompareRow row;
      row.progression = progression;
      row.base_unit = base_unit;
      const LiveGame game{progression, base_unit,   balance,     goal,
                          max_loss,    table_limit, options.rule};
      if (options.own && options.own->first == progression && options.own->second == base_unit) {
        c.own = c.rows.size();
      }
      if (const auto why = booking::unplaceable(base_unit, progression)) {
        row.error = *why;
      } else {
        try {
          const double states =
              options.max_states ? solves.estimated_states(game, *options.max_states) : 0;
          if (options.max_states && states > *options.max_states) {
            // Just above the budget: the rounds before a third group passed it on their own,
            // and were followed no further.
            const std::string budget = detail::estimate_text(*options.max_states);
            row.over_budget = true;
            row.error = states > *options.max_states + 1
                            ? "left out: about " + detail::estimate_text(states) +
                                  " states, more than the " + budget + " a row may take"
                            : "left out: more than the " + budget + " states a row may take";
          } else {
            // The rounds before a third group within the row's budget too, which the
            // estimate has already kept them to.
            const std::size_t most_opening =
                options.max_states
                    ? static_cast<std::size_t>(
                          std::min(*options.max_states, static_cast<double>(kMostOpeningStates)))
                    : kMostOpeningStates;
            row.odds = *solves.exact(game, most_opening);
            row.figures = figures(game, row.odds, solves);
          }
        } catch (const TooLarge& e) {
          row.error = e.what();
        }
      }
      c.rows.push_back(std::move(row));
      if (options.on_row) options.on_row(c.rows.size(), total);
    }
  }
  const auto p_won = [&](std::size_t i) { return c.rows[i].odds.of(halvorn::live::Outcome::kWon); };
  const auto result = [&](std::size_t i) { return c.rows[i].figures.expected_result; };
  // A row in which no round is played neither wins nor loses: it is no choice to point to.
  const auto playable = [&](std::size_t i) {
    return c.rows[i].error.empty() && c.rows[i].odds.expected_spins > 0;
  };
  const auto keep_best = [](std::optional<std::size_t>& best, std::size_t i, auto&& better) {
    if (!best || better(i, *best)) best = i;
  };
  const bool own_plays = c.own && playable(*c.own);
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    if (!playable(i)) continue;
    const auto by_p_won = [&](std::size_t a, std::size_t b) { return p_won(a) > p_won(b); };
    const auto by_result = [&](std::size_t a, std::size_t b) { return result(a) > result(b); };
    keep_best(c.best_by_p_won, i, by_p_won);
    keep_best(c.best_by_expected_result, i, by_result);
    if (!own_plays) continue;
    if (result(i) >= result(*c.own)) keep_best(c.best_by_p_won_within_own_loss, i, by_p_won);
    if (p_won(i) >= p_won(*c.own)) keep_best(c.best_by_loss_within_own_p_won, i, by_result);
  }
  return c;
}

Interval estimate_range(double p, int runs) {
  if (!(p >= 0 && p <= 1) || runs < 1) throw std::invalid_argument("estimate_range: bad input");
  if (p == 0) return {0, 0};
  if (p == 1) return {1, 1};
  // The binomial probabilities from their logarithms, which stay finite for any run count.
  const double log_p = std::log(p), log_q = std::log1p(-p);
  const double n = runs;
  double cumulative = 0;
  std::optional<int> low;
  for (int k = 0; k <= runs; ++k) {
    cumulative += std::exp(std::lgamma(n + 1) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1) +
                           k * log_p + (n - k) * log_q);
    if (!low && cumulative >= 0.025) low = k;
    if (cumulative >= 0.975) return {*low / n, k / n};
  }
  return {*low / n, 1};
}

}  // namespace halvorn::odds
