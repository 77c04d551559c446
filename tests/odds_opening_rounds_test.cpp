// The rounds before a third group on their own: followed per class of states that play alike,
// against the same rounds followed state by state, on games deeper than the forward
// propagation over full states can take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "analysis/odds/figures.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/live/model.h"
#include "analysis/odds/live/opening.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"

using halvorn::Progression;
using halvorn::Rule;

namespace {

using halvorn::odds::LiveGame;
using halvorn::odds::engine::Model;
using halvorn::odds::engine::Opening;

std::map<std::int64_t, double> by_balance(const Opening& o) {
  std::map<std::int64_t, double> finals;
  for (const auto& [balance, mass] : o.finals) finals[balance] += mass;
  return finals;
}

template <class Map>
void expect_same_masses(const Map& merged, const Map& each, const char* what) {
  for (const auto& [key, mass] : each) {
    const auto it = merged.find(key);
    // The same sums in another order: alike to the last few bits.
    EXPECT_NEAR(it == merged.end() ? 0.0 : it->second, mass, 1e-13 * mass) << what;
  }
  for (const auto& [key, mass] : merged) {
    EXPECT_TRUE(each.count(key) != 0 || mass == 0) << what << ": a key the reference lacks";
  }
}

TEST(OpeningRounds, StatesFollowedPerClassEndAndLeaveAsStateByState) {
  const std::optional<double> none;
  const LiveGame games[] = {
      {Progression::kMartingale, 0.1, 100, 5, 50, 500, Rule::kGoAgainst},
      {Progression::kMartingale, 0.05, 200, 10, 150, none, Rule::kGoAgainst},
      {Progression::kMartingale, 0.1, 1000, 50, 500, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.1, 100, 5, 50, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.1, 100, 5, 50, 500, Rule::kFollowWinner},
      {Progression::kMartingalePlus, 0.05, 100, 5, 60, none, Rule::kFollowWinner},
      {Progression::kMartingalePlus, 0.1, 1000, 50, 500, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.125, 20, 2, 18, 0.5, Rule::kFollowWinner},
      {Progression::kFibonacci, 0.1, 100, 5, 50, 500, Rule::kGoAgainst},
      {Progression::kFibonacci, 0.015, 50, 3, 40, none, Rule::kGoAgainst},
  };
  for (const LiveGame& game : games) {
    SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + ", " +
                 halvorn::inputs::text(game.rule) + ", base unit " +
                 std::to_string(game.base_unit) + ", loss line " + std::to_string(game.max_loss));
    const Model m = halvorn::odds::engine::make_model(game, std::nullopt);
    Opening merged(m, 50'000'000);
    Opening each(m, 50'000'000, Opening::Way::kEachState);
    merged.run();
    each.run();
    for (std::size_t k = 0; k < merged.sums.ended.size(); ++k) {
      EXPECT_NEAR(merged.sums.ended[k], each.sums.ended[k], 1e-15) << "end " << k;
    }
    EXPECT_NEAR(merged.sums.overflow, each.sums.overflow, 1e-15);
    EXPECT_NEAR(merged.sums.spins, each.sums.spins, 1e-13);
    EXPECT_NEAR(merged.sums.staked, each.sums.staked, 1e-12);
    EXPECT_NEAR(merged.sums.per_number, each.sums.per_number, 1e-13);
    EXPECT_EQ(merged.largest, each.largest);
    expect_same_masses(by_balance(merged), by_balance(each), "final balance");
    expect_same_masses(merged.bases, each.bases, "base");
    expect_same_masses(merged.injected, each.injected, "state handed in");
    // The classes are fewer than the states, or the reduction does nothing here.
    EXPECT_LT(merged.sums.states, each.sums.states);
  }
}

// A game whose rounds before a third group pass the budget is refused as they reach it: the
// states taken stay within the budget, the estimate answers just above it, and a comparison
// with that budget leaves the row out without solving it.
TEST(OpeningRounds, AGameBeyondTheBudgetIsRefusedWithinIt) {
  // Martingale Plus under FTW with a deep loss line: the top-ups spread these rounds over
  // millions of states.
  const LiveGame deep{Progression::kMartingalePlus, 0.2, 10000, 162.38, 7500, std::nullopt,
                      Rule::kFollowWinner};
  constexpr std::size_t kBudget = 20'000;
  const Model m = halvorn::odds::engine::make_model(deep, std::nullopt);
  Opening opening(m, kBudget);
  EXPECT_THROW(opening.run(), halvorn::odds::TooLarge);
  EXPECT_LE(opening.counted(), kBudget);
  EXPECT_GT(opening.counted(), kBudget / 2);  // it did follow them up to the budget

  const double estimate = halvorn::odds::estimated_states(deep, kBudget);
  EXPECT_GT(estimate, static_cast<double>(kBudget));
  EXPECT_LE(estimate, static_cast<double>(kBudget) + 1);
  EXPECT_THROW(halvorn::odds::exact(deep, kBudget), halvorn::odds::TooLarge);

  halvorn::odds::CompareOptions options;
  options.max_states = kBudget;
  options.rule = Rule::kFollowWinner;
  const auto c = halvorn::odds::compare(10000, 162.38, 7500, {0.2}, std::nullopt, options);
  for (const auto& row : c.rows) {
    if (row.progression != Progression::kMartingalePlus) continue;
    EXPECT_TRUE(row.over_budget);
    EXPECT_NE(row.error.find("more than the 2e+04 states a row may take"), std::string::npos)
        << row.error;
  }
}

// The estimate sees the rounds before a third group: it is no less than the states the solve
// takes, where those rounds are most of them.
TEST(OpeningRounds, TheEstimateCountsTheRoundsBeforeAThirdGroup) {
  const std::optional<double> none;
  const LiveGame games[] = {
      {Progression::kMartingale, 0.01, 1000, 50, 500, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.1, 12500, 625, 6250, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.2, 1000, 16.23, 750, none, Rule::kFollowWinner},
  };
  for (const LiveGame& game : games) {
    SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + ", " +
                 halvorn::inputs::text(game.rule));
    const auto odds = halvorn::odds::exact(game);
    EXPECT_GE(halvorn::odds::estimated_states(game), static_cast<double>(odds.states));
    EXPECT_GT(odds.states, 2 * halvorn::odds::detail::without_opening(game).states);
  }
}

}  // namespace
