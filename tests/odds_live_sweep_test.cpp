// The sweep of the live game's bases against a slow propagation of its own states: from one base,
// every state (counter, deficit) is played or stops, round after round, until no mass is left,
// with a win back on the base played again. The sweep's two ways of taking a base's returns, the
// recorded excursion through the profile and the second sweep, must both give the same final
// balances, outcomes, expectations and wins onto the higher bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "analysis/odds/live/model.h"
#include "analysis/odds/live/sweep.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"

using halvorn::Progression;
using halvorn::Rule;

namespace halvorn::odds::engine {
namespace {

constexpr double kTolerance = 1e-12;

struct Propagated {
  std::map<std::int64_t, double> finals;  // by balance index
  std::map<std::int64_t, double> bases;   // the wins onto higher bases below the goal
  std::array<double, live::kOutcomes + 1> ended{};
  double overflow = 0, spins = 0, staked = 0, per_number = 0;
};

// Where a stop on the counter of `move` with balance index `k` ends, by the run's outcome tests.
std::size_t ending(const Move& move, std::int64_t k, std::int64_t goal) {
  if (k >= goal) return live::index_of(Outcome::kWon);
  if (k < move.threshold && k != 0) return live::index_of(Outcome::kLost);
  const std::size_t below = live::index_of(move.limited ? Outcome::kTableLimit : Outcome::kTied);
  return k >= move.threshold && move.capped && !move.limited ? kCappedEnd : below;
}

// One unit of mass on `base`, propagated round by round over (counter, deficit).
Propagated propagate(const Model& m, const std::vector<Move>& moves, std::int64_t base) {
  const std::int64_t goal = index_at_or_above(m, m.goal_at);
  Propagated out;
  std::map<std::pair<std::size_t, std::int64_t>, double> live{{{1, 0}, 1.0}};
  while (!live.empty()) {
    std::map<std::pair<std::size_t, std::int64_t>, double> next;
    for (const auto& [state, mass] : live) {
      const auto [counter, deficit] = state;
      const Move& move = moves[counter];
      const std::int64_t k = base - deficit;
      if (!(move.playable && k >= move.threshold && k < goal)) {
        out.finals[k] += mass;
        out.ended[ending(move, k, goal)] += mass;
        continue;
      }
      out.spins += mass;
      out.staked += mass * move.bet;
      out.per_number += mass * move.per_number;
      const double lost = mass * kLiveLoss;
      if (counter + 1 == moves.size()) {
        out.finals[k - move.stake] += lost;
        out.overflow += lost;
      } else {
        next[{counter + 1, deficit + move.stake}] += lost;
      }
      const double won = mass - lost;
      const std::int64_t after = deficit - move.gain;
      if (after > 0) {
        next[{counter, after}] += won;
      } else if (after == 0) {
        next[{1, 0}] += won;
      } else if (base - after >= goal) {
        out.finals[base - after] += won;
        out.ended[live::index_of(Outcome::kWon)] += won;
      } else {
        out.bases[base - after] += won;
      }
    }
    double left = 0;
    for (const auto& [state, mass] : next) left += mass;
    if (left < 1e-18) break;  // far below the tolerance wherever it would end
    live = std::move(next);
  }
  return out;
}

// The range of final balances a game may end on, in hundredths.
std::pair<std::int64_t, std::int64_t> final_range(const Model& m) {
  std::int64_t low = m.start, high = m.start;
  for (std::size_t c = 1; c < m.steps.size(); ++c) {
    const Step& step = m.steps[c];
    if (!step.playable) continue;
    low = std::min(low, step.threshold - step.stake);
    high = std::max(high, m.goal_at - 1 + std::max<std::int64_t>(0, step.credit - step.stake));
  }
  return {low, high};
}

struct Swept {
  Odds odds;
  std::vector<double> bases;
};

// The excursion of one unit of mass from `base`, recorded through the profile or swept twice.
Swept sweep(const Model& m, const std::vector<Move>& moves, std::int64_t base, bool record) {
  const auto [low, high] = final_range(m);
  const std::int64_t base_count = (m.goal_at - m.start + m.lattice - 1) / m.lattice;
  detail::FinalBalances finals(m.start, m.lattice, low, high);
  Swept out;
  out.bases.assign(static_cast<std::size_t>(base_count), 0.0);
  Sweep sweep(m, moves, &finals, &out.bases, low, high);
  if (record) {
    EXPECT_TRUE(sweep.can_record(1));
    sweep.build_profile();
    sweep.recorded(base, 1.0);
  } else {
    const Sweep::Flow flow = sweep.excursion<Pass::kBoth>(base, 1.0);
    if (flow.returned > 0) sweep.excursion<Pass::kTally>(base, flow.returned / flow.escaped);
  }
  sweep.fill(out.odds);
  finals.fill(out.odds);
  return out;
}

void expect_relative(double swept, double propagated, const char* what) {
  EXPECT_NEAR(swept, propagated, kTolerance * std::max(1.0, std::abs(propagated))) << what;
}

struct Case {
  std::string name;
  LiveGame game;
  std::optional<std::int64_t> cap;  // hundredths
};

// Every base of small games under each progression: a table limit that bites, base units of
// three decimals, a capped stake, and bases low enough that the thresholds cut the profile.
TEST(LiveSweep, EachBaseAgreesWithAPropagationOverItsStates) {
  const Case cases[] = {
      {"Martingale", {Progression::kMartingale, 0.1, 100, 5, 50, 500}, std::nullopt},
      {"Martingale Plus", {Progression::kMartingalePlus, 0.1, 100, 5, 50, 500}, std::nullopt},
      {"Fibonacci", {Progression::kFibonacci, 0.1, 100, 5, 50, 500}, std::nullopt},
      {"three decimals", {Progression::kFibonacci, 0.005, 10, 1, 5, std::nullopt}, std::nullopt},
      {"Martingale, three decimals",
       {Progression::kMartingale, 0.0075, 100, 5, 50, 500},
       std::nullopt},
      {"table limit", {Progression::kMartingale, 1, 1000, 50, 900, 20}, std::nullopt},
      {"Fibonacci, table limit", {Progression::kFibonacci, 0.1, 100, 20, 50, 10}, std::nullopt},
      {"capped", {Progression::kFibonacci, 0.1, 100, 5, 50, 500}, 1440},
      {"Martingale Plus, FTW",
       {Progression::kMartingalePlus, 0.12, 200, 10, 100, 1e9, Rule::kFollowWinner},
       std::nullopt},
      {"Fibonacci, many bases",
       {Progression::kFibonacci, 0.01, 100, 10, 50, std::nullopt},
       std::nullopt},
      {"Martingale, many bases",
       {Progression::kMartingale, 0.01, 100, 10, 60, std::nullopt},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const Model m = make_model(c.game, c.cap);
    const std::vector<Move> moves = lattice_moves(m);
    const std::int64_t base_count = (m.goal_at - m.start + m.lattice - 1) / m.lattice;
    ASSERT_GT(base_count, 1) << c.name;
    for (std::int64_t base = 0; base < base_count; ++base) {
      if (!(moves[1].playable && base >= moves[1].threshold)) continue;
      const Propagated p = propagate(m, moves, base);
      for (const bool record : {true, false}) {
        SCOPED_TRACE(c.name + ", base " + std::to_string(base) +
                     (record ? ", recorded" : ", swept twice"));
        const Swept s = sweep(m, moves, base, record);
        for (std::size_t i = 0; i < live::kOutcomes; ++i) {
          EXPECT_NEAR(s.odds.p[i], p.ended[i], kTolerance) << "outcome " << i;
        }
        expect_relative(s.odds.p_overflow, p.overflow, "overflow");
        expect_relative(s.odds.expected_spins, p.spins, "spins");
        expect_relative(s.odds.expected_staked, p.staked, "staked");
        expect_relative(s.odds.expected_per_number, p.per_number, "per number");
        std::map<std::int64_t, double> finals;
        for (const auto& [balance, mass] : s.odds.distribution) {
          finals[std::llround((balance * 100 - static_cast<double>(m.start)) /
                              static_cast<double>(m.lattice))] += mass;
        }
        for (const auto& [k, mass] : p.finals) {
          EXPECT_NEAR(finals[k], mass, kTolerance) << "final balance index " << k;
        }
        for (const auto& [k, mass] : finals) {
          if (!p.finals.contains(k)) {
            EXPECT_NEAR(mass, 0, kTolerance) << "final balance index " << k;
          }
        }
        for (std::size_t b = 0; b < s.bases.size(); ++b) {
          const auto it = p.bases.find(static_cast<std::int64_t>(b));
          EXPECT_NEAR(s.bases[b], it == p.bases.end() ? 0.0 : it->second, kTolerance)
              << "base " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace halvorn::odds::engine
