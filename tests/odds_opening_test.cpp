// The exact engine against a plain forward propagation of the live game over full states:
// the opening scan's 13 readings one pocket number at a time, the readings' groups in the order
// a rebuild finds them, the choice by the Parts' fill-up and rule, the layout on the table per
// pocket number, and the tests with the table stake. Small games, where the propagation ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/live_model.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"
#include "analysis/odds/table_booking.h"
#include "strategy/live/booking.h"
#include "strategy/live/run_state.h"
#include "strategy/money.h"
#include "strategy/progression.h"
#include "strategy/random.h"

using halvorn::Progression;
using halvorn::Rule;

namespace {

using halvorn::round2;
using halvorn::live::Outcome;
using halvorn::odds::LiveGame;

// The brute force finds groups by going through the runner's table, as the live run's
// rebuild does.
int group_of(int n) {
  const auto& groups = halvorn::live::kGroupTable;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const int m : groups[g]) {
      if (m == n) return static_cast<int>(g);
    }
  }
  return -1;
}

long long cents(double x) { return std::llround(round2(x) * 100); }

struct Brute {
  double won = 0, lost = 0, table_limit = 0, tied = 0, overflow = 0, capped = 0;
  double spins = 0, staked = 0;
  long long largest = 0;
  std::map<long long, double> finals;
  double left = 0;  // mass still playing when the propagation stopped
};

struct State {
  long long balance, last;
  long long counter;
  bool just_start, can_scan;
  std::vector<int> order;         // groups of the readings, newest first, each once
  std::vector<int> numbers;       // winning_numbers
  std::array<long long, 37> lay;  // the last spun layout, cents per pocket number

  auto key() const {
    return std::tie(balance, last, counter, just_start, can_scan, order, numbers, lay);
  }
  bool operator<(const State& o) const { return key() < o.key(); }
};

// The choice from groups found in order, the scan having read all 13 results (j = 13).
std::vector<int> choose(const std::vector<int>& found_in_order, bool go_against) {
  // numbers: the first three groups found, then the fill-up; all_numbers: the groups not found.
  std::array<bool, 6> in_numbers{};
  std::size_t found = 0;
  for (; found < found_in_order.size() && found < 3; ++found) {
    in_numbers[static_cast<std::size_t>(found_in_order[found])] = true;
  }
  std::array<bool, 6> in_all{};
  int first = -1, last = -1;
  for (int g = 0; g < 6; ++g) {
    if (in_numbers[static_cast<std::size_t>(g)]) continue;
    in_all[static_cast<std::size_t>(g)] = true;
    if (first < 0) first = g;
    last = g;
  }
  if (found == 1) {
    in_numbers[static_cast<std::size_t>(first)] = true;
    in_numbers[static_cast<std::size_t>(last)] = true;
  } else if (found == 2) {
    in_numbers[static_cast<std::size_t>(first)] = true;
  }
  std::vector<int> out;
  for (int g = 0; g < 6; ++g) {
    if (!(go_against ? in_all : in_numbers)[static_cast<std::size_t>(g)]) continue;
    for (const int n : halvorn::live::kGroupTable[static_cast<std::size_t>(g)]) out.push_back(n);
  }
  return out;
}

void read(State& s, int number) {
  const int g = group_of(number);
  if (g < 0) return;
  s.order.erase(std::remove(s.order.begin(), s.order.end(), g), s.order.end());
  s.order.push_back(g);  // to the front
  std::rotate(s.order.begin(), s.order.end() - 1, s.order.end());
  // Only the first three ever make a choice: a group further back comes forward only when it
  // is read again, which puts it first.
  if (s.order.size() > 3) s.order.resize(3);
}

