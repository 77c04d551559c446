// The first half of a round: the stop tests, the opening scan, the rebuild with its fill-up,
// the numbers chosen under each rule, and the round's statistics point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "strategy/error.h"
#include "strategy/live/stages.h"
#include "tests/support/live_fixture.h"

namespace halvorn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class LiveRound : public LiveTest {
 protected:
  live::RunState with_rule(const char* option) {
    Call c;
    c.number = std::vector<std::string>{option, "Martingale"};
    return state(c);
  }
};

std::vector<int> repeated(int reading, int times) { return std::vector<int>(times, reading); }

TEST_F(LiveRound, OpeningScanReadsUntilThreeGroupsAndChoosesByRule) {
  struct Case {
    const char* what;
    std::vector<int> readings;  // answers to result_check 1, 2, ...
    std::vector<int> go_against;
    std::vector<int> ftw;
    bool just_start_after;
  };
  const std::vector<int> two_groups = {9, 1, 12, 3, 16, 18, 19, 21, 30, 23, 34, 27, 9};
  const Case cases[] = {
      // Groups 2, 0, 3 in that order: the rest in table order, or the found ones as found.
      {"three groups at once", {9, 5, 35}, members({1, 4, 5}), members({2, 0, 3}), false},
      {"zeros and repeats find nothing",
       {0, 7, 5, 0, 25, 11, 31, 0, 2},
       members({2, 3, 4}),
       members({0, 1, 5}),
       false},
      // Groups 2 and 4: the fill-up adds the first remaining group, which stays remaining.
      {"thirteen readings, two groups", two_groups, members({0, 1, 3, 5}), members({2, 4, 0}),
       true},
      // Group 2 only: the first and the last remaining group are added.
      {"thirteen readings, one group", repeated(12, 13), members({0, 1, 3, 4, 5}),
       members({2, 0, 5}), true},
      {"thirteen zeros", repeated(0, 13), members({0, 1, 2, 3, 4, 5}), {}, true},
  };
  for (const Case& c : cases) {
    for (const char* option : {"Go against", "FTW"}) {
      log.clear();
      host.answers.can_I_bet.then(true);
      for (int reading : c.readings) host.answers.result_check.then(reading);
      live::RunState s = with_rule(option);
      ASSERT_EQ(live::read_spins_and_choose(s, host), live::Betting::kOpen);

      std::vector<std::string> expected = {call("can_I_bet", "C", "T")};
      for (std::size_t j = 1; j <= c.readings.size(); ++j) {
        expected.push_back(call("result_check", "C", "T", static_cast<int>(j)));
      }
      EXPECT_EQ(log.events(), expected) << c.what;  // the rebuild asks the host nothing
      EXPECT_THAT(s.results, ElementsAreArray(c.readings.rbegin(), c.readings.rend())) << c.what;
      EXPECT_EQ(*s.numbers_to_bet, std::string(option) == "FTW" ? c.ftw : c.go_against)
          << c.what << ", " << option;
      EXPECT_EQ(s.just_start, c.just_start_after) << c.what;
      EXPECT_EQ(s.last_loop_index, static_cast<long long>(c.readings.size())) << c.what;
    }
  }
}

TEST_F(LiveRound, RebuildGoesThroughTheReadingsNewestFirst) {
  struct Case {
    const char* what;
    std::optional<long long> j;
    std::vector<int> results;  // front first
    std::vector<int> ftw;
  };
  const Case cases[] = {
      {"stops at the third group", 13, {0, 25, 9, 7, 11, 4}, members({0, 2, 1})},
      {"fill-up once the scan read 13", 13, {12, 16, 0}, members({2, 0, 5})},
      {"no fill-up after a double loop left 2", 2, {12, 16, 0}, members({2})},
      // Never reached in a run (a choice always follows a scan); must not fail either.
      {"no fill-up while j has no value", std::nullopt, {12, 30, 11}, members({2, 1})},
  };
  for (const Case& c : cases) {
    log.clear();
    host.answers.can_I_bet.then(true);
    live::RunState s = with_rule("FTW");
    s.can_I_scan = false;
    s.last_loop_index = c.j;
    s.results.assign(c.results.begin(), c.results.end());
    ASSERT_EQ(live::read_spins_and_choose(s, host), live::Betting::kOpen);
    EXPECT_THAT(log.events(), ElementsAre(call("can_I_bet", "C", "T"))) << c.what;
    EXPECT_EQ(*s.numbers_to_bet, c.ftw) << c.what;
    EXPECT_EQ(s.last_loop_index, c.j) << c.what;
  }
}

TEST_F(LiveRound, AFixedChoiceStaysAndEveryOpenRoundRecordsItsPoint) {
  live::RunState s = with_rule("FTW");
  s.can_I_scan = false;
  s.just_start = false;
  s.numbers_to_bet = std::vector<int>{1, 2, 3};
  s.results = {5, 11, 9};
  s.spin = 4;
  s.balance = 87.4;
  host.answers.can_I_bet.then(true, false, true);
  ASSERT_EQ(live::read_spins_and_choose(s, host), live::Betting::kOpen);
  s.spin = 5;
  s.balance = 70;
  ASSERT_EQ(live::read_spins_and_choose(s, host),
            live::Betting::kClosed);  // closed: no choice, no point
  s.spin = 6;
  ASSERT_EQ(live::read_spins_and_choose(s, host), live::Betting::kOpen);
  EXPECT_THAT(*s.numbers_to_bet, ElementsAre(1, 2, 3));
  EXPECT_THAT(s.spins, ElementsAre(3, 5));
  EXPECT_THAT(s.balances, ElementsAre(87.4, 70));
  EXPECT_EQ(log.count("result_check"), 0u);
}

TEST_F(LiveRound, StopTestsInOrderAskForTheLimitOnlyWhenTheBalanceAllows) {
  struct Case {
    const char* what;
    double balance;
    double bet_amount;
    std::optional<double> limit;  // max_bets element 0, when asked
    bool plays;
  };
  // initial_balance 100, max_loss 50, goal 20: loss line 50 + stake, goal line 120.
  const Case cases[] = {
      {"balance on the loss line", 68, 18, 100, true},
      {"a cent below the loss line", 67.99, 18, std::nullopt, false},
      {"the stake counts rounded", 68, 18.004, 100, true},
      {"a cent below the goal", 119.99, 18, 100, true},
      {"goal reached exactly", 120, 18, std::nullopt, false},
      {"a sixth of the stake at the limit", 100, 18, 3, true},
      {"a sixth of the stake above the limit", 100, 18, 2.99, false},
      {"a sixth rounded to the limit", 100, 18.02, 3, true},  // 3.00333 rounds to 3
  };
  for (const Case& c : cases) {
    log.clear();
    Call call_;
    call_.max_loss = 50;
    live::RunState s = state(call_);
    s.balance = c.balance;
    s.bet_amount = c.bet_amount;
    if (c.limit) host.answers.max_bets.then(std::vector<double>{*c.limit, 1});
    EXPECT_EQ(live::keep_playing(s, host), c.plays) << c.what;
    EXPECT_EQ(log.count("max_bets"), c.limit ? 1u : 0u) << c.what;
  }
}

TEST_F(LiveRound, AnEmptyTableLimitIsAnErrorInTheStopTestsAndInTheOutcome) {
  live::RunState s = state();
  host.answers.max_bets.always({});
  EXPECT_THROW(live::keep_playing(s, host), Error);
  EXPECT_THROW(live::close_run(s, host), Error);  // a balance between the lines asks again
}

}  // namespace
}  // namespace halvorn::testing
