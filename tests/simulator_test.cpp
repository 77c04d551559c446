/*
 * Checks a roulette betting simulator and the functions built on it. Scripted draws go through two
 * engines, the plain loop and a precomputed plan, which must agree on result, balance and draws
 * used. Seeded random inputs repeat that comparison at scale, and an independent dynamic program
 * supplies exact chances for the simulated success rate. The later tests cover the entry points,
 * which print a line before they calculate, and the choice of a base unit from a host's list.
 * Tests that print capture stdout first and must end that capture before another can begin.
 */
#include "strategy/simulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "strategy/error.h"
#include "strategy/halvorn.h"
#include "strategy/optimal_base_unit.h"
#include "strategy/random.h"
#include "support/unscripted_host.h"

namespace {

using halvorn::Xoshiro256;
using halvorn::simulator::Inputs;
using halvorn::simulator::Outcome;
using halvorn::simulator::Plan;
using halvorn::simulator::simulate_plain;

// Hands out the given draws in order; a draw beyond them fails the test.
struct Script {
  std::vector<int> draws;
  std::size_t used = 0;
  int operator()() {
    // ADD_FAILURE records the failure but does not stop the run, so a number still has to be
    // returned instead of reading past the vector. Draws left over are not noticed here; callers
    // compare `used` for that.
    if (used == draws.size()) {
      ADD_FAILURE() << "more than " << draws.size() << " draws";
      return 0;
    }
    return draws[used++];
  }
};

// Both engines on the same script; they must agree on everything.
Outcome play(const Inputs& in, const std::vector<int>& draws, std::size_t* used = nullptr) {
  // Each engine gets its own copy of the draws with its own position, so both start at the first
  // number.
  Script plain_script{draws};
  const Outcome plain = simulate_plain(in, plain_script);
  const auto plan = Plan::make(in);
  EXPECT_TRUE(plan.has_value());
  if (plan) {
    Script plan_script{draws};
    const Outcome fast = plan->run(plan_script);
    // The balances are compared with plain equality, not a tolerance: the plan has to give the
    // very same double as the plain loop.
    EXPECT_EQ(fast.reached, plain.reached);
    EXPECT_EQ(fast.balance, plain.balance);
    EXPECT_EQ(plan_script.used, plain_script.used);
  }
  if (used) *used = plain_script.used;
  return plain;
}

std::vector<int> repeat(int number, int times) { return std::vector<int>(times, number); }

TEST(Simulator, ScriptedRuns) {
  struct Case {
    const char* name;
    Inputs in;
    std::vector<int> draws;
    bool reached;
    double balance;
    std::size_t spins;
  };
  std::vector<int> one_group_per_win = {19, 1, 9, 6, 7, 3, 5};  // groups 0..5, then 0 again
  std::vector<int> loss_then_same_group = {0, 1, 19};           // a loss keeps group 0
  std::vector<int> five_losses_then_win = repeat(0, 5);
  five_losses_then_win.push_back(19);
  // The two long cases sit on either side of one cent. All 44 stakes add up to 6 * 10286 = 61716,
  // and the last alone is 6 * 1732 = 10392. Starting with 61715.99, 43 losses leave 10391.99, one
  // cent less than the last stake, so the run ends a spin earlier.
  const Case cases[] = {
      {"goal zero plays nothing", {1, 100, 0, 1000}, {}, true, 100, 0},
      {"goal negative plays nothing", {1, 100, -5, 1000}, {}, true, 100, 0},
      {"loss limit below first stake", {1, 100, 30, 5.99}, {}, false, 100, 0},
      {"one win reaches the goal", {1, 100, 30, 1000}, {19}, true, 130, 1},
      {"the next group after each win", {1, 100, 210, 1000}, one_group_per_win, true, 310, 7},
      // 0 and 1 lose against group 0 (stakes 6, 6), 19 wins 36: 100 - 18 + 36.
      {"a loss bets the same group again", {1, 100, 18, 1000}, loss_then_same_group, true, 118, 3},
      // five losses at 0.6, then step 5 stakes 1.2 and wins 7.2: 50 - 3 - 1.2 + 7.2.
      {"stake 1.2 at step 5", {0.1, 50, 3, 100}, five_losses_then_win, true, 53, 6},
      {"44 losses end the table", {1, 61716, 30, 61716}, repeat(0, 44), false, 0, 44},
      {"43 losses, then out of money",
       {1, 61715.99, 30, 61715.99},
       repeat(0, 43),
       false,
       61715.99 - 6 * (10286 - 1732),
       43},
      {"zero base unit never moves", {0, 100, 30, 0}, repeat(7, 44), false, 100, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t spins = 0;
    const Outcome out = play(c.in, c.draws, &spins);
    EXPECT_EQ(out.reached, c.reached);
    EXPECT_DOUBLE_EQ(out.balance, c.balance);
    EXPECT_EQ(spins, c.spins);
  }
}

TEST(Simulator, WinResetsTheStake) {
  // Ten losses (stakes 6 five times, 12 three times, 18 twice: 102), a win at step 10
  // (stake 24, pays 144), then the next group (1) wins at the base stake of 6 again.
  std::vector<int> draws = repeat(0, 10);
  draws.insert(draws.end(), {19, 1});
  // The goal puts the target at 1048. After the win at step 10 the balance is 1018, so one more
  // spin is needed. At the base stake it lands exactly on 1048; a stake still at 24 would end at
  // 1138.
  const Outcome out = play({1, 1000, 48, 1000}, draws);
  EXPECT_TRUE(out.reached);
  EXPECT_DOUBLE_EQ(out.balance, 1000 - 102 - 24 + 144 - 6 + 36);
}

TEST(Simulator, PlanMatchesPlainOnRandomInputs) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  const double base_units[] = {0.125, 0.005, 0.3, 0.1, 1, 2.675, 0.01};
  for (int i = 0; i < 20000; ++i) {
    // The indices walk through 21 base units, seven values times 1, 2 or 3. Balance and goal are
    // whole hundredths, every eleventh goal is negated, and the loss limit stays unrounded so that
    // the loss line also falls between hundredths. Braced initializers are evaluated left to
    // right, which keeps the sequence of random values fixed.
    const Inputs in{base_units[i % 7] * (1 + (i / 7) % 3), std::round(unit(random) * 50000) / 100,
                    std::round(unit(random) * 10000) / 100 * ((i % 11) ? 1 : -1),
                    unit(random) * 300};
    const auto plan = Plan::make(in);
    // This has to be an ASSERT because the plan is dereferenced below.
    ASSERT_TRUE(plan.has_value());
    Xoshiro256 a(i);
    Xoshiro256 b(i);
    const Outcome plain = simulate_plain(in, a);
    const Outcome fast = plan->run(b);
    ASSERT_EQ(fast.reached, plain.reached) << i;
    ASSERT_EQ(fast.balance, plain.balance) << i;
    ASSERT_EQ(a.next(), b.next()) << i;  // the same number of draws
  }
}

TEST(Simulator, PlanDeclinesAmountsTooLargeOrNotFinite) {
  EXPECT_FALSE(Plan::make({1, 1e15, 30, 100}).has_value());
  EXPECT_FALSE(Plan::make({1e12, 100, 30, 100}).has_value());
  EXPECT_FALSE(Plan::make({NAN, 100, 30, 100}).has_value());
  EXPECT_FALSE(Plan::make({1, INFINITY, 30, 100}).has_value());
  // The plain form still answers them.
  Xoshiro256 random(1);
  // 1e15 - 1 is still exact in a double, so a goal of -1 really puts the target below the start.
  EXPECT_TRUE(simulate_plain(Inputs{1, 1e15, -1, 100}, random).reached);
  EXPECT_FALSE(simulate_plain(Inputs{NAN, 100, 30, 100}, random).reached);
}

// The exact chance of reaching the goal, by dynamic programming over (balance, step) in whole
// hundredths. For inputs whose amounts are whole hundredths and whose stakes need no rounding.
double exact_chance(std::int64_t base, std::int64_t start, std::int64_t goal,
                    std::int64_t max_loss) {
  constexpr double p = 6.0 / 37;
  const std::int64_t target = start + goal;
  // A loss limit larger than the start makes this negative, and the model then lets the balance
  // drop below zero: 10000 - 100000 = -90000 in the first case of the test below.
  const std::int64_t floor = start - max_loss;
  std::map<std::int64_t, double> at_step0;  // chance from a balance at step 0
  // The lambda receives itself as `self` because it cannot name itself while its own type is being
  // deduced. A balance is stored only after its loop ends, so the recursion relies on a win
  // leaving more than the streak began with; an equal balance would recurse forever. At step 10,
  // 102 + 24 is spent and 144 comes back.
  auto from = [&](auto&& self, std::int64_t balance) -> double {
    if (balance >= target) return 1;
    if (balance < floor + 6 * base) return 0;
    if (auto it = at_step0.find(balance); it != at_step0.end()) return it->second;
    double chance = 0;
    double reach = 1;  // probability that all spins so far at this streak were lost
    std::int64_t b = balance;
    for (int step = 0;; ++step) {
      const std::int64_t stake = 6 * base * halvorn::simulator::kProgression[step];
      if (b < floor + stake || b >= target) {
        chance += reach * (b >= target ? 1 : 0);
        break;
      }
      b -= stake;
      // A win at this step needs all earlier spins lost, so step 0 weighs 6/37 and step 1 weighs
      // 31/37 * 6/37. The stake has already been taken from b, hence the full 6 * stake is added,
      // and play resumes at step 0.
      chance += reach * p * self(self, b + 6 * stake);
      reach *= 1 - p;
      if (step + 1 == halvorn::simulator::kSteps) {
        chance += reach * (b >= target ? 1 : 0);
        break;
      }
    }
    return at_step0[balance] = chance;
  };
  return from(from, start);
}

TEST(Simulator, SuccessRateMatchesTheExactChance) {
  struct Case {
    Inputs in;
    std::int64_t base, start, goal, max_loss;  // the same in hundredths
  };
  const Case cases[] = {
      {{1, 100, 30, 1000}, 100, 10000, 3000, 100000},
      {{0.1, 100, 50, 60}, 10, 10000, 5000, 6000},
      {{0.1, 1000, 100, 1000}, 10, 100000, 10000, 100000},
      {{0.5, 200, 150, 120}, 50, 20000, 15000, 12000},
  };
  Xoshiro256 random(20261222);
  for (const auto& c : cases) {
    const double p = exact_chance(c.base, c.start, c.goal, c.max_loss);
    constexpr int kRuns = 200000;
    const double rate =
        halvorn::simulator::count_reached(c.in, kRuns, random) / static_cast<double>(kRuns);
    // The standard error is at most sqrt(0.25 / 200000), about 0.0011, so the rate may be off by
    // about 0.005 at most. The bounds on p below keep this tolerance from shrinking to zero.
    const double se = std::sqrt(p * (1 - p) / kRuns);
    EXPECT_GT(p, 0.01);
    EXPECT_LT(p, 0.999);
    EXPECT_NEAR(rate, p, 4.5 * se) << "base unit " << c.in.base_unit;
  }
}

TEST(Generator, EachThreadSeedsItsOwnOnFirstUse) {
  // Two threads must not play the same spins: each seeds its generator itself.
  auto first_draws = [] {
    halvorn::Xoshiro256& random = halvorn::thread_generator();
    EXPECT_TRUE(random.seeded());
    return std::vector<std::uint64_t>{random.next(), random.next(), random.next()};
  };
  std::vector<std::uint64_t> a, b;
  // Each thread writes only its own vector, and both joins come before the comparison reads them.
  std::thread one([&] { a = first_draws(); });
  std::thread two([&] { b = first_draws(); });
  one.join();
  two.join();
  EXPECT_NE(a, b);
}

TEST(Percentage, WritesItsLineAndAnswersInTenths) {
  testing::internal::CaptureStdout();
  // A goal of 0 is reached without a spin, so the answer is exactly 100. Further down, a loss
  // limit of 5 cannot cover the first stake of 6, which gives exactly 0.
  EXPECT_EQ(Halvorn_Percentage(1, 100, 0, 1000), 100.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Please wait while calculating the probability ...\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Halvorn_Percentage(1, 100, 30, 5), 0.0);
  const double p = Halvorn_Percentage(1, 100, 30, 100);
  testing::internal::GetCapturedStdout();
  EXPECT_GT(p, 0);
  EXPECT_LT(p, 100);
  EXPECT_EQ(p * 10, std::round(p * 10)) << p;
}

TEST(Percentage, CountsOfAThousandRoundToTenths) {
  // Every run takes one draw: a win (19) reaches 130, a loss leaves 94, below the next stake.
  // The first `reaching` runs win and the rest lose, so the percentage is reaching / 10.
  const Inputs in{1, 100, 30, 6};
  for (const int reaching : {0, 1, 537, 999, 1000}) {
    int draws = 0;
    auto draw = [&] { return draws++ < reaching ? 19 : 0; };
    EXPECT_EQ(halvorn::simulator::success_percentage(in, draw), reaching / 10.0) << reaching;
    EXPECT_EQ(draws, halvorn::simulator::kRepetition) << reaching;
  }
}

TEST(Simulator, EntryPointAnswersYesOrNo) {
  EXPECT_EQ(Halvorn_Simulator(1, 100, 0, 1000), "yes");
  EXPECT_EQ(Halvorn_Simulator(1, 100, 30, 5), "no");
  EXPECT_EQ(Halvorn_Simulator(1, 1e15, -1, 100), "yes");  // through the plain form
}

// Answers get_base_units with a fixed list and records every request, so a test can check both
// what was asked and how often.
class CandidateHost : public halvorn::testing::UnscriptedHost {
 public:
  explicit CandidateHost(std::vector<double> units) : units_(std::move(units)) {}
  std::vector<double> get_base_units(const std::string& casino, const std::string& table,
                                     const std::string& currency) override {
    asked.push_back(casino + "|" + table + "|" + currency);
    return units_;
  }
  std::vector<std::string> asked;