Brute propagate(const LiveGame& game, std::optional<long long> cap = std::nullopt) {
  namespace booking = halvorn::live::booking;
  const auto rule = halvorn::rule_of(game.progression);
  const double ib = round2(game.initial_balance), goal = round2(game.goal);
  const double ml = round2(game.max_loss);
  const bool ga = game.rule == Rule::kGoAgainst;
  Brute out;
  auto money = [](long long c) { return static_cast<double>(c) / 100; };
  auto end = [&](long long balance, long long stake, double mass) {
    out.finals[balance] += mass;
    const double b = money(balance), t = money(stake);
    if (b >= ib + goal) {
      out.won += mass;
    } else if (b < (ib - ml) + t && b != ib) {
      out.lost += mass;
    } else if (game.table_limit && round2(t / 6) > *game.table_limit) {
      out.table_limit += mass;
    } else {
      out.tied += mass;
    }
  };
  auto pass = [&](long long balance, long long stake, bool with_goal) {
    const double b = money(balance), t = money(stake);
    return b >= (ib - ml) + t && (!with_goal || b < ib + goal) &&
           (!game.table_limit || round2(t / 6) <= *game.table_limit);
  };
  auto bet_amount = [&](long long counter) {
    return counter == 1 ? round2(18 * game.base_unit)
                        : round2(booking::eighteen_times(*rule(counter)) * game.base_unit);
  };

  // The opening scan, reading by reading: (groups found in order, stopped) -> mass.
  std::map<std::pair<std::vector<int>, bool>, double> scan = {{{{}, false}, 1.0}};
  for (int j = 1; j <= 13; ++j) {
    std::map<std::pair<std::vector<int>, bool>, double> next;
    for (const auto& [key, mass] : scan) {
      if (key.second) {
        next[key] += mass;
        continue;
      }
      for (int n = 0; n <= 36; ++n) {
        auto found = key.first;
        const int g = group_of(n);
        if (g >= 0 && std::find(found.begin(), found.end(), g) == found.end()) {
          found.push_back(g);  // to the front
          std::rotate(found.begin(), found.end() - 1, found.end());
        }
        next[{found, found.size() == 3}] += mass / 37;
      }
    }
    scan = next;
  }
  const long long start = cents(ib);
  const long long first_top = 18 * cents(bet_amount(1) / 18);
  std::map<State, double> frontier;
  if (!pass(start, first_top, true)) {
    end(start, first_top, 1.0);
    return out;
  }
  // The first round after its scan: the choice, then the test with the real stake.
  auto placed = [&](const State& s, const std::vector<int>& numbers) {
    std::array<long long, 37> lay{};
    const bool fresh = game.progression == Progression::kFibonacci || s.counter == 1;
    for (int n = 0; n <= 36; ++n) {
      const bool chosen = std::find(numbers.begin(), numbers.end(), n) != numbers.end();
      if (fresh) {
        lay[static_cast<std::size_t>(n)] = chosen ? cents(bet_amount(s.counter) / 18) : 0;
      } else {
        lay[static_cast<std::size_t>(n)] = 2 * s.lay[static_cast<std::size_t>(n)];
        if (game.progression == Progression::kMartingalePlus && chosen) {
          lay[static_cast<std::size_t>(n)] += cents(game.base_unit);
        }
      }
    }
    return lay;
  };
  for (const auto& [key, mass] : scan) {
    // A later round scans again only while nothing was ever put down (no group seen under
    // FTW); its readings then hold at most one group, so reading them again changes no order.
    frontier[State{start, start, 1, !key.second, true, key.first, {}, {}}] += mass;
  }
  bool first_round = true;
  for (int round = 0; round < 400 && !frontier.empty(); ++round) {
    std::map<State, double> next;
    for (const auto& [state, mass] : frontier) {
      State s = state;
      long long stake = 0;
      std::array<long long, 37> lay{};
      if (s.can_scan) {
        const long long top = 18 * cents(bet_amount(s.counter) / 18);
        if (!first_round && !pass(s.balance, top, true)) {
          end(s.balance, top, mass);
          continue;
        }
        if (!s.just_start) {
          s.numbers = choose(s.order, ga);  // the scan found three groups
        } else {
          s.numbers = choose(s.order, ga);
          if (s.order.size() >= 3) s.just_start = false;
        }
        lay = placed(s, s.numbers);
        for (const long long a : lay) stake += a;
        if (!pass(s.balance, stake, false)) {
          end(s.balance, stake, mass);
          continue;
        }
      } else {
        if (s.just_start) {
          s.numbers = choose(s.order, ga);
          if (s.order.size() >= 3) s.just_start = false;
        }
        lay = placed(s, s.numbers);
        for (const long long a : lay) stake += a;
        if (!pass(s.balance, stake, true)) {
          end(s.balance, stake, mass);
          continue;
        }
      }
      if (cap && stake >= *cap) {
        out.capped += mass;
        out.finals[s.balance] += mass;
        continue;
      }
      out.spins += mass;
      out.staked += mass * money(stake);
      out.largest = std::max(out.largest, stake);
      for (int n = 0; n <= 36; ++n) {
        State t = s;
        read(t, n);
        const double p = mass / 37;
        if (stake == 0) {
          next[t] += p;  // nothing on the table: nothing moves
          continue;
        }
        t.can_scan = false;
        t.lay = lay;
        const long long pays = lay[static_cast<std::size_t>(n)];
        t.balance = s.balance - stake + 36 * pays;
        if (pays > 0) {
          if (t.balance >= s.last) {
            t.last = t.balance;
            t.counter = 1;
            t.just_start = true;
          }
        } else {
          ++t.counter;
          try {
            (void)rule(t.counter);
          } catch (const std::overflow_error&) {
            out.overflow += p;
            out.finals[t.balance] += p;
            continue;
          }
        }
        if (t.just_start) t.numbers.clear();  // rebuilt before it is read
        next[t] += p;
      }
    }
    frontier.swap(next);
    first_round = false;
  }
  for (const auto& [state, mass] : frontier) out.left += mass;
  return out;
}

