// The figures a player plans with: the percentiles and risk of a final balance against hand
// distributions and against their definitions; the losing-streak ladder against the
// progression's stakes and the engine; P(Won) against the goal and the loss limit, the property
// the target searches rest on; the searches' answers and budget; and the page engine's parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/ladder.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/risk.h"
#include "analysis/odds/target.h"
#include "analysis/page/engine.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "strategy/progression.h"

using halvorn::Progression;
using halvorn::Rule;

namespace halvorn::odds {
namespace {

using Distribution = std::vector<std::pair<double, double>>;

// --- percentiles and risk ------------------------------------------------------------------

struct RiskCase {
  const char* name;
  Distribution distribution;
  double balance;
  std::array<double, kPercentileLevels.size()> percentiles;  // 1, 5, 25, 50, 75, 95 %
  double var95, cvar95;
  double p_below, mean_below;
};

TEST(OddsRisk, HandDistributions) {
  const RiskCase cases[] = {
      // Cumulative chances that land exactly on 5 %, 25 % and 75 %: the balance there is the
      // percentile, not the next one.
      {"ties at the levels",
       {{90, 0.05}, {100, 0.2}, {110, 0.5}, {120, 0.25}},
       100,
       {90, 90, 100, 110, 110, 120},
       10,
       10,
       0.05,
       10},
      // The worst 5 % take all of 80 (2 %) and 3 % of the 6 % at 90: mean (0.02 * 80 + 0.03 *
      // 90) / 0.05 = 86.
      {"boundary share",
       {{80, 0.02}, {90, 0.06}, {100, 0.92}},
       100,
       {80, 90, 100, 100, 100, 100},
       10,
       14,
       0.08,
       (0.02 * 20 + 0.06 * 10) / 0.08},
      // Just short of 5 % at the lowest balance: the 5-percentile is the next one.
      {"just short",
       {{80, 0.0499}, {90, 0.0002}, {100, 0.9499}},
       100,
       {80, 90, 100, 100, 100, 100},
       10,
       100 - (0.0499 * 80 + 0.0001 * 90) / 0.05,
       0.0501,
       (0.0499 * 20 + 0.0002 * 10) / 0.0501},
      // 3 % lose: the 1-percentile sees them, the 5 % figures do not (value at risk 0), and the
      // worst 5 % mix them with 2 % of wins: (0.01 * 55 + 0.02 * 75 + 0.02 * 101) / 0.05 = 81.4.
      {"a tail short of 5 %",
       {{55, 0.01}, {75, 0.02}, {101, 0.97}},
       100,
       {55, 101, 101, 101, 101, 101},
       0,
       18.6,
       0.03,
       (0.01 * 45 + 0.02 * 25) / 0.03},
      // Every run ends above the balance: no value at risk, and the worst 5 % end 5 above it.
      {"all ahead", {{105, 1}}, 100, {105, 105, 105, 105, 105, 105}, 0, -5, 0, 0},
      {"one balance below", {{60, 1}}, 100, {60, 60, 60, 60, 60, 60}, 40, 40, 1, 40},
  };
  for (const RiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Risk r = risk(c.distribution, c.balance);
    for (std::size_t i = 0; i < kPercentileLevels.size(); ++i) {
      EXPECT_EQ(r.percentiles[i], c.percentiles[i]) << kPercentileLevels[i] << " %";
    }
    EXPECT_DOUBLE_EQ(r.var95, c.var95);
    EXPECT_NEAR(r.cvar95, c.cvar95, 1e-12);
    EXPECT_NEAR(r.p_below, c.p_below, 1e-15);
    EXPECT_NEAR(r.mean_below, c.mean_below, 1e-12);
  }
  EXPECT_THROW(risk({}, 100), std::invalid_argument);
}

// The line for the losses the 5 % figures miss: only where some runs end below the balance and
// the 5-percentile does not, with the share and the average loss as a player reads them.
TEST(OddsRisk, TailNoteOnlyWhereTheFivePercentFiguresMissTheLosses) {
  const struct {
    const char* name;
    Distribution distribution;
    const char* what;
    std::optional<std::string> note;
  } cases[] = {
      {"3 % lose",
       {{55, 0.01}, {75, 0.02}, {101, 0.97}},
       "runs",
       "3.00 % of runs lose, 31.67 on average: the 5 % figures do not reach them."},
      {"a rare loss, two significant digits",
       {{50, 1.04e-7}, {110, 1 - 1.04e-7}},
       "series",
       "0.000010 % of series lose, 50.00 on average: the 5 % figures do not reach them."},
      // Exactly 5 % below: the 5-percentile is a loss, and the value at risk says it.
      {"exactly 5 %", {{90, 0.05}, {110, 0.95}}, "runs", std::nullopt},
      {"no loss, some ties", {{100, 0.3}, {110, 0.7}}, "runs", std::nullopt},
      {"many lose", {{60, 0.4}, {110, 0.6}}, "runs", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tail_note(risk(c.distribution, 100), 100, c.what), c.note);
  }
}

// On the engine's distributions: each percentile's cumulative chance reaches its level and the
// one below it does not; cvar95 from the 5-percentile by the textbook split (the runs below it,
// and the share of it that makes up 5 %).
TEST(OddsRisk, AgreesWithTheDefinitionsOnEngineDistributions) {
  const LiveGame games[] = {{Progression::kFibonacci, 0.1, 100, 5, 50, 500},
                            {Progression::kMartingale, 1, 1000, 50, 900, 20},
                            {Progression::kFibonacci, 0.01, 1000, 200, 900, 500},
                            {Progression::kMartingalePlus, 0.2, 100, 50, 60, 500}};
  for (const LiveGame& game : games) {
    SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + " " +
                 std::to_string(game.base_unit));
    const Odds odds = exact(game);
    const Risk r = risk(odds.distribution, game.initial_balance);
    for (std::size_t i = 0; i < kPercentileLevels.size(); ++i) {
      const double q = kPercentileLevels[i] / 100.0;
      double below = 0, at = 0;
      for (const auto& [balance, p] : odds.distribution) {
        if (balance < r.percentiles[i]) below += p;
        if (balance <= r.percentiles[i]) at += p;
      }
      EXPECT_GE(at, q - 1e-12) << q;
      EXPECT_LT(below, q) << q;
    }
    const double p5 = r.percentiles[percentile_index(5)];
    double below_mass = 0, below_sum = 0;
    for (const auto& [balance, p] : odds.distribution) {
      if (balance < p5) {
        below_mass += p;
        below_sum += p * balance;
      }
    }
    const double tail_mean = (below_sum + (0.05 - below_mass) * p5) / 0.05;
    EXPECT_NEAR(r.cvar95, game.initial_balance - tail_mean, 1e-9);
    EXPECT_EQ(r.var95, std::max(0.0, game.initial_balance - p5));
    EXPECT_GE(r.cvar95, r.var95 - 1e-9);  // the tail's mean lies at or below its boundary
  }
}

// The series hands over the distribution of the balance plus the total of its runs: one run's
// own for a series of 1, and for two runs the convolution written out.
TEST(OddsRisk, SeriesTotalIsTheConvolutionOfOneRun) {
  const LiveGame game{Progression::kFibonacci, 0.1, 100, 5, 50, 500};
  const Odds odds = exact(game);
  Distribution one, two;
  series(odds, 100, 1, &one);
  ASSERT_EQ(one.size(), odds.distribution.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_NEAR(one[i].first, odds.distribution[i].first, 1e-9);
    EXPECT_NEAR(one[i].second, odds.distribution[i].second, 1e-15);
  }
  series(odds, 100, 2, &two);
  std::map<long long, double> plain;
  for (const auto& [a, p] : odds.distribution) {
    for (const auto& [b, q] : odds.distribution) plain[std::llround((a + b - 100) * 100)] += p * q;
  }
  ASSERT_EQ(two.size(), plain.size());
  std::size_t i = 0;
  for (const auto& [cents, p] : plain) {
    EXPECT_EQ(std::llround(two[i].first * 100), cents);
    EXPECT_NEAR(two[i].second, p, 1e-15);
    ++i;
  }
}

// --- the ladder ----------------------------------------------------------------------------

struct LadderCase {
  LiveGame game;
  const char* outcome;  // how the streak's stop ends the run
  bool loss_line, table_limit;
};

const LadderCase kLadders[] = {
    {{Progression::kMartingale, 0.1, 100, 5, 50, 500}, "Lost", true, false},
    {{Progression::kMartingalePlus, 0.2, 100, 50, 60, 500}, "Lost", true, false},
    {{Progression::kFibonacci, 0.1, 100, 5, 50, 500}, "Lost", true, false},
    {{Progression::kMartingale, 1, 1000, 50, 900, 20}, "Table Limit", false, true},
    {{Progression::kFibonacci, 0.05, 300, 30, 200, 500}, "Lost", true, false},
    // Both at once: the stake is past the loss line and over the limit; the run ends Lost.
    {{Progression::kMartingale, 1, 100, 5, 50, 4}, "Lost", true, true},
    // The first stake is past the loss limit: no round, Tied on the start.
    {{Progression::kMartingale, 5, 100, 5, 50, 500}, "Tied", true, false},
};

TEST(OddsLadder, FollowsTheProgressionUntilItsStop) {
  for (const LadderCase& c : kLadders) {
    const LiveGame& game = c.game;
    SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + " " +
                 std::to_string(game.base_unit) + " limit " + std::to_string(*game.table_limit));
    const Odds odds = exact(game);
    const Figures f = figures(game, odds);
    const Ladder l = ladder(game, &f);
    const ProgressionRule rule = rule_of(game.progression);
    double lost = 0;
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
      const LadderRow& row = l.rows[i];
      EXPECT_EQ(row.k, static_cast<int>(i) + 1);
      EXPECT_EQ(row.stake, live::booking::step_stake(*rule(row.k), game.base_unit));
      lost += row.stake;
      EXPECT_NEAR(row.total_lost, lost, 1e-9);
      EXPECT_NEAR(row.balance, game.initial_balance - lost, 1e-9);
      if (i == 0) {
        EXPECT_EQ(row.p_placed, 1);
      } else {
        EXPECT_LE(row.p_placed, l.rows[i - 1].p_placed);
      }
      EXPECT_GT(row.p_placed, 0);
      EXPECT_LE(row.stake, f.max_stake);
    }
    EXPECT_EQ(l.stop.k, static_cast<int>(l.rows.size()) + 1);
    EXPECT_EQ(l.stop.outcome, c.outcome);
    EXPECT_EQ(l.stop.loss_line, c.loss_line);
    EXPECT_EQ(l.stop.table_limit, c.table_limit);
    EXPECT_EQ(l.stop.balance, l.rows.empty() ? game.initial_balance : l.rows.back().balance);
    ASSERT_TRUE(l.stop.stake);
    EXPECT_EQ(*l.stop.stake, live::booking::step_stake(*rule(l.stop.k), game.base_unit));
    EXPECT_NE(l.stop.why.find(c.outcome), std::string::npos) << l.stop.why;
    if (c.table_limit) {
      // The limit as the player typed it ("20", never "2e+01").
      const std::string typed = std::to_string(static_cast<int>(*game.table_limit));
      EXPECT_NE(l.stop.why.find("above the table limit " + typed + ";"), std::string::npos)
          << l.stop.why;
    }
    if (l.rows.empty()) {
      EXPECT_EQ(odds.expected_spins, 0);
      continue;
    }
    // The chance taken from the largest stake is the one a solve gives, and a stake above
    // the first is solved once per distinct stake.
    const Ladder solved = ladder(game);
    int distinct = 0;
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
      EXPECT_EQ(solved.rows[i].p_placed, l.rows[i].p_placed) << "k = " << l.rows[i].k;
      if (l.rows[i].stake > l.rows.front().stake &&
          (i == 0 || l.rows[i].stake > l.rows[i - 1].stake)) {
        ++distinct;
      }
    }
    EXPECT_EQ(solved.solves, distinct);
    EXPECT_LE(l.solves, distinct);
  }
}

