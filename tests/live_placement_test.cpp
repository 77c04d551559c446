// Bet placement and the stake debit: fresh placement by chip plan or by placement plan, the
// two Martingale ways of repeating and doubling, the window refresh, and what a round costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "strategy/error.h"
#include "strategy/live/stages.h"
#include "tests/support/live_fixture.h"

namespace halvorn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives the two steps of a round that handle money, place_bets and take_stake, against a scripted
// host and a fake platform. A typical test queues the host's answers, builds a state with
// placing() and calls place(), then compares the recorded calls and pauses with the expected ones,
// in exact order. The string helpers spell those expected log entries, so every argument has to
// match. Log, host and platform belong to the fixture and carry over between the cases of a loop,
// which is why the loops clear the log first.
const std::string kRepeat = call("click_at_repeat", "C", "T", 100.0, "v2");
const std::string kDouble = call("click_at_double", "C", "T", 100.0, "v2");
// The balance passed here follows the state, as with 300 in the plan test, while the 100.0 after
// it stays the same.
std::string chip(double value, double balance = 100) {
  return call("click_at_base_unit", "C", "T", "EUR", value, balance, 100.0, "v2");
}
// The count is fixed at 18, so tests with 0, 1, 2 or 24 chosen numbers also check that it does not
// follow the selection.
std::string optimize(double stake) {
  return call("optimize_bet_placement", "C", "T", "EUR", 18, stake, "v2");
}
// The amount is for one number and is rounded to hundredths: a stake of 5.4 asks for 0.3, a base
// unit of 0.125 for 0.12.
std::string best(double amount) {
  return call("find_best_combination", "C", "T", "EUR", amount, "v2");
}