struct Case {
  const char* name;
  LiveGame game;
};

// Small games: a few rounds each, both rules, the three progressions, three-decimal base units,
// a table limit that stops a step.
std::vector<Case> cases() {
  const std::optional<double> none;
  return {
      {"0.125", {Progression::kMartingale, 0.125, 20, 2, 16, none, Rule::kGoAgainst}},
      {"0.125", {Progression::kMartingale, 0.125, 20, 2, 16, none, Rule::kFollowWinner}},
      {"0.015", {Progression::kMartingalePlus, 0.015, 5, 0.3, 1, none, Rule::kGoAgainst}},
      {"0.015", {Progression::kMartingalePlus, 0.015, 5, 0.3, 1, none, Rule::kFollowWinner}},
      {"0.125", {Progression::kFibonacci, 0.125, 10, 1, 6, none, Rule::kGoAgainst}},
      {"0.015", {Progression::kFibonacci, 0.015, 5, 0.3, 1, none, Rule::kFollowWinner}},
      {"0.105, a limit that stops the second step",
       {Progression::kMartingale, 0.105, 20, 2, 18, 0.5, Rule::kGoAgainst}},
      {"0.125, a limit that stops the second step",
       {Progression::kMartingalePlus, 0.125, 20, 2, 18, 0.5, Rule::kFollowWinner}},
  };
}

std::string describe(const LiveGame& g) {
  return std::string(halvorn::inputs::text(g.progression)) + ", " + halvorn::inputs::text(g.rule) +
         ", base unit " + std::to_string(g.base_unit);
}