 private:
  std::vector<double> units_;
};

TEST(OptimalBaseUnit, ChoosesTheFirstBestAdmissibleCandidate) {
  struct Case {
    const char* name;
    std::vector<double> units;
    double initial_balance, goal, max_loss;
    double unit, percentage;
  };
  // In the second case the first stakes of 12 and 6 both exceed the loss limit of 5, so both units
  // score 0 and the tie stays with the first. In the third, 1 is above the goal of 0 and drops
  // out, while 0 and -1 both score 100 and the earlier one wins.
  const Case cases[] = {
      {"none admissible: the first listed", {200, 300}, 100, 30, 1000, 200, 0.0},
      {"admissible but hopeless: the first listed", {2, 1}, 100, 30, 5, 2, 0.0},
      {"several at 100: the first of them", {1, 0, -1}, 100, 0, 100, 0, 100.0},
      {"equal to every limit is admissible", {0}, 0, 0, 0, 0, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CandidateHost host(c.units);
    Xoshiro256 random(3);
    testing::internal::CaptureStdout();
    const auto [unit, percentage] = halvorn::optimal_base_unit(
        host, "Casino", "Table", "EUR", c.initial_balance, c.goal, c.max_loss, random);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Please wait while calculating the optimal base unit ...\n");
    EXPECT_EQ(host.asked, std::vector<std::string>{"Casino|Table|EUR"});
    EXPECT_EQ(unit, c.unit);
    EXPECT_EQ(percentage, c.percentage);
  }
}

TEST(OptimalBaseUnit, InadmissibleCandidatesCostNoRuns) {
  CandidateHost host({50, 40, 31});  // each above the goal of 30
  Xoshiro256 random(5);
  // A twin with the same seed that is never handed over. If its next value equals that of
  // `random`, the call drew nothing.
  Xoshiro256 untouched(5);
  testing::internal::CaptureStdout();
  const auto chosen = halvorn::optimal_base_unit(host, "C", "T", "EUR", 100, 30, 100, random);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(chosen, std::make_pair(50.0, 0.0));
  EXPECT_EQ(random.next(), untouched.next());
}

TEST(OptimalBaseUnit, KeepsTheHostsOrderAndScoresEachAdmissibleCandidate) {
  // 0.5 scores far better than 20 against a goal of 20 with a loss limit of 100; the
  // inadmissible 500 keeps its place first and is not chosen.
  CandidateHost host({500, 20, 0.5});
  Xoshiro256 random(9);
  testing::internal::CaptureStdout();
  const auto [unit, percentage] =
      halvorn::optimal_base_unit(host, "C", "T", "EUR", 100, 20, 100, random);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(unit, 0.5);
  EXPECT_GT(percentage, 50);
}

TEST(OptimalBaseUnit, NoCandidateIsAnErrorAfterTheLine) {
  CandidateHost host({});
  Xoshiro256 random(1);
  testing::internal::CaptureStdout();
  // EXPECT_THROW catches the exception, so the capture is still ended below and the line printed
  // before the throw can be checked.
  EXPECT_THROW(halvorn::optimal_base_unit(host, "C", "T", "EUR", 100, 30, 100, random),
               halvorn::Error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Please wait while calculating the optimal base unit ...\n");
}

}  // namespace
