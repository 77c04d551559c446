#include "analysis/odds/odds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "analysis/odds/live_model.h"
#include "analysis/odds/sweep_common.h"
#include "strategy/live/booking.h"
#include "strategy/random.h"
#include "strategy/simulator.h"

#if !defined(_WIN32) && !defined(HALVORN_SANITIZE)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using halvorn::Progression;
using halvorn::Rule;

namespace {

using halvorn::live::Outcome;

using halvorn::Xoshiro256;
using halvorn::odds::exact;
using halvorn::odds::LiveEnd;
using halvorn::odds::LiveGame;
using halvorn::odds::Odds;
using halvorn::odds::SimulatorGame;

#if defined(HALVORN_SANITIZE)
constexpr std::uint64_t kRuns = 4000;
#else
constexpr std::uint64_t kRuns = 40000;
#endif

// The observed share lies within 4.5 standard errors of the exact probability.
::testing::AssertionResult agrees(const char* what, double exact_p, std::uint64_t count,
                                  std::uint64_t runs) {
  const double observed = static_cast<double>(count) / static_cast<double>(runs);
  const double error = std::sqrt(exact_p * (1 - exact_p) / static_cast<double>(runs));
  if (std::fabs(observed - exact_p) <= 4.5 * error + 1e-12) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << ": exact " << exact_p << ", observed " << observed << " over " << runs
         << " runs (4.5 s.e. = " << 4.5 * error << ")";
}

struct SimulatorCase {
  const char* name;
  SimulatorGame game;
};
const SimulatorCase kSimulatorCases[] = {
    {"whole units", {1, 100, 30, 1000}},
    {"tenth, tight loss", {0.1, 100, 50, 60}},
    {"small max_loss", {1, 100, 30, 7}},
    {"0.125: per-number stakes round", {0.125, 100, 20, 100}},
    {"0.3", {0.3, 50, 10, 30}},
    // Stakes of 0.03 per step: rounding makes a win at some steps lose money, so bases cycle.
    {"0.005: wins that lose", {0.005, 10, 1, 5}},
};

struct LiveCase {
  const char* name;
  LiveGame game;
};
const LiveCase kLiveCases[] = {
    {"Martingale", {Progression::kMartingale, 0.1, 100, 5, 50, 500}},
    {"Martingale Plus", {Progression::kMartingalePlus, 0.1, 100, 5, 50, 500}},
    {"Fibonacci", {Progression::kFibonacci, 0.1, 100, 5, 50, 500}},
    {"often at the table limit", {Progression::kMartingale, 1, 1000, 50, 900, 20}},
    {"small max_loss", {Progression::kFibonacci, 0.1, 100, 5, 4, std::nullopt}},
    {"0.125", {Progression::kMartingalePlus, 0.125, 200, 10, 100, std::nullopt}},
    {"0.005", {Progression::kFibonacci, 0.005, 10, 1, 5, std::nullopt}},
    {"0.3", {Progression::kMartingale, 0.3, 300, 30, 200, 50}},
};

// Random runs of one game: how often each outcome and each final balance came up, and the
// sums for the mean length and the mean final balance.
struct Sample {
  std::uint64_t runs = 0;
  std::array<std::uint64_t, 6> outcomes{};  // LiveEnd order; the simulator's game: yes, no
  std::map<double, std::uint64_t> balances;
  double spins = 0, spins_squared = 0, balance = 0, balance_squared = 0;

