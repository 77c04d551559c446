// The live game's model against the live run's own stages: for the same draws, the round loop
// of a live run with betting always open and a fixed table limit ends with the same balance and
// the same outcome as the model the exact odds are computed for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "analysis/odds/live_model.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "strategy/random.h"
#include "tests/support/live_fixture.h"

using halvorn::Progression;
using halvorn::Rule;

namespace halvorn::testing {
namespace {

// The live run's outcome for a model's end; none for the ends a live run does not report.
std::optional<live::Outcome> outcome_of(odds::LiveEnd end) {
  switch (end) {
    case odds::LiveEnd::kWon: return live::Outcome::kWon;
    case odds::LiveEnd::kLost: return live::Outcome::kLost;
    case odds::LiveEnd::kTableLimit: return live::Outcome::kTableLimit;
    case odds::LiveEnd::kTied: return live::Outcome::kTied;
    default: return std::nullopt;
  }
}

class LiveModel : public LiveTest {};

// The live run's whole round loop (stop tests, opening scan and choice, placement, stake
// debit, settlement, outcome), with the draws as the table's results; base units of whole cents
// and of more decimals, whose stakes the table rounds to the cent.
TEST_F(LiveModel, EndsLikeTheLiveRunOnTheSameDraws) {
  const odds::LiveGame games[] = {
      {Progression::kMartingale, 0.1, 100, 5, 50, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.12, 200, 10, 100, 1e9, Rule::kFollowWinner},
      {Progression::kMartingalePlus, 0.125, 200, 10, 100, 1e9, Rule::kGoAgainst},
      {Progression::kFibonacci, 0.01, 10, 1, 5, 1e9, Rule::kGoAgainst},
      {Progression::kFibonacci, 0.005, 10, 1, 5, 1e9, Rule::kFollowWinner},
      {Progression::kMartingale, 0.0075, 100, 5, 50, 500, Rule::kGoAgainst},
      {Progression::kMartingale, 1, 1000, 50, 900, 20, Rule::kFollowWinner},
      {Progression::kFibonacci, 0.3, 155.8, 1.8, 55.8, 3, Rule::kGoAgainst},
  };
  constexpr int kDraws = 4000;
  Xoshiro256 random(5);
  int compared = 0;
  for (const auto& game : games) {
    for (int run = 0; run < 25; ++run) {
      SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + " run " +
                   std::to_string(run));
      std::vector<int> draws(kDraws);
      for (int& d : draws) d = random();
      std::size_t next = 0;
      const auto model = odds::play_live(
          game, [&] { return draws[next++]; }, static_cast<std::uint64_t>(kDraws - 13));
      if (model.end == odds::LiveEnd::kUnfinished) continue;

      Call c;
      c.base_unit = game.base_unit;
      c.number = std::vector<std::string>{halvorn::inputs::text(game.rule),
                                          halvorn::inputs::text(game.progression)};
      live::RunState s = state(c);
      s.initial_balance = s.balance = s.last_balance = round2(game.initial_balance);
      s.goal = round2(game.goal);
      s.max_loss = round2(game.max_loss);
      s.bet_amount = live::booking::base_stake(game.base_unit);
      host.answers.max_bets.always({*game.table_limit});
      host.answers.bet_time_closed.always(true);
      host.answers.can_I_bet.always(true);
      host.answers.optimize_bet_placement.always(std::string("Old way"));
      host.one_chip_of_the_amount = true;
      for (std::size_t i = 0; i < next; ++i) host.answers.result_check.then(draws[i]);
      std::uint64_t rounds = 0;
      ::testing::internal::CaptureStdout();  // "we are here"
      while (live::keep_playing(s, host)) {
        const live::Betting betting = live::read_spins_and_choose(s, host);
        if (betting == live::Betting::kStopped) break;
        const live::Cents put_down =
            betting == live::Betting::kOpen ? live::place_bets(s, host, platform) : 0;
        live::take_stake(s, platform, put_down);
        live::settle(s, host);
        ++rounds;
      }
      ::testing::internal::GetCapturedStdout();
      live::close_run(s, host);
      EXPECT_EQ(s.balance, model.balance);
      EXPECT_EQ(s.result, outcome_of(model.end));
      EXPECT_EQ(rounds, model.spins);
      EXPECT_EQ(host.answers.result_check.left(), 0u);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace halvorn::testing
