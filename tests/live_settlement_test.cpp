// Whole runs against the scripted host: the money of wins and losses along each progression,
// rounds that place no bet, the closing point and the outcome, and failures of the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "strategy/live/stages.h"
#include "tests/support/live_fixture.h"

namespace halvorn::testing {
namespace {

using ::testing::ElementsAre;

const std::string kRepeat = call("click_at_repeat", "C", "T", 100.0, "v2");
const std::string kDouble = call("click_at_double", "C", "T", 100.0, "v2");
std::string optimize(double stake) {
  return call("optimize_bet_placement", "C", "T", "EUR", 18, stake, "v2");
}

class LiveSettlement : public LiveTest {
 protected:
  // A table that lets every stake through and places by chip plan with one chip of `chip`.
  void open_table() {
    host.answers.is_light.then(false);
    host.answers.max_bets.always({1000});
    host.answers.optimize_bet_placement.always(std::string("Old way"));
    host.one_chip_of_the_amount = true;
    host.answers.format_time.always("0:01");
  }
  // `n` rounds with betting open whose spins are settled.
  void open_rounds(int n) {
    for (int k = 0; k < n; ++k) {
      host.answers.can_I_bet.then(true, true);  // open at the top, reopened after the spin
      host.answers.bet_time_closed.then(true);
    }
  }
  // The answers of result_check in the order asked: scan readings and settled spins alike.
  void readings(std::initializer_list<int> answers) {
    for (int reading : answers) host.answers.result_check.then(reading);
  }
  void readings(int reading, int times) {
    for (int k = 0; k < times; ++k) host.answers.result_check.then(reading);
  }
  // Martingale at 0.1 with the window: three losses, then a win back above the start, which
  // reaches the goal of 1. Scripts the host and returns the call.
  Call martingale_losses_then_a_win() {
    open_table();
    open_rounds(4);
    readings({5, 11, 9, 0, 0, 0, 5});
    Call c;
    c.base_unit = 0.1;
    c.goal = 1;
    c.liveStats = true;
    return c;
  }
  std::vector<std::string> saved() const { return log.only({"save_balance"}); }
  // The outcome passed to the e-mail report, its fourth argument.
  std::string outcome() const {
    const auto mails = log.only({"send_email"});
    if (mails.size() != 1) return "no single e-mail";
    std::string_view rest = mails[0];
    for (int skip = 0; skip < 3; ++skip) rest.remove_prefix(rest.find(", ") + 2);
    return std::string(rest.substr(0, rest.find(", ")));
  }
};

TEST_F(LiveSettlement, AWinAtTheBaseResetsAndTheNextRoundRebuildsItsChoice) {
  open_table();
  open_rounds(2);
  readings({5, 11, 9, 5, 0});  // the scan finds groups 0, 1, 2; a win, then a loss
  host.answers.max_bets = {};
  host.answers.max_bets.then(std::vector<double>{1}, std::vector<double>{1})
      .always({0.5});  // the stepped stake, 3.6 / 6, is above it
  Call c;
  c.base_unit = 0.1;
  c.goal = 5;
  run(c);
  // 100 - 1.8 + 36 * 0.1 = 101.8, a new high; the rebuild reads 5, 9, 11, 5: groups 0, 2, 1.
  EXPECT_THAT(saved(), ElementsAre("save_balance([0, 1, 2])", "save_balance([100, 101.8, 100])"));
  EXPECT_THAT(log.only({"optimize_bet_placement"}), ElementsAre(optimize(1.8), optimize(1.8)));
  const auto number_clicks = log.only({"click_on_number"});
  ASSERT_EQ(number_clicks.size(), 36u);
  std::vector<std::string> second_round(number_clicks.begin() + 18, number_clicks.end());
  std::vector<std::string> expected;
  for (int n : members({0, 2, 1})) expected.push_back(call("click_on_number", "C", "T", n));
  EXPECT_EQ(second_round, expected);
  EXPECT_EQ(outcome(), "Table Limit");
}

TEST_F(LiveSettlement, MartingaleDoublesOnEachLossAndAWinBringsItBack) {
  const Call c = martingale_losses_then_a_win();
  ::testing::internal::CaptureStdout();
  run(c);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "we are here\nwe are here\nwe are here\n");
  EXPECT_THAT(log.only({"optimize_bet_placement", "click_at_repeat", "click_at_double"}),
              ElementsAre(optimize(1.8), kRepeat, kDouble, kRepeat, kDouble, kRepeat, kDouble));
  // Stakes 1.8, 3.6, 7.2, 14.4; the win credits 36 * 0.8 = 28.8 on 73.
  EXPECT_THAT(saved(), ElementsAre("save_balance([0, 1, 2, 3, 4])",
                                   "save_balance([100, 98.2, 94.6, 87.4, 101.8])"));
  EXPECT_THAT(log.only({"graph.update_graph"}),
              ElementsAre("graph.update_graph(Halvorn, [0], [100], 0)",  // set-up
                          "graph.update_graph(Halvorn, [0, 1], [100, 98.2], 3.6)",
                          "graph.update_graph(Halvorn, [0, 1, 2], [100, 98.2, 94.6], 7.2)",
                          "graph.update_graph(Halvorn, [0, 1, 2, 3], [100, 98.2, 94.6, 87.4], "
                          "14.4)",
                          "graph.update_graph(Halvorn, [0, 1, 2, 3, 4], "
                          "[100, 98.2, 94.6, 87.4, 101.8], 0)"));  // the closing point
  EXPECT_EQ(outcome(), "Won");
  EXPECT_EQ(log.events().back(), "graph.run()");
}

TEST_F(LiveSettlement, FibonacciKeepsItsStepAfterAWinBelowTheReference) {
  open_table();
  open_rounds(4);
  readings({5, 11, 9, 0, 0, 0, 5});
  // A fifth round whose spin is not settled, then the limit stops the run.
  host.answers.can_I_bet.then(true);
  host.answers.bet_time_closed.then(false);
  host.answers.max_bets = {};
  for (int round = 0; round < 5; ++round) host.answers.max_bets.then(std::vector<double>{100});
  host.answers.max_bets.always({8});  // 54 / 6 = 9 is above it
  Call c;
  c.number = std::vector<std::string>{"FTW", "Fibonacci"};
  c.initial_balance = 1000;
  c.goal = 100;
  c.max_loss = 1000;
  run(c);
  // Stakes 18, 18, 36, 54; the win credits 108 on 874: 982, below 1000, so 54 again.
  EXPECT_THAT(log.only({"optimize_bet_placement"}),
              ElementsAre(optimize(18), optimize(18), optimize(36), optimize(54), optimize(54)));
  EXPECT_EQ(log.count("click_at_repeat"), 0u);
  EXPECT_THAT(saved(), ElementsAre("save_balance([0, 1, 2, 3, 4, 4])",
                                   "save_balance([1000, 982, 964, 928, 982, 928])"));
  EXPECT_EQ(log.count("result_check"), 3u + 4u);  // the unsettled spin is never read
  EXPECT_EQ(outcome(), "Table Limit");
}

TEST_F(LiveSettlement, AWinBackToExactlyTheReferenceIsANewHigh) {
  open_table();
  open_rounds(3);
  readings({5, 11, 9, 0, 5, 0});      // loss, win, loss
  host.answers.can_I_bet.then(true);  // a fourth round shows its stake; its spin is not settled
  host.answers.bet_time_closed.then(false);
  host.answers.max_bets = {};
  for (int round = 0; round < 4; ++round) host.answers.max_bets.then(std::vector<double>{100});
  host.answers.max_bets.always({1});
  Call c;
  c.number = std::vector<std::string>{"FTW", "Fibonacci"};
  run(c);
  // 100 - 18 - 18 + 36 = 100: back at the reference, so the step starts again and the loss
  // after it stakes 18 * fibo(2), not 18 * fibo(3).
  EXPECT_THAT(log.only({"optimize_bet_placement"}),
              ElementsAre(optimize(18), optimize(18), optimize(18), optimize(18)));
  EXPECT_THAT(saved(),
              ElementsAre("save_balance([0, 1, 2, 3, 3])", "save_balance([100, 82, 100, 82, 64])"));
}

TEST_F(LiveSettlement, ARoundWithBettingClosedCostsNothingAndTheScanWaitsForAnOpenRound) {
  open_table();
  host.answers.can_I_bet.then(false, true);  // closed at the top; the spin is settled
  host.answers.bet_time_closed.then(true);
  open_rounds(1);
  readings({5, 11, 9, 4, 11});  // the first spin, the scan (groups 1, 2, 3), a win
  Call c;
  c.goal = 10;
  run(c);
  const std::vector<std::string> first_round = {call("is_light", "C", "T"),
                                                call("max_bets", "C", "T"),
                                                call("can_I_bet", "C", "T"),
                                                "sleep(1)",  // no stake, the pause stays
                                                call("bet_time_closed", "C", "T"),
                                                call("can_I_bet", "C", "T"),
                                                call("result_check", "C", "T", 1),
                                                call("max_bets", "C", "T"),
                                                call("can_I_bet", "C", "T"),
                                                call("result_check", "C", "T", 1),
                                                call("result_check", "C", "T", 2),
                                                call("result_check", "C", "T", 3),
                                                optimize(18)};
  ASSERT_GE(log.events().size(), first_round.size());
  EXPECT_EQ(
      std::vector<std::string>(log.events().begin(), log.events().begin() + first_round.size()),
      first_round);
  // No point for the closed round; 100 - 18 + 36 = 118 after the win.
  EXPECT_THAT(saved(), ElementsAre("save_balance([1, 2])", "save_balance([100, 118])"));
  EXPECT_EQ(outcome(), "Won");
}

TEST_F(LiveSettlement, ARoundWithNoNumbersCostsNothingAndTheNextOpenRoundScansAgain) {
  open_table();
  open_rounds(2);
  readings(0, 13 + 1);      // thirteen zeros: "FTW" has nothing to bet on; a spin
  readings({5, 11, 9, 5});  // a second scan, then a win
  Call c;
  c.goal = 10;
  run(c);
  EXPECT_EQ(log.count("result_check"), 13u + 1u + 3u + 1u);
  EXPECT_EQ(log.count("click_at_base_unit"), 2u);  // the chip is selected in both rounds
  EXPECT_EQ(log.count("click_on_number"), 18u);
  EXPECT_THAT(saved(), ElementsAre("save_balance([0, 1, 2])", "save_balance([100, 100, 118])"));
}

TEST_F(LiveSettlement, ALossStakesEighteenTimesTheMultiplierAsOneWholeNumber) {
  struct Case {
    const char* progression;
    long long counter;  // before the loss
    double base_unit;
    double bet_amount;  // after it
  };
  // Far up a losing streak the multiplier no longer fits a double: 18 times it is formed as a
  // whole number and converted once, then times the base unit (each literal is the exact
  // product, which the compiler rounds once).
  const Case cases[] = {
      {"Fibonacci", 83, 1, 2889011588694607584.0},           // 18 * fibo(84)
      {"Fibonacci", 86, 0.5, 12238049477495020644.0 * 0.5},  // 18 * fibo(87)
      {"Fibonacci", 92, 1, 219602887472193781284.0},         // 18 * fibo(93), above 2^64
      {"Martingale", 63, 1, 18 * 0x1p63},
  };
  for (const Case& c : cases) {
    Call call_;
    call_.number = std::vector<std::string>{"FTW", c.progression};
    call_.base_unit = c.base_unit;
    live::RunState s = state(call_);
    s.counter = c.counter;
    s.numbers_to_bet = members({0, 1, 2});
    for (const int n : *s.numbers_to_bet) s.lying().add(n, 100);
    host.answers.bet_time_closed.then(true);
    host.answers.can_I_bet.then(true);
    host.answers.result_check.then(0);
    live::settle(s, host);
    EXPECT_EQ(s.counter, c.counter + 1) << c.progression << " " << c.counter;
    EXPECT_EQ(s.bet_amount, c.bet_amount) << c.progression << " " << c.counter;
  }
  // One loss further than the multiplier can count ends the run instead of wrapping around.
  for (const char* progression : {"Martingale", "Martingale Plus"}) {
    Call call_;
    call_.number = std::vector<std::string>{"FTW", progression};
    live::RunState s = state(call_);
    s.counter = 64;
    s.bet_amount = 1e20;
    s.numbers_to_bet = members({0});
    s.lying().add(5, 100);
    host.answers.bet_time_closed.then(true);
    host.answers.can_I_bet.then(true);
    host.answers.result_check.then(0);
    EXPECT_THROW(live::settle(s, host), std::overflow_error) << progression;
    EXPECT_EQ(s.bet_amount, 1e20) << progression;
  }
}

TEST_F(LiveSettlement, OutcomeFollowsTheStopTestsInReverse) {
  struct Case {
    double balance;
    double max_loss;
    double stake;                 // what the next round would have put on the table
    std::optional<double> limit;  // when the limit is asked
    const char* outcome;
  };
  // initial_balance 100, goal 20.
  const Case cases[] = {
      {120, 50, 18, std::nullopt, "Won"},  // the goal exactly
      {67.99, 50, 18, std::nullopt, "Lost"},
      {100, 10, 18, 100, "Tied"},  // below the loss line, but the balance never moved
      {90, 100, 36, 5.99, "Table Limit"},
      {90, 100, 36, 6, "Tied"},
  };
  for (const Case& c : cases) {
    log.clear();
    Call call_;
    call_.max_loss = c.max_loss;
    call_.liveStats = true;
    live::RunState s = state(call_);
    s.live_graph = host.graph_factory()("Live Stats", "Halvorn", "icon", 100);
    s.balance = c.balance;
    s.stake = c.stake;
    s.spin = 3;
    s.spins = {0, 1};
    s.balances = {100, 99};
    if (c.limit) host.answers.max_bets.then(std::vector<double>{*c.limit});
    log.clear();
    live::close_run(s, host);
    ASSERT_TRUE(s.result) << c.balance << " " << c.stake;
    EXPECT_STREQ(live::outcome_text(*s.result), c.outcome) << c.balance << " " << c.stake;
    EXPECT_THAT(s.spins, ElementsAre(0, 1, 2));
    EXPECT_THAT(s.balances, ElementsAre(100, 99, c.balance));
    EXPECT_EQ(log.events()[0], call("graph.update_graph", "Halvorn", s.spins, s.balances, 0.0));
    EXPECT_EQ(log.events()[1], "graph.keep_alive()");
    EXPECT_EQ(log.count("max_bets"), c.limit ? 1u : 0u);
  }
}

TEST_F(LiveSettlement, AHostFailureEndsTheRunAtOnce) {
  for (const char* op :
       {"is_light", "LiveGraph", "max_bets", "can_I_bet", "result_check", "optimize_bet_placement",
        "find_best_combination", "click_at_base_unit", "click_on_number", "click_at_repeat",
        "click_at_double", "bet_time_closed", "graph.update_graph", "graph.keep_alive",
        "format_time", "save_balance", "save_data", "send_email", "graph.run"}) {
    log.clear();
    host.answers = {};
    host.failing = {op};
    const Call c = martingale_losses_then_a_win();
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(run(c), HostFailure) << op;
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(log.events().empty());
    EXPECT_EQ(EventLog::op_of(log.events().back()), op);  // nothing after the failure
    EXPECT_EQ(log.count(op), 1u) << op;
  }
}

}  // namespace
}  // namespace halvorn::testing