// With a base unit of 0 every stake is 0 and the streak runs until the progression overflows.
TEST(OddsLadder, ABaseUnitOfZeroStopsAtTheOverflow) {
  const Ladder l = ladder(LiveGame{Progression::kMartingale, 0, 100, 5, 50, std::nullopt});
  ASSERT_EQ(l.rows.size(), 64u);
  EXPECT_EQ(l.rows.back().p_placed, 1);
  EXPECT_EQ(l.stop.outcome, "overflow");
  EXPECT_FALSE(l.stop.stake);
  EXPECT_EQ(l.solves, 0);
}

// --- P(Won) against the goal and the loss limit --------------------------------------------

const LiveGame kSettings[] = {
    {Progression::kMartingale, 0.1, 100, 5, 50, 500},
    {Progression::kMartingalePlus, 0.2, 100, 50, 60, 500},
    {Progression::kFibonacci, 0.1, 100, 5, 50, 500},
    {Progression::kMartingale, 1, 1000, 50, 900, 20},
    {Progression::kFibonacci, 0.05, 300, 30, 200, 500},
    {Progression::kFibonacci, 0.1, 100, 50, 20, 500},
    {Progression::kMartingalePlus, 0.5, 200, 10, 150, 4},
};

// Every cent of a range of goals (up to twice the setting's) and of loss limits (0 to the
// balance), at most some 1500 of each, in strides where the range is wider.
TEST(OddsTargetProperty, ChanceFallsWithTheGoalAndRisesWithTheLossLimit) {
  for (const LiveGame& game : kSettings) {
    SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + " " +
                 std::to_string(game.base_unit) + "/" + std::to_string(game.initial_balance));
    const long long goal_cents = std::llround(game.goal * 200);
    double previous = 2;
    for (long long g = 1; g <= goal_cents; g += 1 + goal_cents / 1500) {
      LiveGame at = game;
      at.goal = static_cast<double>(g) / 100;
      const double p = exact(at).of(Outcome::kWon);
      EXPECT_LE(p, previous) << "goal " << at.goal;
      previous = p;
    }
    const long long balance_cents = std::llround(game.initial_balance * 100);
    previous = -1;
    for (long long m = 0; m <= balance_cents; m += 1 + balance_cents / 1500) {
      LiveGame at = game;
      at.max_loss = static_cast<double>(m) / 100;
      const double p = exact(at).of(Outcome::kWon);
      EXPECT_GE(p, previous) << "loss limit " << at.max_loss;
      previous = p;
    }
  }
}

