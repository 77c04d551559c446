// The strategy's books against the table's money: whole live runs on the stand-in table, whose
// history before the first spin is scripted so that the opening scan sees three, two, one or no
// groups. Whatever the rule, the progression, the base unit (whole cents or not) and the table
// limit, the balance the strategy tracks equals the table's after every spin, the table's never
// goes below the loss line, and the outcome reported is the table's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/table_bot.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "tests/support/live_fixture.h"

namespace halvorn::testing {
namespace {

using rotamor_sim::Cents;
using rotamor_sim::TableBot;

// Thirteen past results, latest first, and what "Go against" and FTW bet after them.
struct History {
  const char* what;
  std::vector<int> results;
  int go_against, ftw;  // numbers bet in the first round
};

const History kHistories[] = {
    {"three groups", {5, 11, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 18, 18},
    {"two groups", {5, 11, 7, 15, 0, 14, 17, 25, 24, 32, 28, 36, 31}, 24, 18},
    {"one group", {9, 12, 16, 19, 30, 34, 9, 12, 16, 19, 30, 34, 0}, 30, 18},
    {"only zeros", std::vector<int>(13, 0), 36, 0},
};

// Virtual time, and the lines a run writes ("we are here") dropped.
class QuietPlatform final : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  void write_line(std::string_view) override {}
};

struct Game {
  const char* rule;
  const char* progression;
  double base_unit;
  std::optional<double> limit;  // the table's own when none
};

class LiveBooks : public LiveTest {
 protected:
  static TableBot bot_for(const History& h, std::uint64_t seed, std::optional<double> limit) {
    TableBot::Settings settings;
    settings.seed = seed;
    settings.scenario.history = h.results;
    if (limit) settings.scenario.max_bets = std::vector<double>{*limit};
    settings.starting_balance = 100'00;
    return TableBot(std::move(settings));
  }