// Every figure of the engine against the propagation's.
void expect_agrees_with_propagation(const LiveGame& game) {
  const Brute brute = propagate(game);
  ASSERT_LT(brute.left, 1e-13);
  const auto o = halvorn::odds::exact(game);
  EXPECT_NEAR(o.of(Outcome::kWon), brute.won, 1e-12);
  EXPECT_NEAR(o.of(Outcome::kLost), brute.lost, 1e-12);
  EXPECT_NEAR(o.of(Outcome::kTableLimit), brute.table_limit, 1e-12);
  EXPECT_NEAR(o.of(Outcome::kTied), brute.tied, 1e-12);
  EXPECT_NEAR(o.p_overflow, brute.overflow, 1e-12);
  EXPECT_NEAR(o.expected_spins, brute.spins, 1e-10);
  EXPECT_NEAR(o.expected_staked, brute.staked, 1e-10);
  std::map<long long, double> finals;
  for (const auto& [balance, p] : o.distribution) finals[cents(balance)] += p;
  for (const auto& [balance, p] : brute.finals) {
    EXPECT_NEAR(finals[balance], p, 1e-12) << "final balance " << balance;
  }
  for (const auto& [balance, p] : finals) {
    EXPECT_TRUE(p == 0 || brute.finals.count(balance)) << "final balance " << balance;
  }
  // The largest stake placed is the same, and so is the chance of placing it.
  EXPECT_EQ(cents(o.largest_stake), brute.largest);
  const auto f = halvorn::odds::figures(game, o);
  EXPECT_EQ(cents(f.max_stake), brute.largest);
  const Brute capped = propagate(game, brute.largest);
  EXPECT_NEAR(f.p_max_stake, capped.capped, 1e-12);
  EXPECT_GT(f.p_max_stake, 0);
}

TEST(OpeningOdds, TheEngineAgreesWithAForwardPropagationOverFullStates) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + ": " + describe(c.game));
    expect_agrees_with_propagation(c.game);
  }
}

// Martingale Plus under FTW after a scan that found one or two groups: the choice is rebuilt
// at each round until a third group is seen, and the top-up goes where the rebuild puts it, so
// the layouts come in many shapes. A loss line deep enough for several rebuilds within one
// streak; the engine follows these rounds per class of layouts that play alike, and a class
// drawn too wide (the groups' table order ignored, say) moves P(Won) here by some 4e-12.
TEST(OpeningOdds, TheTopUpFollowsEachRebuildUnderFtw) {
  expect_agrees_with_propagation(
      {Progression::kMartingalePlus, 0.05, 10, 1, 8, std::nullopt, Rule::kFollowWinner});
}

// Every stake a run may place, not only the largest: the engine takes the chance of a stake from
// the steps below it, followed once for the bases far enough above the loss line and swept for
// the others, so each cap meets both at some bases.
TEST(OpeningOdds, TheChanceOfPlacingEachStakeAgreesWithAForwardPropagation) {
  struct Asked {
    Case c;
    std::vector<long long> stakes;  // cents; none: from a cent to the largest, doubling
  };
  std::vector<Asked> all;
  for (const Case& c : cases()) all.push_back({c, {}});
  // A loss line deep enough that most bases play the steps below a stake of 4.32 at every state,
  // and an entry into that step may place it (4.31 or more: 4.32).
  all.push_back({{"0.125, a deep loss line",
                  {Progression::kFibonacci, 0.125, 13, 0.5, 9, std::nullopt, Rule::kGoAgainst}},
                 {431}});
  for (Asked& a : all) {
    SCOPED_TRACE(std::string(a.c.name) + ": " + describe(a.c.game));
    if (a.stakes.empty()) {
      const long long largest = propagate(a.c.game).largest;
      for (long long stake = 1; stake <= largest; stake = stake * 2 + 1) a.stakes.push_back(stake);
    }
    for (const long long stake : a.stakes) {
      const Brute capped = propagate(a.c.game, stake);
      const double chance =
          halvorn::odds::chance_of_placing(a.c.game, static_cast<double>(stake) / 100);
      EXPECT_NEAR(chance, capped.capped, 1e-12) << "stake " << stake;
    }
    EXPECT_FALSE(a.stakes.empty());
  }
}