// --- the searches --------------------------------------------------------------------------

TEST(OddsTarget, EachAnswerIsBracketedByTheEngine) {
  for (const double chance : {0.5, 0.9}) {
    const TargetTable t = target(100, 5, 50, {0.1, 0.5, 2, 0.002}, 500, chance);
    ASSERT_EQ(t.rows.size(), 12u);
    int found = 0;
    for (const TargetRow& row : t.rows) {
      SCOPED_TRACE(std::string(halvorn::inputs::text(row.progression)) + " " +
                   std::to_string(row.base_unit) + " at " + std::to_string(chance));
      if (row.base_unit == 0.002) {
        EXPECT_NE(row.error.find("less than one cent"), std::string::npos) << row.error;
        continue;
      }
      ASSERT_EQ(row.error, "");
      // A loss limit past the balance of 100 is played with a balance as large.
      auto p_at = [&](double goal, double max_loss) {
        return exact(LiveGame{row.progression, row.base_unit, std::max(100.0, max_loss), goal,
                              max_loss, 500})
            .of(Outcome::kWon);
      };
      const TargetAnswer& g = row.largest_goal;
      EXPECT_FALSE(g.beyond_budget);
      if (g.value) {
        ++found;
        EXPECT_EQ(g.p_won, p_at(*g.value, 50));
        EXPECT_GE(g.p_won, chance);
        ASSERT_TRUE(g.p_won_one_cent_further);
        EXPECT_EQ(*g.p_won_one_cent_further, p_at(*g.value + 0.01, 50));
        EXPECT_LT(*g.p_won_one_cent_further, chance);
        const LiveGame at{row.progression, row.base_unit, 100, *g.value, 50, 500};
        EXPECT_EQ(g.max_stake, figures(at, exact(at)).max_stake);
        EXPECT_FALSE(g.best_p_won);
      } else {
        // The best chance there is, at one cent, and how far it holds.
        ASSERT_TRUE(g.best_p_won);
        EXPECT_EQ(*g.best_p_won, p_at(0.01, 50));
        EXPECT_LT(*g.best_p_won, chance);
        if (*g.best_p_won > 0) {
          ASSERT_TRUE(g.best_at);
          EXPECT_EQ(g.best_at_p_won, p_at(*g.best_at, 50));
          EXPECT_GE(g.best_at_p_won, *g.best_p_won - kSameChance);
          EXPECT_LT(p_at(*g.best_at + 0.01, 50), *g.best_p_won - kSameChance);
        }
        EXPECT_NE(g.note.find("no goal"), std::string::npos) << g.note;
      }
      const TargetAnswer& m = row.smallest_max_loss;
      if (m.value) {
        ++found;
        EXPECT_GE(p_at(5, *m.value), chance);
        EXPECT_EQ(m.p_won, p_at(5, *m.value));
        ASSERT_TRUE(m.p_won_one_cent_further);
        EXPECT_EQ(*m.p_won_one_cent_further, p_at(5, *m.value - 0.01));
        EXPECT_LT(*m.p_won_one_cent_further, chance);
        // Past the balance, the answer names the balance it needs.
        EXPECT_EQ(m.balance_needed.has_value(), *m.value > 100) << *m.value;
        if (m.balance_needed) {
          EXPECT_EQ(*m.balance_needed, *m.value);
        }
      } else {
        ADD_FAILURE() << "some loss limit reaches " << chance << ": " << m.note;
      }
    }
    EXPECT_GT(found, 2);  // the table does find answers
  }
  EXPECT_THROW(target(100, 5, 50, {0.1}, 500, 0), std::invalid_argument);
  EXPECT_THROW(target(100, 5, 50, {0.1}, 500, 1.01), std::invalid_argument);
}

