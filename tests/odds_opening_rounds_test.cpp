// The rounds before a third group on their own: followed per class of states that play alike,
// against the same rounds followed state by state, on games deeper than the forward
// propagation over full states can take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "analysis/odds/game_inputs.h"
#include "analysis/odds/live/model.h"
#include "analysis/odds/live/opening.h"
#include "analysis/odds/odds.h"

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
    Opening each(m, 50'000'000, false);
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

}  // namespace