class LivePlacement : public LiveTest {
 protected:
  live::RunState placing(const char* progression, long long counter, double bet_amount,
                         std::vector<int> numbers, double base_unit = 1) {
    Call c;
    c.number = std::vector<std::string>{"FTW", progression};
    c.base_unit = base_unit;
    live::RunState s = state(c);
    s.counter = counter;
    s.bet_amount = bet_amount;
    s.numbers_to_bet = std::move(numbers);
    return s;
  }
  // Places and answers (events, line written to standard output, hundredths put down).
  std::tuple<std::vector<std::string>, std::string, live::Cents> place(live::RunState& s) {
    ::testing::internal::CaptureStdout();
    live::Cents placed = 0;
    try {
      placed = live::place_bets(s, host, platform);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    return {log.events(), ::testing::internal::GetCapturedStdout(), placed};
  }
};

TEST_F(LivePlacement, OldWayPutsDownTheChipPlanChipByChipAndNumberByNumber) {
  const std::vector<int> numbers = members({0, 1, 2});
  host.answers.optimize_bet_placement.then(std::string("Old way"));
  // Pairs are a chip value and its clicks per number: 2 x 0.2 + 1 x 0.1 = 0.50. That is above the
  // 0.30 asked for and is accepted; a plan below it is refused.
  host.answers.find_best_combination.then(rotamor::ChipPlan{{0.2, 2}, {0.1, 1}});
  live::RunState s = placing("Martingale", 1, 5.4, numbers);
  const auto [events, out, placed] = place(s);
  EXPECT_EQ(events, join({{optimize(5.4), best(0.3), chip(0.2)},  // 5.4 / 18 = 0.3 rounded
                          clicks(numbers, 2),
                          {chip(0.1)},
                          clicks(numbers, 1)}));
  EXPECT_EQ(log.count("click_on_number"), 54u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(placed, 18 * 50);  // what the chips put down, 0.50 a number, not 5.40
  EXPECT_EQ(s.lying().on(numbers[0]), 50);
}

TEST_F(LivePlacement, APlanIsTakenFromTheSecondAnswerAndFollowedPositionByPosition) {
  const std::vector<int> numbers = members({3, 4, 5});
  rotamor::PlacementPlan plan{{2, 0, 0.5}, {0, 3, 0}};
  host.answers.optimize_bet_placement.then(rotamor::PlacementPlan{{9}, {9}}, plan);
  live::RunState s = placing("Fibonacci", 5, 36, numbers);
  s.balance = 300;  // the plan puts 2 x 8 + 0.5 = 16.50 on each of 18 numbers
  const auto [events, out, placed] = place(s);
  EXPECT_EQ(events, join({{optimize(36), optimize(36), chip(2, 300)},
                          clicks(numbers),
                          {kDouble, "sleep(0.2)", kDouble, "sleep(0.2)", kDouble, "sleep(0.2)"},
                          {chip(0.5, 300)},
                          clicks(numbers)}));
  EXPECT_EQ(s.last_loop_index, 2);  // the last count of the last double loop
  EXPECT_EQ(log.count("click_at_repeat"), 0u);
  EXPECT_EQ(placed, 18 * 1650);
}

TEST_F(LivePlacement, OnlyTheExactOldWayTextMeansAChipPlan) {
  host.answers.optimize_bet_placement.then(std::string("old way"),
                                           rotamor::PlacementPlan{{1}, {0}});
  live::RunState s = placing("Martingale", 1, 18, {7});
  const auto [events, out, placed] = place(s);
  EXPECT_EQ(events, join({{optimize(18), optimize(18), chip(1)}, clicks({7})}));
}

TEST_F(LivePlacement, MartingalesAboveStepOneRepeatAndDouble) {
  struct Case {
    const char* progression;
    long long counter;
    std::vector<std::string> expected;
    const char* out;
    live::Cents put_down;
  };
  const std::vector<int> numbers = {4, 6};
  const Case cases[] = {
      // The last spin's 0.50 and 0.30, repeated and doubled.
      {"Martingale", 3, {kRepeat, "sleep(0.2)", kDouble, "sleep(0.2)"}, "we are here\n", 160},
      // The top-up: one base unit (0.125 rounded) on every number.
      {"Martingale Plus", 2,
       join({{kRepeat, "sleep(0.2)", kDouble, "sleep(0.2)", best(0.12), chip(0.1)},
             clicks(numbers),
             {chip(0.02)},
             clicks(numbers)}),
       "", 160 + 2 * 12},
  };
  for (const Case& c : cases) {
    log.clear();
    // Plain Martingale leaves this answer unused. The next case queues an equal one, so it does
    // not matter which is taken.
    host.answers.find_best_combination.then(rotamor::ChipPlan{{0.1, 1}, {0.02, 1}});
    live::RunState s = placing(c.progression, c.counter, 6.75, numbers, 0.125);
    // The repeat brings back these 80 hundredths and the double makes 160; the top-up adds 2 x 12,
    // giving 184. The 6.75 stake enters neither sum.
    s.last_spun().add(4, 50);
    s.last_spun().add(6, 30);
    const auto [events, out, placed] = place(s);
    EXPECT_EQ(events, c.expected) << c.progression;
    EXPECT_EQ(out, c.out) << c.progression;
    EXPECT_EQ(placed, c.put_down) << c.progression;
  }
}

TEST_F(LivePlacement, EveryChosenNumberIsClickedWhileTheHostIsToldEighteen) {
  const std::vector<int> numbers = members({0, 1, 3, 5});  // 24 numbers
  host.answers.optimize_bet_placement.then(std::string("Old way"));
  host.answers.find_best_combination.then(rotamor::ChipPlan{{1, 1}});
  // The stake is divided by 18 even with 24 numbers, so each gets a chip of 1.
  live::RunState s = placing("Fibonacci", 1, 18, numbers);
  const auto [events, out, placed] = place(s);
  EXPECT_EQ(events, join({{optimize(18), best(1), chip(1)}, clicks(numbers)}));
}

TEST_F(LivePlacement, NoNumbersMeansNoClicksAndNoBet) {
  host.answers.optimize_bet_placement.then(rotamor::PlacementPlan{},
                                           rotamor::PlacementPlan{{1}, {1}});
  live::RunState s = placing("Martingale", 1, 18, {});
  const auto [events, out, placed] = place(s);
  EXPECT_EQ(events,
            (std::vector<std::string>{optimize(18), optimize(18), chip(1), kDouble, "sleep(0.2)"}));
  // Doubling an empty table still leaves 0, and with 0 take_stake debits nothing.
  EXPECT_EQ(placed, 0);
}

TEST_F(LivePlacement, TheWindowIsRefreshedBeforeTheClicksOnceTheFirstStakeIsTaken) {
  for (bool can_scan : {true, false}) {
    log.clear();
    live::RunState s = placing("Martingale", 2, 36.004, {1});
    s.liveStats = true;
    s.live_graph = host.graph_factory()("Live Stats", "Halvorn", "icon", 100);
    // take_stake turns this false once money is down, so true stands for a round before any stake,
    // when no refresh is due.
    s.can_I_scan = can_scan;
    s.spins = {0, 1};
    s.balances = {100, 82};
    // Drops what building the window logged, so the list below starts with the placement.
    log.clear();
    place(s);
    if (can_scan) {
      EXPECT_EQ(log.count("graph.update_graph"), 0u);
    } else {
      EXPECT_THAT(log.events(),
                  ElementsAre("graph.update_graph(Halvorn, [0, 1], [100, 82], 36)",
                              "graph.keep_alive()", kRepeat, "sleep(0.2)", kDouble, "sleep(0.2)"));
    }
  }
}

TEST_F(LivePlacement, FaultyPlansEndTheRun) {
  struct Case {
    const char* what;
    rotamor::PlacementAnswer second;
    const char* message;
    std::size_t number_clicks;  // made before the fault shows
  };
  // The missing double count shows only when its position is reached: chips 1 and 2 have each been
  // clicked on number 5 by then, hence 2 clicks.
  const Case cases[] = {
      {"second answer is a text", std::string("Old way"), "where a placement plan was expected", 0},
      {"doubles shorter than bets", rotamor::PlacementPlan{{1, 2}, {0}},
       "no double count for position 1", 2},
  };
  for (const Case& c : cases) {
    log.clear();
    host.answers.optimize_bet_placement.then(rotamor::PlacementPlan{}, c.second);
    live::RunState s = placing("Martingale", 1, 18, {5});
    try {
      place(s);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
    EXPECT_EQ(log.count("click_on_number"), c.number_clicks) << c.what;
  }
}

TEST_F(LivePlacement, ChipsThatFallShortOfTheBookedStakeEndTheRunBeforeTheyAreClicked) {
  struct Case {
    const char* what;
    const char* progression;
    long long counter;
    double bet_amount;
    double base_unit;
    std::vector<rotamor::ChipPlan> plans;  // the host's chip plans, in order
    const char* message;
    std::vector<std::string> expected;  // every host call and pause, in order
  };
  const Case cases[] = {
      // 0.07 / 18 rounds to 0.00: no chip exists for it, so the host is not even asked.
      {"stake per number of 0",
       "Martingale",
       1,
       0.07,
       0.004,
       {},
       "the stake per number (0.07 / 18) is 0.00, less than one cent",
       {optimize(0.07)}},
      {"plan short of the stake",
       "Fibonacci",
       3,
       5.4,
       0.1,
       {{{0.2, 1}}},
       "the chips for the stake per number (5.40 / 18) 0.30 add up to 0.20",
       {optimize(5.4), best(0.3)}},
      {"empty plan",
       "Martingale",
       1,
       0.18,
       0.01,
       {{}},
       "0.01 add up to 0.00",
       {optimize(0.18), best(0.01)}},
      // Nothing is repeated or doubled for a top-up that can never be placed.
      {"top-up of 0",
       "Martingale Plus",
       2,
       0.21,
       0.004,
       {},
       "the top-up per number (the base unit 0.00) is 0.00, less than one cent",
       {}},
      {"top-up plan short",
       "Martingale Plus",
       2,
       5.4,
       0.2,
       {{{0.1, 1}}},
       "the chips for the top-up per number (the base unit 0.20) 0.20 add up to 0.10",
       {kRepeat, "sleep(0.2)", kDouble, "sleep(0.2)", best(0.2)}},
  };
  for (const Case& c : cases) {
    log.clear();
    host.answers.optimize_bet_placement.then(std::string("Old way"));
    for (const rotamor::ChipPlan& plan : c.plans) host.answers.find_best_combination.then(plan);
    live::RunState s = placing(c.progression, c.counter, c.bet_amount, {1, 2}, c.base_unit);
    const double balance = s.balance;
    try {
      place(s);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
    EXPECT_EQ(log.events(), c.expected) << c.what;
    EXPECT_EQ(s.balance, balance) << c.what;
  }
}

TEST_F(LivePlacement, APlanThatMakesTheStakeIsPutDownDespiteTheNoiseOfAddingDoubles) {
  // 0.5 + 0.2 + 0.1 adds up to 0.7999999999999999 as doubles: the chips still make 0.80.
  host.answers.optimize_bet_placement.then(std::string("Old way"));
  host.answers.find_best_combination.then(rotamor::ChipPlan{{0.5, 1}, {0.2, 1}, {0.1, 1}});
  // 14.4 / 18 = 0.80. Fibonacci at step 3 still asks for chips, where Martingale would repeat and
  // double.
  live::RunState s = placing("Fibonacci", 3, 14.4, {1});
  const auto [events, out, placed] = place(s);
  EXPECT_EQ(events, join({{optimize(14.4), best(0.8), chip(0.5)},
                          clicks({1}),
                          {chip(0.2)},
                          clicks({1}),
                          {chip(0.1)},
                          clicks({1})}));
  EXPECT_EQ(placed, 80);
}

TEST_F(LivePlacement, TheDebitIsWhatTheRoundPutOnTheTable) {
  for (const live::Cents put_down : {540, 0}) {
    log.clear();
    live::RunState s = placing("Martingale", 1, 5.4000000000000004, {1});
    // In doubles 10.1 - 5.4 falls just below 4.7, so the exact comparison needs a balance rounded
    // to hundredths.
    s.balance = 10.1;
    live::take_stake(s, platform, put_down);
    EXPECT_EQ(s.balance, put_down != 0 ? 4.7 : 10.1);
    EXPECT_THAT(log.events(), ElementsAre("sleep(1)"));
    // With nothing put down scanning stays allowed, so the next open round can look for numbers
    // again.
    EXPECT_EQ(s.can_I_scan, put_down == 0);
  }
}

}  // namespace
}  // namespace halvorn::testing