// A target no amount reaches: each search gives the best chance there is and where it holds,
// which the engine confirms. Martingale 0.2 wins at most 86.46 %, at goals up to 3.60 (one win of
// 18 numbers; the opening rounds' wins of 30 numbers, 1.20, move it by less than 1e-9); at a
// target of 100 % the loss limit grows past the balance until no run stops at the loss line,
// and the best chance holds from the smallest loss limit within kSameChance of it.
TEST(OddsTarget, NoAmountReachingTheTargetGivesTheBestChanceAndWhereItHolds) {
  const auto p_at = [](Progression progression, double unit, double goal, double loss) {
    return exact(LiveGame{progression, unit, std::max(100.0, loss), goal, loss, 500})
        .of(Outcome::kWon);
  };
  // The premise of a loss limit past the balance: the game moves with its start.
  for (const double balance : {250.0, 1234.56}) {
    EXPECT_EQ(exact(LiveGame{Progression::kFibonacci, 0.1, balance, 5, 80, 500}).of(Outcome::kWon),
              p_at(Progression::kFibonacci, 0.1, 5, 80))
        << balance;
  }
  const TargetTable t = target(100, 5, 50, {0.2}, 500, 0.9);
  const TargetAnswer& g = t.rows[0].largest_goal;  // Martingale 0.2
  ASSERT_FALSE(g.value);
  ASSERT_TRUE(g.best_p_won && g.best_at) << g.note;
  EXPECT_EQ(*g.best_p_won, p_at(Progression::kMartingale, 0.2, 0.01, 50));
  EXPECT_EQ(*g.best_at, 3.6);
  EXPECT_NEAR(p_at(Progression::kMartingale, 0.2, 1.2, 50), *g.best_p_won, 1e-15);
  EXPECT_LT(p_at(Progression::kMartingale, 0.2, 1.21, 50),
            *g.best_p_won);  // not the same to the bit
  EXPECT_EQ(g.best_at_p_won, p_at(Progression::kMartingale, 0.2, 3.6, 50));
  EXPECT_LT(p_at(Progression::kMartingale, 0.2, 3.61, 50), *g.best_p_won - kSameChance);
  EXPECT_NE(g.note.find("at most 86.4589 %, at goals up to 3.60"), std::string::npos) << g.note;

  for (const Progression progression : progressions()) {
    SCOPED_TRACE(halvorn::inputs::text(progression));
    const TargetTable all = target(100, 5, 50, {0.5}, 500, 1);
    const TargetAnswer& m =
        all.rows[static_cast<std::size_t>(
                     std::find(progressions().begin(), progressions().end(), progression) -
                     progressions().begin())]
            .smallest_max_loss;
    ASSERT_FALSE(m.value);
    ASSERT_FALSE(m.beyond_budget) << m.note;
    ASSERT_TRUE(m.best_p_won && m.best_at) << m.note;
    EXPECT_GT(*m.best_at, 100);
    EXPECT_EQ(m.balance_needed, m.best_at);
    EXPECT_EQ(m.best_at_p_won, p_at(progression, 0.5, 5, *m.best_at));
    EXPECT_GE(m.best_at_p_won, *m.best_p_won - kSameChance);
    EXPECT_LT(p_at(progression, 0.5, 5, *m.best_at - 0.01), *m.best_p_won - kSameChance);
    // Far past it, the table limit ends every run the loss line would: the chance is the best.
    EXPECT_EQ(p_at(progression, 0.5, 5, 4 * *m.best_at), *m.best_p_won);
    EXPECT_NE(m.note.find("a balance of at least"), std::string::npos) << m.note;
  }
}

