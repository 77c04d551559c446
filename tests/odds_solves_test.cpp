// The memo of solves: it gives what the engine gives, refusals included, whatever it held
// before; the target searches solve no game twice, through a solver that counts what it is
// asked; and the page's parts answer the same with a memo kept across them as without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/solves.h"
#include "analysis/odds/target.h"
#include "analysis/page/engine.h"

using halvorn::Progression;
using halvorn::Rule;

namespace halvorn::odds {
namespace {

// The engine behind a seam that counts each game it solves, by its setting, and refuses the
// games `refuse` names as the engine refuses one too large.
struct CountingSolver {
  std::map<std::string, int> solved, stakes;
  std::function<bool(const LiveGame&)> refuse = [](const LiveGame&) { return false; };

  static std::string name(const LiveGame& g) {
    std::ostringstream out;
    out << halvorn::inputs::text(g.progression) << " " << halvorn::inputs::text(g.rule) << " "
        << g.base_unit << " " << g.initial_balance << "/" << g.goal << "/" << g.max_loss
        << " limit " << g.table_limit.value_or(-1);
    return out.str();
  }
  Solver solver() {
    const Solver engine = engine_solver();
    return {[this, engine](const LiveGame& g, std::size_t most) {
              ++solved[name(g)];
              if (refuse(g)) throw TooLarge("refused: " + name(g));
              return engine.exact(g, most);
            },
            engine.estimated_states,
            [this, engine](const LiveGame& g, double stake) {
              ++stakes[name(g) + " at " + std::to_string(stake)];
              return engine.chance_of_stake(g, stake);
            }};
  }
};

void expect_each_once(const std::map<std::string, int>& counts) {
  for (const auto& [game, times] : counts) EXPECT_EQ(times, 1) << game;
}

// The whole table of both searches, for targets reached, not reached and at 100 %, with
// refusals that stop a search (a goal above 8, the larger loss limits; one row's first solve):
// every game is asked of the engine once, the refused ones too, and the table is the one the
// engine alone gives.
TEST(OddsSolves, ATargetSearchSolvesNoGameTwice) {
  struct Case {
    const char* name;
    double chance;
    std::function<bool(const LiveGame&)> refuse;
    bool stops;  // some search is stopped by a refusal
  };
  const auto none = [](const LiveGame&) { return false; };
  const std::vector<Case> cases = {
      {"reached", 0.5, none, false},
      {"not reached", 0.9, none, false},
      {"at 100 %", 1.0, none, false},
      {"refused above", 0.5, [](const LiveGame& g) { return g.goal > 8 || g.max_loss > 70; }, true},
      {"first solve refused", 0.5,
       [](const LiveGame& g) {
         return g.base_unit == 0.5 && g.progression == Progression::kFibonacci;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingSolver counting;
    counting.refuse = c.refuse;
    Solves solves(Solves::kMostBytes, counting.solver());
    const TargetTable t = target(100, 5, 50, {0.1, 0.5, 2}, 500, c.chance, kTargetStates, {},
                                 Rule::kGoAgainst, &solves);
    ASSERT_EQ(t.rows.size(), 9u);
    expect_each_once(counting.solved);
    expect_each_once(counting.stakes);
    EXPECT_EQ(solves.solves(), counting.solved.size());
    EXPECT_GT(counting.solved.size(), 9u);
    int stopped = 0;
    for (const TargetRow& row : t.rows) {
      EXPECT_EQ(row.error, "") << halvorn::inputs::text(row.progression);
      stopped += row.largest_goal.beyond_budget + row.smallest_max_loss.beyond_budget;
    }
    EXPECT_EQ(stopped > 0, c.stops) << stopped;
  }
}

// A memo gives the engine's own odds and refusals: a solve within one bound on the rounds
// before a third group serves a larger bound, a refusal only its own bound (its message names
// it), and what it forgets for room it solves again, the odds a caller holds staying valid.
TEST(OddsSolves, AMemoGivesWhatTheEngineGives) {
  const LiveGame game{Progression::kMartingalePlus, 0.2, 100, 50, 60, 500};
  std::string refusal;
  try {
    exact(game, 1);
  } catch (const TooLarge& e) {
    refusal = e.what();
  }
  ASSERT_NE(refusal, "") << "a bound of one state refuses the game";
  const Odds direct = exact(game);

  CountingSolver counting;
  Solves solves(Solves::kMostBytes, counting.solver());
  for (int pass = 0; pass < 2; ++pass) {
    try {
      solves.exact(game, 1);
      ADD_FAILURE() << "not refused";
    } catch (const TooLarge& e) {
      EXPECT_EQ(e.what(), refusal);
    }
  }
  EXPECT_EQ(solves.solves(), 1u);
  const auto odds = solves.exact(game, kMostOpeningStates);
  EXPECT_EQ(odds->p, direct.p);
  EXPECT_EQ(odds->distribution, direct.distribution);
  EXPECT_EQ(solves.exact(game, 2 * kMostOpeningStates), odds);  // a larger bound: kept
  EXPECT_THROW(solves.exact(game, 1), TooLarge);                // its own bound: still refused
  EXPECT_EQ(solves.solves(), 2u);
  // Odds asked for without their final balances are kept without them: asked for whole, the
  // game is solved again; the whole odds then serve both.
  LiveGame deeper = game;
  deeper.max_loss = 70;
  const auto light = solves.exact(deeper, kMostOpeningStates, Solves::Reads::kAllButFinalBalances);
  const Odds deeper_direct = exact(deeper);
  EXPECT_EQ(light->p, deeper_direct.p);
  EXPECT_EQ(light->expected_final_balance, deeper_direct.expected_final_balance);
  EXPECT_EQ(light->distribution.capacity(), 0u);  // nor their memory
  EXPECT_EQ(solves.exact(deeper, kMostOpeningStates, Solves::Reads::kAllButFinalBalances), light);
  EXPECT_EQ(solves.solves(), 3u);
  const auto whole = solves.exact(deeper);
  EXPECT_EQ(whole->distribution, deeper_direct.distribution);
  EXPECT_EQ(solves.exact(deeper, kMostOpeningStates, Solves::Reads::kAllButFinalBalances), whole);
  EXPECT_EQ(solves.solves(), 4u);
  // The amounts count to the cent, as the engine rounds them.
  LiveGame same = game;
  same.goal = 50.004;
  EXPECT_EQ(solves.exact(same), odds);
  EXPECT_EQ(solves.solves(), 4u);

  // Room for one game's odds: the next one pushes it out, and it is solved again.
  LiveGame other = game;
  other.goal = 40;
  const auto bytes = [](const Odds& o) {
    return sizeof(Odds) + o.distribution.capacity() * sizeof(o.distribution[0]);
  };
  const std::size_t one = bytes(direct), two = bytes(exact(other));
  Solves small(std::max(one, two) + std::min(one, two) / 2, counting.solver());
  const auto first = small.exact(game);
  const auto second = small.exact(other);
  EXPECT_EQ(small.exact(other), second);
  EXPECT_EQ(small.solves(), 2u);
  const auto again = small.exact(game);
  EXPECT_EQ(small.solves(), 3u);
  EXPECT_EQ(first->p, direct.p);  // still held
  EXPECT_EQ(again->p, direct.p);

  // The chance of the largest stake, where the solve did not follow it, is solved once.
  const Figures plain = figures(game, direct);
  const Figures kept = figures(game, *odds, solves);
  EXPECT_EQ(kept.p_max_stake, plain.p_max_stake);
  EXPECT_EQ(kept.max_stake, plain.max_stake);
  figures(game, *odds, solves);
  EXPECT_LE(solves.stake_solves(), 1u);
  expect_each_once(counting.stakes);
}

// Every number of two JSON texts alike to 1e-12, the rest equal.
void expect_alike(const nlohmann::json& a, const nlohmann::json& b, const std::string& at) {
  if (a.is_number() && b.is_number()) {
    EXPECT_NEAR(a.get<double>(), b.get<double>(), 1e-12) << at;
    return;
  }
  ASSERT_EQ(a.type(), b.type()) << at;
  if (a.is_object()) {
    ASSERT_EQ(a.size(), b.size()) << at;
    for (const auto& [key, value] : a.items()) {
      ASSERT_TRUE(b.contains(key)) << at << "." << key;
      expect_alike(value, b[key], at + "." + key);
    }
  } else if (a.is_array()) {
    ASSERT_EQ(a.size(), b.size()) << at;
    for (std::size_t i = 0; i < a.size(); ++i)
      expect_alike(a[i], b[i], at + "[" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(a, b) << at;
  }
}

// The page's parts with one memo kept across them, in an order where each finds games the
// others solved (the comparison's rows are the target rows' first solves, the grid's cells at
// the player's goal the comparison's), and across two requests that share most of their games,
// answer what each part answers with a memo of its own; asked again, they solve nothing more.
TEST(OddsSolves, ThePagesPartsAnswerTheSameWithAMemoKeptAcrossThem) {
  nlohmann::json request = {{"balance", "100"},
                            {"goal", "5"},
                            {"max-loss", "50"},
                            {"base-unit", "0.1"},
                            {"progression", "Martingale Plus"},
                            {"rule", "Go against"},
                            {"table-limit", "500"},
                            {"base-units", "0.1, 0.5, 2"},
                            {"series", "3"},
                            {"seconds-per-round", "30"},
                            {"target-chance", "80"}};
  const char* parts[] = {"compare", "target", "heatmap", "progressions", "odds", "series"};
  Solves kept;
  for (const char* chance : {"80", "60"}) {
    request["target-chance"] = chance;
    for (const char* rule : {"Go against", "FTW"}) {
      request["rule"] = rule;
      for (const char* part : parts) {
        SCOPED_TRACE(std::string(part) + " " + rule + " at " + chance + " %");
        const auto alone = nlohmann::json::parse(page::answer(request.dump(), part));
        const auto with_memo = nlohmann::json::parse(page::answer(request.dump(), part, {}, &kept));
        ASSERT_TRUE(alone["error"].is_null()) << alone["error"];
        expect_alike(with_memo, alone, part);
      }
    }
  }
  const std::uint64_t solves = kept.solves();
  for (const char* part : parts) page::answer(request.dump(), part, {}, &kept);
  EXPECT_EQ(kept.solves(), solves);
}

}  // namespace
}  // namespace halvorn::odds
