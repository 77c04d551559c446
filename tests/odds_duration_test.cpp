// How long a run lasts: the walk spin by spin against the exact engine, which it shares no code
// with beyond the booking: at its last spin every outcome's chance is the engine's, less what is
// still playing, and the chances of being still in play sum to the engine's expected spins.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/odds/duration.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"

using halvorn::Progression;
using halvorn::Rule;

namespace halvorn::odds {
namespace {

double total(const SpinPoint& p) {
  return p.p_won + p.p_lost + p.p_table_limit + p.p_tied + p.p_overflow;
}

TEST(OddsDuration, EndsWhereTheExactOddsEndAndLastsTheExpectedSpins) {
  const LiveGame games[] = {
      {Progression::kMartingale, 0.1, 100, 5, 50, 500},
      {Progression::kMartingalePlus, 0.2, 100, 50, 60, 500},
      {Progression::kFibonacci, 0.1, 100, 5, 50, 500, Rule::kFollowWinner},
      {Progression::kMartingale, 1, 1000, 50, 900, 20},  // the table limit ends runs
      {Progression::kFibonacci, 0.01, 10, 1, 5, 500},
      {Progression::kMartingalePlus, 0.05, 60, 3, 30, 500, Rule::kFollowWinner},
      {Progression::kMartingale, 0.125, 100, 5, 50,
       500},  // repeats double 0.12, not the step's 0.125
      {Progression::kFibonacci, 1000, 100, 5, 50, 500},  // no round: every run ends at spin 0
  };
  for (const LiveGame& game : games) {
    SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + " " +
                 std::to_string(game.base_unit) + " " + halvorn::inputs::text(game.rule));
    const Odds exact_odds = exact(game);
    const std::vector<SpinPoint> points = by_spin(game);
    ASSERT_FALSE(points.empty());
    double still = 0, previous = 0;
    for (std::size_t n = 0; n < points.size(); ++n) {
      EXPECT_EQ(points[n].spin, n);
      const double t = total(points[n]);
      EXPECT_GE(t, previous - 1e-15) << "spin " << n;
      previous = t;
      still += 1 - t;  // the chance that the run plays spin n + 1
    }
    const SpinPoint& last = points.back();
    const double left = 1 - total(last);
    EXPECT_LT(left, kStillPlaying + 1e-12);
    EXPECT_GE(left, -1e-12);
    for (const auto& [walked, exact_p] :
         {std::pair{last.p_won, exact_odds.of(Outcome::kWon)},
          std::pair{last.p_lost, exact_odds.of(Outcome::kLost)},
          std::pair{last.p_table_limit, exact_odds.of(Outcome::kTableLimit)},
          std::pair{last.p_tied, exact_odds.of(Outcome::kTied)},
          std::pair{last.p_overflow, exact_odds.p_overflow}}) {
      EXPECT_LE(walked, exact_p + 1e-12);
      EXPECT_GE(walked, exact_p - kStillPlaying - 1e-12);
    }
    // E[spins] = the sum over n of P(spins > n); the runs left at the end add at most their
    // share times the spins they may still play, which the tolerance allows for.
    EXPECT_NEAR(still, exact_odds.expected_spins, 1e-6 * (1 + exact_odds.expected_spins));
  }
}

}  // namespace
}  // namespace halvorn::odds