// A row whose first stake never gets played says so, rather than "no run wins": a first stake
// of 90 (base unit 5) is above a loss limit of 50, and a table limit of 10 refuses it (90 / 6
// is 15) at every loss limit, as 0.50 refuses 3.60. A playable first round is never called no
// round.
TEST(OddsTarget, ARowThatPlaysNoRoundSaysSo) {
  struct Case {
    double base_unit;
    double table_limit;
    bool goal_no_round, loss_no_round;
  };
  for (const Case c : {Case{5, 500, true, false}, Case{5, 10, true, true},
                       Case{0.2, 500, false, false}, Case{0.2, 0.5, true, true}}) {
    const TargetTable t = target(100, 5, 50, {c.base_unit}, c.table_limit, 0.9);
    for (const TargetRow& row : t.rows) {
      SCOPED_TRACE(std::string(halvorn::inputs::text(row.progression)) + " " +
                   std::to_string(c.base_unit) + " at table limit " +
                   std::to_string(c.table_limit));
      ASSERT_EQ(row.error, "");
      for (const auto& [a, no_round] : {std::pair{&row.largest_goal, c.goal_no_round},
                                        std::pair{&row.smallest_max_loss, c.loss_no_round}}) {
        EXPECT_EQ(a->no_round, no_round) << a->note;
        EXPECT_EQ(a->note.find("no round") != std::string::npos, no_round) << a->note;
        if (no_round) {
          EXPECT_FALSE(a->value);
          EXPECT_EQ(a->best_p_won, 0.0);
          EXPECT_FALSE(a->best_at);
        }
      }
    }
  }
}