  static Call call_for(const Game& g) {
    Call c;
    c.base_unit = g.base_unit;
    c.goal = 5;
    c.max_loss = 50;
    c.number = std::vector<std::string>{g.rule, g.progression};
    return c;
  }
};

// The loop of a live run, stage by stage, with the books held against the table after every
// spin. Answers how many numbers had chips on them at the first spin (none without a spin).
int play_checking_every_spin(live::RunState& s, TableBot& bot, QuietPlatform& platform,
                             const std::string& where) {
  const Cents loss_line = 50'00;
  int first_numbers = 0;
  while (live::keep_playing(s, bot)) {
    const live::Betting betting = live::read_spins_and_choose(s, bot);
    if (betting == live::Betting::kStopped) break;
    const live::Cents put_down =
        betting == live::Betting::kOpen ? live::place_bets(s, bot, platform) : 0;
    live::take_stake(s, platform, put_down);
    const int spins = bot.table().spins();
    live::settle(s, bot);
    if (bot.table().spins() == spins) continue;
    if (spins == 0) first_numbers = bot.table().last_spin()->numbers_bet;
    EXPECT_EQ(live::booking::cents(s.balance), bot.table().balance())
        << where << ", spin " << bot.table().spins();
    EXPECT_GE(bot.table().balance(), loss_line) << where << ", spin " << bot.table().spins();
    if (bot.table().spins() > 400) {
      ADD_FAILURE() << where << ": still playing after 400 spins";
      break;
    }
  }
  live::close_run(s, bot);
  return first_numbers;
}

TEST_F(LiveBooks, TheTrackedBalanceIsTheTablesAfterEverySpin) {
  std::vector<Game> games;
  for (const char* rule : {"Go against", "FTW"}) {
    for (const char* progression : {"Martingale", "Martingale Plus", "Fibonacci"}) {
      // Whole cents, a tie that rounds to the even cent, amounts well below a cent per step.
      for (const double base_unit : {0.1, 0.125, 0.015, 0.0075}) {
        games.push_back({rule, progression, base_unit, std::nullopt});
      }
      games.push_back({rule, progression, 0.125, 1.0});  // a table limit that bites
    }
  }
  for (const Game& g : games) {
    for (const History& h : kHistories) {
      for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const std::string where = std::string(g.rule) + ", " + g.progression + " at " +
                                  std::to_string(g.base_unit) + ", " + h.what + ", seed " +
                                  std::to_string(seed);
        TableBot bot = bot_for(h, seed, g.limit);
        log.clear();
        live::RunState s;
        static_cast<live::RunParams&>(s) = call_for(g);
        QuietPlatform quiet(log);
        live::set_up(s, bot, host.graph_factory(), quiet, read_data_from_file);
        const int first = play_checking_every_spin(s, bot, quiet, where);
        if (seed == 1 && bot.table().spins() > 0) {
          EXPECT_EQ(first, std::string(g.rule) == "FTW" ? h.ftw : h.go_against) << where;
        }
        ASSERT_TRUE(s.result) << where;
        EXPECT_EQ(*s.result == live::Outcome::kWon, bot.table().balance() >= 105'00) << where;
      }
    }
  }
}

TEST_F(LiveBooks, AWholeRunReportsTheTablesBalanceAndOutcome) {
  // The report reads the booked balance: the record, the e-mail and the outcome follow the
  // table's money in runs that bet 24, 30, 36 or no numbers before a third group is seen.
  for (const History& h : kHistories) {
    for (const char* rule : {"Go against", "FTW"}) {
      for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const std::string where =
            std::string(rule) + ", " + h.what + ", seed " + std::to_string(seed);
        TableBot bot = bot_for(h, seed, std::nullopt);
        Call c = call_for({rule, "Martingale", 0.1, std::nullopt});
        QuietPlatform quiet(log);
        live::live_run(bot, host.graph_factory(), quiet, c);
        ASSERT_TRUE(bot.record()) << where;
        ASSERT_TRUE(bot.email()) << where;
        EXPECT_EQ(live::booking::cents(bot.record()->balance), bot.table().balance()) << where;
        EXPECT_EQ(bot.email()->balance, bot.record()->balance) << where;
        const bool won = bot.table().balance() >= 105'00;
        EXPECT_EQ(bot.record()->result == "Won", won) << where << ": " << bot.record()->result;
      }
    }
  }
}

TEST_F(LiveBooks, TheScanTestsTheRealStakeBeforeAnyChipIsPlaced) {
  struct Case {
    const char* what;
    double max_loss;
    std::vector<double> limit;
    const char* outcome;
    bool plays;  // the first round is played
  };
  // Two groups seen: "Go against" bets 24 numbers, 2.40 at a base unit of 0.1; the test at the
  // top took 18 numbers, 1.80.
  const Case cases[] = {
      {"the loss line allows 1.80 but not 2.40", 2, {500}, "Tied", false},
      {"the loss line allows 2.40", 3, {500}, "", true},
      {"a sixth of 1.80 but not of 2.40 is within the limit", 100, {0.3}, "Table Limit", false},
  };
  for (const Case& c : cases) {
    log.clear();
    host.answers = {};
    host.answers.max_bets.always(c.limit);
    host.answers.can_I_bet.always(true);
    for (int r : kHistories[1].results) host.answers.result_check.then(r);
    host.answers.optimize_bet_placement.always(std::string("Old way"));
    host.one_chip_of_the_amount = true;
    Call call_;
    call_.base_unit = 0.1;
    call_.max_loss = c.max_loss;
    call_.number = std::vector<std::string>{"Go against", "Martingale"};
    live::RunState s = state(call_);
    ASSERT_TRUE(live::keep_playing(s, host)) << c.what;
    EXPECT_EQ(s.stake, 1.8) << c.what;
    const live::Betting betting = live::read_spins_and_choose(s, host);
    EXPECT_EQ(s.stake, 2.4) << c.what;
    EXPECT_EQ(log.count("result_check"), 13u) << c.what;
    if (c.plays) {
      EXPECT_EQ(betting, live::Betting::kOpen) << c.what;
      EXPECT_EQ(live::place_bets(s, host, platform), 24 * 10) << c.what;
      continue;
    }
    EXPECT_EQ(betting, live::Betting::kStopped) << c.what;
    EXPECT_TRUE(s.spins.empty()) << c.what;  // no point for a round that is not played
    EXPECT_EQ(log.count("click_at_base_unit") + log.count("find_best_combination"), 0u) << c.what;
    live::close_run(s, host);
    EXPECT_STREQ(live::outcome_text(*s.result), c.outcome) << c.what;
  }
}

TEST_F(LiveBooks, ChipsBeyondTheLossLineAreRefusedBeforeTheyAreClicked) {
  // A host whose smallest chip is larger than the amount asked: the round would stake more
  // than the stop tests allowed, so nothing is clicked.
  host.answers.optimize_bet_placement.then(std::string("Old way"));
  host.answers.find_best_combination.then(rotamor::ChipPlan{{1, 1}});
  Call call_;
  call_.base_unit = 0.1;
  call_.max_loss = 10;
  live::RunState s = state(call_);
  s.numbers_to_bet = members({0, 1, 2});
  s.can_I_scan = false;
  s.just_start = false;
  EXPECT_THROW(live::place_bets(s, host, platform), Error);
  EXPECT_EQ(log.count("click_at_base_unit") + log.count("click_on_number"), 0u);
  EXPECT_TRUE(s.lying().empty());
}

}  // namespace
}  // namespace halvorn::testing