  void add(std::size_t outcome, double final_balance, double length) {
    ++runs;
    ++outcomes[outcome];
    ++balances[final_balance];
    spins += length;
    spins_squared += length * length;
    balance += final_balance;
    balance_squared += final_balance * final_balance;
  }
};

// The sample mean lies within 4.5 of its standard errors of the exact expectation.
::testing::AssertionResult mean_agrees(const char* what, double expected, double sum,
                                       double sum_squared, std::uint64_t runs) {
  const double n = static_cast<double>(runs);
  const double mean = sum / n;
  const double error = std::sqrt(std::max(0.0, sum_squared / n - mean * mean) / n);
  if (std::fabs(mean - expected) <= 4.5 * error + 1e-9 * std::fabs(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << what << ": exact " << expected << ", sample mean " << mean
                                       << " (4.5 s.e. = " << 4.5 * error << ")";
}

// Every final balance the runs ended with is one the engine gives a chance, to the hundredth;
// the likely ones come up as often as it says; the mean length and balance agree.
void expect_sample_matches(const Odds& o, const Sample& sample) {
  std::map<double, double> exact_balances(o.distribution.begin(), o.distribution.end());
  for (const auto& [balance, count] : sample.balances) {
    EXPECT_TRUE(exact_balances.count(balance)) << "final balance " << balance << " came up "
                                               << count << " times; the engine never gives it";
  }
  for (const auto& [balance, p] : o.distribution) {
    if (p < 0.01) continue;
    const auto it = sample.balances.find(balance);
    const std::string what = "final balance " + std::to_string(balance);
    EXPECT_TRUE(agrees(what.c_str(), p, it == sample.balances.end() ? 0 : it->second, sample.runs));
  }
  EXPECT_TRUE(
      mean_agrees("spins", o.expected_spins, sample.spins, sample.spins_squared, sample.runs));
  EXPECT_TRUE(mean_agrees("final balance", o.expected_final_balance, sample.balance,
                          sample.balance_squared, sample.runs));
}

template <class Draw>
Sample sample_live(const LiveGame& game, Draw&& draw) {
  Sample sample;
  for (std::uint64_t i = 0; i < kRuns; ++i) {
    const auto run = halvorn::odds::play_live(game, draw, 1'000'000);
    sample.add(static_cast<std::size_t>(run.end), run.balance, static_cast<double>(run.spins));
  }
  return sample;
}

TEST(ExactOdds, SimulatorGameAgreesWithTheSimulator) {
  for (const auto& c : kSimulatorCases) {
    SCOPED_TRACE(c.name);
    const Odds o = exact(c.game);
    EXPECT_NEAR(o.of(Outcome::kWon) + o.of(Outcome::kLost), 1.0, 1e-12);
    const auto plan = halvorn::simulator::Plan::make(
        {c.game.base_unit, c.game.initial_balance, c.game.goal, c.game.max_loss});
    ASSERT_TRUE(plan.has_value());
    Xoshiro256 random(7);
    std::uint64_t draws = 0;
    auto counting = [&] {
      ++draws;
      return random();
    };
    Sample sample;
    for (std::uint64_t i = 0; i < kRuns; ++i) {
      draws = 0;
      const auto run = plan->run(counting);
      sample.add(run.reached ? 0 : 1, run.balance, static_cast<double>(draws));
    }
    EXPECT_TRUE(agrees("yes", o.of(Outcome::kWon), sample.outcomes[0], kRuns));
    expect_sample_matches(o, sample);
  }
}

TEST(ExactOdds, LiveGameAgreesWithADirectSimulation) {
  for (const auto& c : kLiveCases) {
    SCOPED_TRACE(c.name);
    const Odds o = exact(c.game);
    EXPECT_NEAR(o.of(Outcome::kWon) + o.of(Outcome::kLost) + o.of(Outcome::kTableLimit) +
                    o.of(Outcome::kTied) + o.p_overflow,
                1.0, 1e-12);
    Xoshiro256 random(11);
    const Sample sample = sample_live(c.game, random);
    const auto& n = sample.outcomes;
    EXPECT_TRUE(agrees("Won", o.of(Outcome::kWon), n[0], kRuns));
    EXPECT_TRUE(agrees("Lost", o.of(Outcome::kLost), n[1], kRuns));
    EXPECT_TRUE(agrees("Table Limit", o.of(Outcome::kTableLimit), n[2], kRuns));
    EXPECT_TRUE(agrees("Tied", o.of(Outcome::kTied), n[3], kRuns));
    EXPECT_EQ(n[4] + n[5], 0u);  // no overflow, nothing unfinished
    expect_sample_matches(o, sample);
  }
  // The table-limit case must really exercise that outcome.
  EXPECT_GT(exact(kLiveCases[3].game).of(Outcome::kTableLimit), 0.05);
}

TEST(ExactOdds, TheAgreementCheckCatchesAPlantedFault) {
  // A model that loses on two of its 18 numbers: the win chance per round drops to 16/37, a
  // fault the check must see in the fewest runs a test build samples.
  const LiveGame& game = kLiveCases[0].game;
  Xoshiro256 random(13);
  auto faulty = [&] {
    const int n = random();
    return n == 17 || n == 18 ? 0 : n;
  };
  const Sample sample = sample_live(game, faulty);
  EXPECT_FALSE(agrees("Won", exact(game).of(Outcome::kWon), sample.outcomes[0], kRuns));
}

TEST(ExactOdds, MartingaleCoveringNLossesWinsWithOneMinusTheChanceOfNLosses) {
  struct Case {
    double base_unit;
    int n;
  };
  for (const Case c :
       {Case{1, 1}, Case{1, 3}, Case{1, 8}, Case{0.25, 2}, Case{0.25, 6}, Case{0.25, 12},
        // A loss line this deep holds the final balances sparsely.
        Case{1, 24}}) {
    SCOPED_TRACE(std::to_string(c.base_unit) + " x " + std::to_string(c.n));
    const double stake = 18 * c.base_unit;
    const double bankroll = stake * (std::ldexp(1.0, c.n) - 1);  // the first n stakes together
    // Under FTW every round bets 18 numbers once a group has been seen, with the money of the
    // 18-number game; the closed forms are that game's.
    const Odds o = exact(LiveGame{Progression::kMartingale, c.base_unit, 20000, stake, bankroll,
                                  std::nullopt, Rule::kFollowWinner});
    EXPECT_NEAR(o.of(Outcome::kWon), 1 - std::pow(19.0 / 37.0, c.n), 1e-12);
    EXPECT_NEAR(o.of(Outcome::kLost), std::pow(19.0 / 37.0, c.n), 1e-12);
    // One hundredth short, the n-th stake can no longer be paid: the loss line is exact.
    const Odds short_by_a_cent =
        exact(LiveGame{Progression::kMartingale, c.base_unit, 20000, stake, bankroll - 0.01,
                       std::nullopt, Rule::kFollowWinner});
    EXPECT_NEAR(short_by_a_cent.of(Outcome::kWon), 1 - std::pow(19.0 / 37.0, c.n - 1), 1e-12);
  }
  // With tenths the double sums move the thresholds: start + goal = 157.6 as a double lies
  // above the balance 157.6 a single win reaches, so the goal needs a second win.
  const Odds tenths = exact(
      LiveGame{Progression::kMartingale, 0.1, 155.8, 1.8, 55.8, std::nullopt, Rule::kFollowWinner});
  EXPECT_NEAR(tenths.of(Outcome::kWon), 0.92986, 5e-6);
  EXPECT_GT(std::fabs(tenths.of(Outcome::kWon) - (1 - std::pow(19.0 / 37.0, 5))), 0.03);
}

// E[final] - start = q * 36 * E[sum of W] - E[staked], W the stake per number of each round.
void expect_house_edge(const Odds& o, double start, double q, bool even_split) {
  const double gain = o.expected_final_balance - start;
  const double identity = q * 36 * o.expected_per_number - o.expected_staked;
  EXPECT_NEAR(gain, identity, 1e-9 * std::max(1.0, std::fabs(o.expected_staked)));
  if (even_split) {
    EXPECT_NEAR(gain, -o.expected_staked / 37, 1e-9 * std::max(1.0, o.expected_staked));
  }
}

TEST(ExactOdds, HouseEdgeIdentityHoldsOnEveryRow) {
  auto whole_hundredths = [](double base_unit) {
    return std::fabs(base_unit * 100 - std::round(base_unit * 100)) < 1e-9;
  };
  for (const auto& c : kSimulatorCases) {
    SCOPED_TRACE(c.name);
    expect_house_edge(exact(c.game), halvorn::round2(c.game.initial_balance),
                      halvorn::odds::kSimulatorWin,
                      whole_hundredths(c.game.base_unit) && c.game.base_unit >= 0.01);
  }
  for (const auto& c : kLiveCases) {
    SCOPED_TRACE(c.name);
    expect_house_edge(exact(c.game), halvorn::round2(c.game.initial_balance),
                      halvorn::odds::kLiveWin,
                      whole_hundredths(c.game.base_unit) && c.game.base_unit >= 0.01);
  }
  // With 0.125 the rounding of W makes the difference: the game is not -staked / 37.
  const Odds odd = exact(kSimulatorCases[3].game);
  EXPECT_GT(std::fabs(odd.expected_final_balance - 100 + odd.expected_staked / 37), 1e-6);
}

// The expected number of rounds until n losses come in a row, each lost with probability r.
double rounds_until_streak(double r, int n) {
  return (1 - std::pow(r, n)) / ((1 - r) * std::pow(r, n));
}

TEST(ExactOdds, EdgeCases) {
  struct Case {
    const char* name;
    LiveGame game;
    double won, lost, table_limit, tied, overflow;
  };
  const Case cases[] = {
      {"goal 0", {Progression::kFibonacci, 1, 100, 0, 50, std::nullopt}, 1, 0, 0, 0, 0},
      {"goal below 0", {Progression::kMartingale, 1, 100, -5, 50, std::nullopt}, 1, 0, 0, 0, 0},
      {"max_loss below the first stake",
       {Progression::kMartingale, 1, 100, 20, 17, std::nullopt},
       0,
       0,
       0,
       1,
       0},
      {"table limit below the first stake",
       {Progression::kMartingale, 1, 100, 20, 100, 2.99},
       0,
       0,
       1,
       0,
       0},
      // One round only: a win lands exactly on the goal, a loss leaves too little for 36.
      {"goal reached exactly",
       {Progression::kMartingale, 1, 100, 18, 18, std::nullopt, Rule::kFollowWinner},
       18.0 / 37,
       19.0 / 37,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Odds o = exact(c.game);
    EXPECT_NEAR(o.of(Outcome::kWon), c.won, 1e-15);
    EXPECT_NEAR(o.of(Outcome::kLost), c.lost, 1e-15);
    EXPECT_NEAR(o.of(Outcome::kTableLimit), c.table_limit, 1e-15);
    EXPECT_NEAR(o.of(Outcome::kTied), c.tied, 1e-15);
    EXPECT_NEAR(o.p_overflow, c.overflow, 1e-15);
  }
  const Odds exactly = exact(cases[4].game);
  ASSERT_EQ(exactly.distribution.size(), 2u);
  EXPECT_EQ(exactly.distribution[0].first, 82);
  EXPECT_EQ(exactly.distribution[1].first, 118);
  // Under "Go against" a scan that saw two groups bets 24 numbers, 24 on the table, which the
  // loss line refuses after the scan: the run ends where it started, Tied.
  const Odds against =
      exact(LiveGame{Progression::kMartingale, 1, 100, 18, 18, std::nullopt, Rule::kGoAgainst});
  EXPECT_GT(against.of(Outcome::kTied), 1e-6);
  EXPECT_NEAR(against.of(Outcome::kWon) + against.of(Outcome::kTied) + against.of(Outcome::kLost),
              1, 1e-12);

  // Base unit 0: nothing ever lies on the table, so a spin moves nothing and steps nothing and
  // the run never ends; the engine refuses such a game rather than give it an outcome.
  EXPECT_THROW(exact(LiveGame{Progression::kMartingale, 0, 100, 5, 50, std::nullopt}),
               std::invalid_argument);
  EXPECT_THROW(exact(LiveGame{Progression::kFibonacci, 0.004, 100, 5, 50, std::nullopt,
                              Rule::kFollowWinner}),
               std::invalid_argument);

  // The simulator's game: no spin for goal <= 0 or a loss limit below the first stake; with
  // base unit 0 the run ends after 44 losses in a row.
  EXPECT_EQ(exact(SimulatorGame{1, 100, 0, 50}).of(Outcome::kWon), 1);
  EXPECT_EQ(exact(SimulatorGame{1, 100, 0, 50}).expected_spins, 0);
  EXPECT_EQ(exact(SimulatorGame{1, 100, 20, 5}).of(Outcome::kLost), 1);
  const Odds sim_still = exact(SimulatorGame{0, 100, 20, 50});
  EXPECT_NEAR(sim_still.of(Outcome::kLost), 1, 1e-12);
  EXPECT_NEAR(sim_still.expected_spins / rounds_until_streak(31.0 / 37, 44), 1, 1e-9);
}

TEST(ExactOdds, RefusesBadInputWithAClearError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(exact(SimulatorGame{nan, 100, 10, 10}), std::invalid_argument);
  EXPECT_THROW(exact(SimulatorGame{1, inf, 10, 10}), std::invalid_argument);
  EXPECT_THROW(exact(LiveGame{Progression::kMartingale, 1, 100, 10, nan, std::nullopt}),
               std::invalid_argument);
  EXPECT_THROW(exact(LiveGame{Progression::kMartingale, 1, 100, 10, 10, inf}),
               std::invalid_argument);
  EXPECT_THROW(exact(LiveGame{Progression::kMartingale, -1, 100, 10, 10, std::nullopt}),
               std::invalid_argument);
  EXPECT_THROW(exact(SimulatorGame{1, 1e12, 10, 10}), std::invalid_argument);
  // Far too many base balances below the goal: refused before anything that size is allocated,
  // with the estimate in the message.
  for (const auto& attempt : {+[] {
                                exact(LiveGame{Progression::kMartingale, 0.01, 0, 1e7, 10, {}});
                              },
                              +[] {
                                exact(SimulatorGame{0.01, 0, 1e7, 10});
                              }}) {
    try {
      attempt();
      ADD_FAILURE() << "not refused";
    } catch (const halvorn::odds::TooLarge& e) {
      EXPECT_NE(std::string(e.what()).find("about"), std::string::npos) << e.what();
    }
  }
}

// The rounds before a third group are bounded by the caller's budget when one is given: the
// Martingale at the page's defaults takes some 60 of their states, so a budget of 30 refuses
// it, naming the budget, and a budget above its states solves it exactly as exact(game).
TEST(ExactOdds, TheRoundsBeforeAThirdGroupKeepToTheCallersBudget) {
  const LiveGame game{Progression::kMartingale, 0.1, 100, 5, 50, 500};
  try {
    exact(game, 30);
    ADD_FAILURE() << "not refused";
  } catch (const halvorn::odds::TooLarge& e) {
    EXPECT_NE(std::string(e.what()).find("more than 30 states"), std::string::npos) << e.what();
  }
  const auto whole = exact(game);
  const auto budgeted = exact(game, 1000);
  EXPECT_EQ(budgeted.distribution, whole.distribution);
  EXPECT_EQ(budgeted.of(halvorn::live::Outcome::kWon), whole.of(halvorn::live::Outcome::kWon));
  EXPECT_EQ(budgeted.expected_spins, whole.expected_spins);
}

// The chance that the opening scan's 13 readings hold fewer than three groups: reading by
// reading, with k groups seen, the next is one of them or 0 with chance (1 + 6k) / 37.
double chance_of_a_short_scan() {
  std::array<double, 3> seen = {1, 0, 0};
  for (int reading = 0; reading < 13; ++reading) {
    std::array<double, 3> next{};
    for (int k = 0; k < 3; ++k) {
      next[static_cast<std::size_t>(k)] += seen[static_cast<std::size_t>(k)] * (1 + 6.0 * k) / 37;
      if (k < 2) {
        next[static_cast<std::size_t>(k) + 1] +=
            seen[static_cast<std::size_t>(k)] * 6.0 * (6 - k) / 37;
      }
    }
    seen = next;
  }
  return seen[0] + seen[1] + seen[2];
}

// The runs whose scan finds three groups play the same in the whole game and in the game with
// the opening left out, so no chance of the two differs by more than the chance of a short scan
// (some 1.9e-5), nor does the mean final balance by more than that chance times the widest
// spread of the final balances. The large games of the engine's table, whose rounds before a
// third group once took millions of states, under both rules; the two do differ, so the whole
// game does follow those rounds.
TEST(ExactOdds, TheRoundsBeforeAThirdGroupMoveEachChanceByLessThanAShortScan) {
  const double short_scan = chance_of_a_short_scan();
  EXPECT_NEAR(short_scan, 1.864e-5, 1e-8);
  const LiveGame games[] = {
      {Progression::kMartingale, 0.01, 10000, 500, 5000, 500, Rule::kGoAgainst},
      {Progression::kMartingale, 0.01, 10000, 500, 5000, 500, Rule::kFollowWinner},
      {Progression::kMartingale, 0.01, 1000, 50, 500, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.1, 12500, 625, 6250, 500, Rule::kGoAgainst},
      {Progression::kFibonacci, 0.1, 1000, 50, 500, 500, Rule::kGoAgainst},
  };
  for (const LiveGame& game : games) {
    SCOPED_TRACE(std::string(halvorn::inputs::text(game.progression)) + ", " +
                 halvorn::inputs::text(game.rule) + ", base unit " +
                 std::to_string(game.base_unit) + ", balance " +
                 std::to_string(game.initial_balance));
    const Odds whole = exact(game);
    const Odds left_out = halvorn::odds::detail::without_opening(game);
    double most = 0;
    for (std::size_t k = 0; k < whole.p.size(); ++k) {
      EXPECT_LE(std::fabs(whole.p[k] - left_out.p[k]), short_scan) << "outcome " << k;
      most = std::max(most, std::fabs(whole.p[k] - left_out.p[k]));
    }
    EXPECT_LE(std::fabs(whole.p_overflow - left_out.p_overflow), short_scan);
    EXPECT_GT(most, 0);
    const double spread = whole.distribution.back().first - whole.distribution.front().first;
    EXPECT_LE(std::fabs(whole.expected_final_balance - left_out.expected_final_balance),
              short_scan * spread);
  }
}

// A game whose states pile up within one sweep, where the estimate before it cannot see them: a
// deep loss line puts some 10^8 states on a single step of the Fibonacci. It is refused with
// TooLarge while the process stays within 3 GiB of address space; anything else (running out
// of memory included) fails. The lists' bound is checked before a list grows, so the room that
// would pass it is never taken: at the bound the lists hold 1 GiB, and the refusal comes within
// 1.45 GiB too (taking the room first and checking after needs some 1.6 GiB).
TEST(ExactOdds, GamesTooLargeToHoldAreRefusedWithinBoundedMemory) {
#if defined(_WIN32) || defined(HALVORN_SANITIZE)
  GTEST_SKIP() << "needs fork and an address-space limit, which the sanitizers' shadow memory "
                  "does not leave room for";
#else
  enum Exit { kRefused = 0, kOutOfMemory = 1, kOtherError = 2, kFinished = 3 };
  const struct {
    const char* name;
    LiveGame game;
    rlim_t address_space;
  } cases[] = {
      {"states held on one step",
       {Progression::kFibonacci, 0.01, 1e8, 0.01, 1e8, std::nullopt},
       3ull << 30},
      {"the room past the bound is not taken",
       {Progression::kFibonacci, 0.01, 1e8, 0.01, 1e8, std::nullopt},
       1450ull << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const rlimit limit{c.address_space, c.address_space};
      setrlimit(RLIMIT_AS, &limit);
      int code = kFinished;
      try {
        exact(c.game);
      } catch (const halvorn::odds::TooLarge&) {
        code = kRefused;
      } catch (const std::bad_alloc&) {
        code = kOutOfMemory;
      } catch (...) {
        code = kOtherError;
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kRefused) << "0 refused, 1 out of memory, 2 other, 3 finished";
  }
#endif
}

TEST(WilsonInterval, KnownValuesAndBounds) {
  const auto half = halvorn::odds::wilson_interval(50, 100);
  EXPECT_NEAR(half.low, 0.4038, 1e-4);
  EXPECT_NEAR(half.high, 0.5962, 1e-4);
  const auto none = halvorn::odds::wilson_interval(0, 10);
  EXPECT_EQ(none.low, 0);
  EXPECT_NEAR(none.high, 0.2775, 1e-4);
  // No success and every success bound the interval by exactly 0 and 1, for any count of runs:
  // the formula's two terms cancel only up to rounding there (1 - 1e-16 at 10 of 10).
  for (const std::uint64_t runs : {1u, 3u, 7u, 10u, 13u, 1000u, 40000u}) {
    EXPECT_EQ(halvorn::odds::wilson_interval(0, runs).low, 0.0) << "0 of " << runs;
    EXPECT_EQ(halvorn::odds::wilson_interval(runs, runs).high, 1.0) << runs << " of " << runs;
    EXPECT_LT(halvorn::odds::wilson_interval(runs, runs).low, 1.0) << runs << " of " << runs;
  }
}

}  // namespace