// The page's case: a budget of 2e6 states answers Fibonacci 0.1 at 150 / 12 / 120 for 85 %, as
// the default budget does. Each solve's states are foreseen from the nearest goal solved above
// it, not from a rate per cent learnt at one cent, whose fixed costs would foresee millions.
TEST(OddsTarget, ASmallBudgetForeseesFromTheNearestSolve) {
  const TargetTable small = target(150, 12, 120, {0.1}, 500, 0.85, 2'000'000);
  const TargetTable full = target(150, 12, 120, {0.1}, 500, 0.85);
  for (std::size_t i = 0; i < small.rows.size(); ++i) {
    SCOPED_TRACE(halvorn::inputs::text(small.rows[i].progression));
    ASSERT_TRUE(full.rows[i].largest_goal.value);
    EXPECT_EQ(small.rows[i].largest_goal.value, full.rows[i].largest_goal.value)
        << small.rows[i].largest_goal.note;
    EXPECT_EQ(small.rows[i].smallest_max_loss.value, full.rows[i].smallest_max_loss.value)
        << small.rows[i].smallest_max_loss.note;
  }
  EXPECT_EQ(small.rows[2].largest_goal.value, 9.0);
}

// A target equal to the chance at some goal, or at some loss limit, is reached there; the least
// double above it is not; under either betting rule.
TEST(OddsTarget, ATargetOnAChanceOfTheEngineIsReachedExactlyThere) {
  const LiveGame game{Progression::kFibonacci, 0.1, 100, 5, 50, 500};
  const std::size_t row = 2;  // Fibonacci, with the one base unit
  for (const double goal : {1.8, 3.6, 5.0}) {
    LiveGame at = game;
    at.goal = goal;
    const double p = exact(at).of(Outcome::kWon);
    const TargetTable reached = target(100, 5, 50, {0.1}, 500, p);
    ASSERT_TRUE(reached.rows[row].largest_goal.value) << goal;
    EXPECT_GE(*reached.rows[row].largest_goal.value, goal);
    // FTW's chances differ from Go against's: its search finds its own goal at its own chance.
    at.rule = Rule::kFollowWinner;
    const double p_ftw = exact(at).of(Outcome::kWon);
    ASSERT_NE(p_ftw, p);
    const TargetTable ftw =
        target(100, 5, 50, {0.1}, 500, p_ftw, kTargetStates, {}, Rule::kFollowWinner);
    ASSERT_TRUE(ftw.rows[row].largest_goal.value) << goal;
    EXPECT_GE(*ftw.rows[row].largest_goal.value, goal);
    EXPECT_EQ(ftw.rows[row].largest_goal.p_won,
              exact(LiveGame{Progression::kFibonacci, 0.1, 100, *ftw.rows[row].largest_goal.value,
                             50, 500, Rule::kFollowWinner})
                  .of(Outcome::kWon));
    const TargetTable missed = target(100, 5, 50, {0.1}, 500, std::nextafter(p, 2.0));
    if (missed.rows[row].largest_goal.value) {
      EXPECT_LT(*missed.rows[row].largest_goal.value, goal);
    }
  }
  for (const double max_loss : {30.0, 50.0, 80.0}) {
    LiveGame at = game;
    at.max_loss = max_loss;
    const double p = exact(at).of(Outcome::kWon);
    const TargetTable reached = target(100, 5, max_loss, {0.1}, 500, p);
    ASSERT_TRUE(reached.rows[row].smallest_max_loss.value) << max_loss;
    EXPECT_LE(*reached.rows[row].smallest_max_loss.value, max_loss);
    const TargetTable missed = target(100, 5, max_loss, {0.1}, 500, std::nextafter(p, 2.0));
    if (missed.rows[row].smallest_max_loss.value) {
      EXPECT_GT(*missed.rows[row].smallest_max_loss.value, max_loss);
    }
  }
}