// The cases must reach what they are there for: rounds of more than 18 numbers whose stakes
// the 18-number game never places, and the table limit.
TEST(OpeningOdds, TheCasesReachTheOpeningRounds) {
  const Brute against = propagate(cases()[0].game);
  const Brute winner = propagate(cases()[1].game);
  EXPECT_GT(std::fabs(against.won - winner.won), 1e-9);  // 24, 30 or 36 numbers matter
  EXPECT_GT(propagate(cases()[6].game).table_limit, 0.01);
  EXPECT_GT(propagate(cases()[7].game).table_limit, 0.01);
}

TEST(OpeningOdds, TheGroupTableIsTheRunnersTable) {
  for (int g = 0; g < 6; ++g) {
    for (const int n : halvorn::live::kGroupTable[static_cast<std::size_t>(g)]) {
      EXPECT_EQ(halvorn::odds::table::group_of(n), g) << n;
    }
  }
  EXPECT_EQ(halvorn::odds::table::group_of(0), -1);
}

// The Monte Carlo model plays the same game: its outcomes fall in the Wilson intervals of the
// exact chances, and no run places more than the largest stake.
TEST(OpeningOdds, TheMonteCarloModelAgreesAndNeverExceedsTheLargestStake) {
  constexpr std::uint64_t kRuns = 20000;
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + ": " + describe(c.game));
    const auto o = halvorn::odds::exact(c.game);
    halvorn::Xoshiro256 random(5);
    std::array<std::uint64_t, 6> counts{};
    double largest = 0;
    for (std::uint64_t i = 0; i < kRuns; ++i) {
      const auto run = halvorn::odds::play_live(c.game, random, 1'000'000);
      ++counts[static_cast<std::size_t>(run.end)];
      largest = std::max(largest, run.largest_stake);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      const auto interval = halvorn::odds::wilson_interval(counts[k], kRuns);
      // Some 3.9 standard errors: a few of the 32 chances tested would fall outside 95 %.
      const double widen = (interval.high - interval.low) * 0.5;
      EXPECT_GE(o.p[k], interval.low - widen) << "outcome " << k;
      EXPECT_LE(o.p[k], interval.high + widen) << "outcome " << k;
    }
    EXPECT_LE(largest, o.largest_stake);
  }
}

// The large games, whose rounds before a third group the engine now follows in full: the scan
// finds fewer than three groups with chance some 1.9e-5, so every chance moves by no more than
// that against the same game with every run on its base with 18 numbers from the start.
TEST(OpeningOdds, TheLargeGamesMoveByNoMoreThanTheScanLeavesShort) {
  const std::optional<double> none;
  const LiveGame games[] = {
      {Progression::kMartingale, 0.01, 10000, 500, 5000, 500, Rule::kGoAgainst},
      {Progression::kMartingale, 0.01, 1000, 50, 500, 500, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.2, 10000, 162.38, 7500, none, Rule::kGoAgainst},
      {Progression::kMartingalePlus, 0.2, 10000, 162.38, 7500, none, Rule::kFollowWinner},
      {Progression::kMartingalePlus, 0.1, 12500, 625, 6250, 500, Rule::kGoAgainst},
  };
  for (const LiveGame& game : games) {
    SCOPED_TRACE(describe(game));
    const auto whole = halvorn::odds::exact(game);
    const auto left_out = halvorn::odds::detail::without_opening(game);
    double moved = 0;
    for (std::size_t k = 0; k < whole.p.size(); ++k) {
      EXPECT_NEAR(whole.p[k], left_out.p[k], 2e-5) << "outcome " << k;
      moved = std::max(moved, std::fabs(whole.p[k] - left_out.p[k]));
    }
    EXPECT_GT(moved, 0);  // the rounds are there
    EXPECT_GT(whole.states, left_out.states);
  }
}

}  // namespace
