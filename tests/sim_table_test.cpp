// The stand-in table: the wheel, chips and money, the betting cycle and its scripted answers.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "host/sim/table.h"

namespace rotamor_sim {
namespace {

// Thirteen past results, latest first, from groups the tests do not care about.
Scenario with_history() {
  Scenario s;
  s.history = std::vector<int>{5, 11, 9, 0, 1, 2, 3, 4, 6, 7, 8, 10, 12};
  return s;
}

TEST(SimWheel, SameSeedSameSpinsEveryPocketReachable) {
  Wheel a(42), b(42), c(43);
  std::vector<int> from_a, from_c;
  std::map<int, int> counts;
  for (int i = 0; i < 37 * 200; ++i) {
    const int n = a.spin();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 36);
    ASSERT_EQ(n, b.spin());
    ++counts[n];
    if (i < 50) {
      from_a.push_back(n);
      from_c.push_back(c.spin());
    }
  }
  EXPECT_NE(from_a, from_c);
  ASSERT_EQ(counts.size(), 37u);
  for (const auto& [pocket, count] : counts) {
    EXPECT_GT(count, 120) << pocket;  // 200 expected; a skewed draw would starve some pockets
    EXPECT_LT(count, 280) << pocket;
  }
}

TEST(SimChips, SplitsIntoTheFewestChipsLargestFirst) {
  const struct {
    double amount;
    rotamor::ChipPlan plan;
  } cases[] = {
      {0, {}},
      {0.3, {{0.2, 1}, {0.1, 1}}},  // 0.3 is 29.999... cents as stored
      {1.8, {{1, 1}, {0.5, 1}, {0.2, 1}, {0.1, 1}}},
      {0.13, {{0.1, 1}, {0.02, 1}, {0.01, 1}}},
      {1400, {{500, 2}, {200, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_into_chips(c.amount), c.plan) << c.amount;
  EXPECT_THROW(split_into_chips(0.125), std::invalid_argument);  // half a cent
  EXPECT_THROW(split_into_chips(-1), std::invalid_argument);
}

TEST(SimTable, TakesTheStakeAndPaysThirtySixTimesTheWinningChip) {
  Scenario s = with_history();
  s.spins = {14, 0};
  Table table(1, s, 100'00);
  table.select_chip(0.5);
  for (const int n : {5, 7, 14}) table.put_chip(n);
  table.select_chip(1);
  table.put_chip(14);
  EXPECT_EQ(table.on_table(), 2'50);
  ASSERT_TRUE(table.close_betting_and_spin());
  // 2.50 taken, 36 x 1.50 paid on 14.
  EXPECT_EQ(table.balance(), 100'00 - 2'50 + 36 * 1'50);
  EXPECT_EQ(table.on_table(), 0);
  EXPECT_EQ(table.result(1), 14);
  EXPECT_EQ(table.result(2), 5);  // the history moved down by one
  EXPECT_EQ(table.result(14), 12);
  EXPECT_THROW(table.result(15), std::out_of_range);
  EXPECT_THROW(table.result(0), std::out_of_range);

  // Repeat puts the last spin's bets down again, double doubles what lies on the table.
  table.repeat_bets();
  EXPECT_EQ(table.on_table(), 2'50);
  table.double_bets();
  EXPECT_EQ(table.on_table(), 5'00);
  const Cents before = table.balance();
  ASSERT_TRUE(table.close_betting_and_spin());  // 0: nothing on it
  EXPECT_EQ(table.balance(), before - 5'00);
  EXPECT_EQ(table.last_spin()->stake, 5'00);
  EXPECT_EQ(table.spins(), 2);
}

TEST(SimTable, SpinCountsTheNumbersBetAndPaysThePayoutTheTableWasMadeWith) {
  struct Case {
    std::optional<Cents> payout;  // none: the table's own
    Cents paid_on_14;
  };
  const Case cases[] = {{std::nullopt, 36 * 1'50}, {35, 35 * 1'50}, {37, 37 * 1'50}, {0, 0}};
  for (const Case& c : cases) {
    Scenario s = with_history();
    s.spins = {14, 14, 14};
    Table table = c.payout ? Table(1, s, 100'00, *c.payout) : Table(1, s, 100'00);
    table.select_chip(0.5);
    for (const int n : {5, 7, 14, 14, 14}) table.put_chip(n);
    ASSERT_TRUE(table.close_betting_and_spin());
    EXPECT_EQ(table.last_spin()->numbers_bet, 3);  // three chips on 14 are one number
    EXPECT_EQ(table.balance(), 100'00 - 2'50 + c.paid_on_14);
    // Repeated and doubled, the same three numbers; an empty table bets none.
    table.repeat_bets();
    table.double_bets();
    ASSERT_TRUE(table.close_betting_and_spin());
    EXPECT_EQ(table.last_spin()->numbers_bet, 3);
    EXPECT_EQ(table.last_spin()->stake, 5'00);
    ASSERT_TRUE(table.close_betting_and_spin());
    EXPECT_EQ(table.last_spin()->numbers_bet, 0);
  }
}

TEST(SimTable, ANegativePayoutIsRefusedWhenTheTableIsMade) {
  EXPECT_THROW(Table(1, with_history(), 100'00, -1), std::invalid_argument);
  // Chips on a losing number only: the payout plays no part, on any table.
  for (const Cents payout : {Cents{0}, Cents{35}, Cents{36}, Cents{37}}) {
    Scenario s = with_history();
    s.spins = {0};
    Table table(1, s, 10'00, payout);
    table.select_chip(1);
    table.put_chip(3);
    ASSERT_TRUE(table.close_betting_and_spin());
    EXPECT_EQ(table.balance(), 9'00) << payout;
  }
}

TEST(SimTable, RefusesWhatItCannotPlace) {
  Table table(1, with_history(), 1'00);
  EXPECT_THROW(table.put_chip(3), std::logic_error);  // no chip selected yet
  EXPECT_THROW(table.select_chip(0), std::invalid_argument);
  EXPECT_THROW(table.select_chip(0.005), std::invalid_argument);
  table.select_chip(0.5);
  EXPECT_THROW(table.put_chip(37), std::out_of_range);
  EXPECT_THROW(table.put_chip(-1), std::out_of_range);
  table.put_chip(3);
  table.put_chip(4);
  EXPECT_THROW(table.put_chip(5), std::runtime_error);  // 1.50 on a balance of 1.00
  EXPECT_THROW(table.double_bets(), std::runtime_error);
  EXPECT_EQ(table.on_table(), 1'00);  // a refused click leaves the table as it was
}

TEST(SimTable, BalanceOpensWithTheFirstStartingBalanceGiven) {
  Table table(1, with_history(), std::nullopt);
  table.open_account(250.5);
  table.open_account(10);  // later calls carry the same run's start; the first one counts
  EXPECT_EQ(table.balance(), 250'50);
}

TEST(SimTable, ScriptedAnswersComeFirstThenTheTableDecides) {
  Scenario s = with_history();
  s.can_I_bet = {false, true, false};
  s.bet_time_closed = {false, true};
  s.is_light = {true};
  s.spins = {36};
  s.max_bets = std::vector<double>{};
  rotamor::PlacementPlan plan{{2, 0}, {0, 3}};
  s.optimize_bet_placement = {plan};
  Table table(7, s, 100'00);

  EXPECT_EQ((std::vector<bool>{table.can_I_bet(), table.can_I_bet(), table.can_I_bet(),
                               table.can_I_bet()}),
            (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(table.is_light());
  EXPECT_FALSE(table.is_light());
  EXPECT_TRUE(table.max_bets().empty());
  EXPECT_EQ(std::get<rotamor::PlacementPlan>(table.optimize_bet_placement()).doubles, plan.doubles);
  EXPECT_EQ(std::get<std::string>(table.optimize_bet_placement()), "Old way");

  // A scripted "not closed" spins nothing.
  EXPECT_FALSE(table.close_betting_and_spin());
  EXPECT_EQ(table.spins(), 0);
  EXPECT_EQ(table.result(1), 5);
  EXPECT_TRUE(table.close_betting_and_spin());
  EXPECT_EQ(table.result(1), 36);
  // Spins used up: the seed decides, the same for the same seed.
  Scenario again = s;
  again.bet_time_closed.clear();
  again.spins.clear();
  Table a(7, again, 0), b(7, again, 0);
  for (int i = 0; i < 5; ++i) {
    a.close_betting_and_spin();
    b.close_betting_and_spin();
    EXPECT_EQ(a.result(1), b.result(1));
  }
}

TEST(SimTable, RandomHistoryIsLongEnoughAndSeeded) {
  Table a(3, Scenario{}, 0), b(3, Scenario{}, 0);
  ASSERT_GE(a.history().size(), kMinHistory);
  EXPECT_EQ(a.history(), b.history());
  EXPECT_NE(a.history(), Table(4, Scenario{}, 0).history());
}

TEST(SimTable, ARestartedTableIsTheNewTableOfItsSeed) {
  for (const Cents payout : {Cents{36}, Cents{35}}) {
    Scenario limited;
    limited.max_bets = std::vector<double>{2};
    Table used(3, limited, 50'00, payout);
    // Money, chips, bets to repeat and a history of its own, all to be forgotten.
    used.select_chip(1);
    used.put_chip(4);
    used.put_chip(9);
    ASSERT_TRUE(used.close_betting_and_spin());
    used.repeat_bets();
    ASSERT_TRUE(used.close_betting_and_spin());
    used.restart(8, 20'00);
    Table fresh(8, limited, 20'00, payout);
    EXPECT_EQ(used.history(), fresh.history()) << payout;
    EXPECT_EQ(used.balance(), 20'00);
    EXPECT_EQ(used.spins(), 0);
    EXPECT_EQ(used.on_table(), 0);
    EXPECT_FALSE(used.last_spin());
    EXPECT_EQ(used.max_bets(), std::vector<double>{2});  // the scenario's rules stay
    EXPECT_THROW(used.put_chip(4), std::logic_error);    // no chip selected any more
    used.repeat_bets();                                  // nothing left to repeat
    EXPECT_EQ(used.on_table(), 0);
    // The same spins and pay from here on.
    for (Table* t : {&used, &fresh}) {
      t->select_chip(0.5);
      for (int n = 0; n <= 36; ++n) t->put_chip(n);
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(used.close_betting_and_spin());
      ASSERT_TRUE(fresh.close_betting_and_spin());
      EXPECT_EQ(used.last_spin()->result, fresh.last_spin()->result);
      EXPECT_EQ(used.balance(), fresh.balance()) << payout;
    }
  }
}

}  // namespace
}  // namespace rotamor_sim