// A budget too small for the searches stops them where they are, with the bracket reached so
// far, which the engine confirms.
TEST(OddsTarget, ABudgetStopsTheSearchesAndKeepsWhatTheyFound) {
  const TargetTable full = target(300, 30, 200, {0.05}, 500, 0.5);
  const TargetTable cut = target(300, 30, 200, {0.05}, 500, 0.5, 3 * full.rows[2].states / 4);
  for (std::size_t i = 0; i < cut.rows.size(); ++i) {
    const TargetRow& row = cut.rows[i];
    SCOPED_TRACE(halvorn::inputs::text(row.progression));
    ASSERT_TRUE(full.rows[i].largest_goal.value);
    EXPECT_LE(row.states, full.rows[i].states);
    for (const TargetAnswer* a : {&row.largest_goal, &row.smallest_max_loss}) {
      if (!a->beyond_budget) continue;
      EXPECT_FALSE(a->value);
      EXPECT_NE(a->note.find("beyond the budget"), std::string::npos) << a->note;
    }
    const TargetAnswer& g = row.largest_goal;
    if (g.beyond_budget && g.known_good) {
      EXPECT_LE(*g.known_good, *full.rows[i].largest_goal.value);
    }
    if (g.beyond_budget && g.known_bad) {
      EXPECT_GT(*g.known_bad, *full.rows[i].largest_goal.value);
    }
  }
  int stopped = 0;
  for (const TargetRow& row : cut.rows)
    stopped += row.largest_goal.beyond_budget || row.smallest_max_loss.beyond_budget;
  EXPECT_GT(stopped, 0);
}

// --- the page engine -----------------------------------------------------------------------

nlohmann::json page(const std::string& part, const std::string& target_chance,
                    const nlohmann::json& changes = nlohmann::json::object(),
                    const page::Progress& progress = {}) {
  nlohmann::json request = {{"balance", "100"},
                            {"goal", "5"},
                            {"max-loss", "50"},
                            {"base-unit", "0.1"},
                            {"progression", "Fibonacci"},
                            {"rule", "Go against"},
                            {"table-limit", "500"},
                            {"base-units", "0.1, 0.5"},
                            {"series", "3"},
                            {"seconds-per-round", "30"}};
  if (!target_chance.empty()) request["target-chance"] = target_chance;
  request.update(changes);
  return nlohmann::json::parse(page::answer(request.dump(), part, progress));
}

TEST(OddsPlanningPage, OddsCarryTheLadderAndTheRisk) {
  const nlohmann::json a = page("odds", "");
  ASSERT_TRUE(a["error"].is_null()) << a["error"];
  const nlohmann::json& odds = a["odds"];
  const LiveGame game{Progression::kFibonacci, 0.1, 100, 5, 50, 500};
  const Ladder l = ladder(game);
  ASSERT_EQ(odds["ladder"].size(), l.rows.size());
  for (std::size_t i = 0; i < l.rows.size(); ++i) {
    EXPECT_EQ(odds["ladder"][i]["p_placed"].get<double>(), l.rows[i].p_placed);
    EXPECT_EQ(odds["ladder"][i]["stake"].get<double>(), l.rows[i].stake);
  }
  EXPECT_EQ(odds["ladder_stop"]["outcome"], l.stop.outcome);
  const Risk r = risk(exact(game).distribution, 100);
  EXPECT_EQ(odds["percentiles"]["50"].get<double>(), r.percentiles[2]);
  EXPECT_EQ(odds["var95"].get<double>(), r.var95);
  EXPECT_EQ(odds["cvar95"].get<double>(), r.cvar95);
  const nlohmann::json s = page("series", "");
  ASSERT_TRUE(s["error"].is_null()) << s["error"];
  EXPECT_EQ(s["series_risk"]["n"], 3);
  std::vector<std::pair<double, double>> total;
  const auto points = series(exact(game), 100, 3, &total);
  ASSERT_EQ(s["series"].size(), points.size());
  EXPECT_EQ(s["series"][2]["p_ahead"].get<double>(), points[2].p_ahead);
  EXPECT_EQ(s["series_risk"]["var95"].get<double>(), risk(total, 100).var95);
}

TEST(OddsPlanningPage, TargetTakesItsChanceOrItsDefault) {
  const nlohmann::json given = page("target", "80");
  ASSERT_TRUE(given["error"].is_null()) << given["error"];
  EXPECT_EQ(given["target"]["target_chance"], 80);
  EXPECT_EQ(given["target"]["rows"].size(), 6u);
  const TargetTable t = target(100, 5, 50, {0.1, 0.5}, 500, 0.8);
  EXPECT_EQ(given["target"]["rows"][4]["largest_goal"].get<double>(),
            *t.rows[4].largest_goal.value);
  EXPECT_EQ(page("target", "")["target"]["target_chance"], 90);
  for (const char* bad : {"0", "100.5", "ninety", "-5"}) {
    const nlohmann::json refused = page("target", bad);
    EXPECT_TRUE(refused["field_errors"].contains("target-chance")) << bad;
    EXPECT_FALSE(refused.contains("target")) << bad;
  }
  // The field concerns the target alone.
  EXPECT_TRUE(page("odds", "ninety")["field_errors"].empty());
  // Candidates that are not good leave the target out, as they leave out the comparison, rather
  // than answer for the good half of the list.
  const nlohmann::json half = page("target", "80", {{"base-units", "0.1, x"}});
  EXPECT_FALSE(half.contains("target"));
  EXPECT_EQ(half["left_out"], "correct the candidate base units");
  EXPECT_TRUE(half["field_errors"].contains("base-units"));
}

// The comparison and the target report each row as it is done, in order and with the rows in
// all, the last report being the whole table; the other parts report nothing.
// The page searches with the command line's budget: it answers the rows `rotamor-sim target`
// answers, Fibonacci 0.1 at 150 / 12 / 120 for 85 % among them.
TEST(OddsPlanningPage, TargetAnswersWhatTheCommandLineAnswers) {
  const nlohmann::json a =
      page("target", "85",
           {{"balance", "150"}, {"goal", "12"}, {"max-loss", "120"}, {"base-units", "0.1"}});
  ASSERT_TRUE(a["error"].is_null()) << a["error"];
  EXPECT_EQ(a["target"]["state_budget"], kTargetStates);
  const TargetTable t = target(150, 12, 120, {0.1}, 500, 0.85);
  ASSERT_EQ(a["target"]["rows"].size(), t.rows.size());
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    EXPECT_EQ(a["target"]["rows"][i]["largest_goal"].get<double>(), *t.rows[i].largest_goal.value);
    EXPECT_EQ(a["target"]["rows"][i]["smallest_max_loss"].get<double>(),
              *t.rows[i].smallest_max_loss.value);
  }
  EXPECT_EQ(a["target"]["rows"][2]["largest_goal"], 9.0);
}

TEST(OddsPlanningPage, LongPartsReportEachRow) {
  for (const char* part : {"compare", "target", "odds", "series", "heatmap", "progressions"}) {
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    const nlohmann::json a =
        page(part, "80", nlohmann::json::object(),
             [&](std::size_t done, std::size_t total) { reports.emplace_back(done, total); });
    ASSERT_TRUE(a["error"].is_null()) << part << ": " << a["error"];
    const std::string name = part;
    if (name == "odds" || name == "series" || name == "heatmap" || name == "progressions") {
      EXPECT_TRUE(reports.empty()) << part;
      continue;
    }
    const std::size_t rows = a[name]["rows"].size();
    ASSERT_EQ(reports.size(), rows) << part;
    for (std::size_t i = 0; i < rows; ++i) {
      EXPECT_EQ(reports[i], std::make_pair(i + 1, rows)) << part << " row " << i;
    }
  }
}

}  // namespace
}  // namespace halvorn::odds
