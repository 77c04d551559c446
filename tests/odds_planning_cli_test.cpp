// rotamor-sim target and the ladder end to end: each answer of target is checked through
// `odds --live --json` (P(Won) reaches the target there and not one cent further), rows that
// cannot reach the target say so, and each rung of the ladder's chance agrees with the share of
// a study's runs whose largest stake reached it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_files.h"

namespace {

using nlohmann::json;
using Outcome = halvorn::testing::ProgramRun;

class PlanningCli : public ::testing::Test {
 protected:
  Outcome run(const std::vector<std::string>& args) const {
    return halvorn::testing::run_program(dir_.path(), ROTAMOR_SIM, args);
  }
  json run_json(const std::vector<std::string>& args) const {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.status == 0 ? json::parse(o.out) : json::object();
  }
  // P(Won) of the live game through `odds --live --json`.
  double p_won(const std::string& progression, double base_unit, const std::string& balance,
               double goal, double max_loss, const std::string& table_limit) const {
    return run_json({"odds", text(base_unit), balance, text(goal), text(max_loss), "--live",
                     "--progression", progression, "--table-limit", table_limit, "--json"})
        .at("p_won")
        .get<double>();
  }
  // `odds --live --json` of one of the study's settings.
  json live_odds_json(const struct LadderCase& c) const;
  // The shortest text that reads back as `value`.
  static std::string text(double value) {
    char digits[64];
    for (int precision = 1; precision <= 17; ++precision) {
      std::snprintf(digits, sizeof digits, "%.*g", precision, value);
      if (std::stod(digits) == value) break;
    }
    return digits;
  }

  halvorn::testing::TempDir dir_{"odds_planning_cli_"};
  friend std::vector<std::vector<std::string>> study_runs(const PlanningCli&,
                                                          const struct LadderCase&, int,
                                                          const std::string&);
};

// Kept as text because the fields go onto the command line as they stand. chance is in percent,
// and base_units may be a comma-separated list, which gives rows for several units.
struct TargetCase {
  std::string balance, goal, max_loss, chance, base_units, table_limit;
};

TEST_F(PlanningCli, TargetAnswersReachTheChanceAndOneCentFurtherDoNot) {
  const TargetCase cases[] = {
      {"100", "5", "50", "60", "0.1,0.5", "500"},
      {"100", "5", "50", "90", "0.1", "500"},
      // The table limit bites: the stakes stop at 20 per number.
      {"1000", "50", "900", "75", "1", "20"},
  };
  int checked = 0;
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.balance + " " + c.goal + " " + c.max_loss + " at " + c.chance + " %");
    const json t =
        run_json({"target", c.balance, c.goal, c.max_loss, "--chance", c.chance, "--base-units",
                  c.base_units, "--table-limit", c.table_limit, "--json"});
    const double chance = std::stod(c.chance) / 100;
    ASSERT_EQ(t["chance"].get<double>(), chance);
    for (const json& row : t["rows"]) {
      const std::string progression = row["progression"];
      const double unit = row["base_unit"];
      SCOPED_TRACE(progression + " " + text(unit));
      ASSERT_FALSE(row.contains("error")) << row.dump();
      const double goal = std::stod(c.goal), max_loss = std::stod(c.max_loss);
      if (!row["largest_goal"].is_null()) {
        const double g = row["largest_goal"];
        const double p = p_won(progression, unit, c.balance, g, max_loss, c.table_limit);
        EXPECT_EQ(p, row["p_won_at_largest_goal"].get<double>());
        EXPECT_GE(p, chance) << "goal " << g;
        EXPECT_LT(p_won(progression, unit, c.balance, g + 0.01, max_loss, c.table_limit), chance)
            << "goal " << g + 0.01;
        ++checked;
      } else {
        // The best chance there is, at a goal of one cent.
        const double best = p_won(progression, unit, c.balance, 0.01, max_loss, c.table_limit);
        EXPECT_LT(best, chance);
        EXPECT_EQ(row["largest_goal_best_p_won"].get<double>(), best);
        EXPECT_TRUE(row["largest_goal_note"].is_string());
      }
      if (!row["smallest_max_loss"].is_null()) {
        const double m = row["smallest_max_loss"];
        // A loss limit past the balance is played with a balance as large, which it names.
        const auto balance_for = [&](double loss) {
          return text(std::max(std::stod(c.balance), loss));
        };
        const double p = p_won(progression, unit, balance_for(m), goal, m, c.table_limit);
        EXPECT_EQ(p, row["p_won_at_smallest_max_loss"].get<double>());
        EXPECT_GE(p, chance) << "loss limit " << m;
        EXPECT_LT(p_won(progression, unit, balance_for(m - 0.01), goal, m - 0.01, c.table_limit),
                  chance)
            << "loss limit " << m - 0.01;
        if (m > std::stod(c.balance)) {
          EXPECT_EQ(row["smallest_max_loss_balance_needed"].get<double>(), m);
        } else {
          EXPECT_TRUE(row["smallest_max_loss_balance_needed"].is_null());
        }
        ++checked;
      } else {
        EXPECT_LT(p_won(progression, unit, c.balance, goal, std::stod(c.balance), c.table_limit),
                  chance);
        EXPECT_TRUE(row["smallest_max_loss_note"].is_string());
      }
    }
  }
  EXPECT_GE(checked, 6);  // the cases do find answers to check
}

TEST_F(PlanningCli, TargetRowsSayWhenNothingReachesTheChanceOrTheBudgetRunsOut) {
  // A chance of 100 % is out of reach of every run that can lose.
  // Each row gives the best chance there is instead, and where it holds: the loss limit past
  // the balance, with the balance it needs.
  const json none =
      run_json({"target", "100", "5", "50", "--chance", "100", "--base-units", "0.5,2", "--json"});
  ASSERT_EQ(none["rows"].size(), 6u);
  for (const json& row : none["rows"]) {
    EXPECT_TRUE(row["largest_goal"].is_null()) << row.dump();
    EXPECT_NE(row["largest_goal_note"].get<std::string>().find("no goal"), std::string::npos);
    EXPECT_NE(row["smallest_max_loss_note"].get<std::string>().find("no loss limit"),
              std::string::npos);
    EXPECT_FALSE(row["largest_goal_beyond_budget"].get<bool>());
    EXPECT_LT(row["largest_goal_best_p_won"].get<double>(), 1);
    EXPECT_GT(row["smallest_max_loss_best_at"].get<double>(), 100);
    EXPECT_EQ(row["smallest_max_loss_balance_needed"], row["smallest_max_loss_best_at"]);
    // Rounds are played: these rows are not "no round".
    EXPECT_FALSE(row["largest_goal_no_round"].get<bool>());
    EXPECT_FALSE(row["smallest_max_loss_no_round"].get<bool>());
  }
  // A first stake of 18000 is above the balance, and its sixth above the table limit at every
  // loss limit: the row plays no round, says so in JSON and text, and gives no chance.
  const json never =
      run_json({"target", "100", "5", "50", "--chance", "90", "--base-units", "1000", "--json"});
  ASSERT_EQ(never["rows"].size(), 3u);
  for (const json& row : never["rows"]) {
    for (const std::string name : {"largest_goal", "smallest_max_loss"}) {
      EXPECT_TRUE(row[name + "_no_round"].get<bool>()) << row.dump();
      EXPECT_TRUE(row[name].is_null());
      EXPECT_EQ(row[name + "_best_p_won"], 0.0);
      EXPECT_NE(row[name + "_note"].get<std::string>().find("no round is played"),
                std::string::npos);
    }
  }
  const json cut = run_json({"target", "300", "30", "200", "--chance", "50", "--base-units", "0.05",
                             "--state-budget", "1000", "--json"});
  for (const json& row : cut["rows"]) {
    EXPECT_TRUE(row["largest_goal_beyond_budget"].get<bool>()) << row.dump();
    EXPECT_TRUE(row["largest_goal"].is_null());
    EXPECT_NE(row["largest_goal_note"].get<std::string>().find("beyond the budget"),
              std::string::npos);
  }
  const Outcome text = run({"target", "100", "5", "50", "--chance", "90", "--base-units", "0.1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Fibonacci              0.1          1.80"), std::string::npos)
      << text.out;
  const Outcome beyond = run({"target", "100", "5", "50", "--chance", "99", "--base-units", "0.1"});
  ASSERT_EQ(beyond.status, 0) << beyond.err;
  for (const char* expected : {"at most 93.0464 %, at goals up to 1.80",
                               "needs a loss limit of 918.00: a balance of at least 918.00"}) {
    EXPECT_NE(beyond.out.find(expected), std::string::npos) << expected << "\n" << beyond.out;
  }
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"target", "100", "5", "50"},
        {"target", "100", "5", "50", "--chance", "0"},
        {"target", "100", "5", "50", "--chance", "101"},
        {"target", "100", "5", "150", "--chance", "50"}}) {
    EXPECT_EQ(run(refused).status, 2) << refused.back();
  }
}

struct LadderCase {
  std::string progression, base_unit, balance, goal, max_loss, table_limit;
};

// The runs of a study of `c`, each as the fields of its line in the runs file `file`.
std::vector<std::vector<std::string>> study_runs(const PlanningCli& cli, const LadderCase& c,
                                                 int runs, const std::string& file);

// The settings the figures are checked on against a study's runs.
const LadderCase kStudyCases[] = {
    {"Fibonacci", "0.1", "100", "5", "50", "500"},
    {"Martingale", "1", "1000", "50", "900", "20"},  // stopped by the table limit
    {"Martingale Plus", "0.2", "100", "50", "60", "500"},
    {"Fibonacci", "0.05", "300", "30", "200", "500"},
};

// The table's amount of a stake: 18 chips of its stake per number, in cents.
long long on_the_table(double stake) { return 18 * std::llround(std::round(stake / 18 * 100)); }

TEST_F(PlanningCli, LadderChancesAgreeWithTheLargestStakesOfAStudy) {
  constexpr int kRuns = 40'000;
  int index = 0;
  for (const LadderCase& c : kStudyCases) {
    SCOPED_TRACE(c.progression + " " + c.base_unit);
    const json odds = live_odds_json(c);
    const json& ladder = odds["ladder"];
    ASSERT_GE(ladder.size(), 3u);
    EXPECT_EQ(ladder[0]["p_placed"].get<double>(), 1);
    for (std::size_t i = 1; i < ladder.size(); ++i) {
      EXPECT_LE(ladder[i]["p_placed"].get<double>(), ladder[i - 1]["p_placed"].get<double>());
    }
    std::vector<long long> largest;
    for (const auto& fields :
         study_runs(*this, c, kRuns, "runs-" + std::to_string(index++) + ".csv")) {
      largest.push_back(std::llround(std::stod(fields[6]) * 100));
    }
    ASSERT_EQ(largest.size(), static_cast<std::size_t>(kRuns));
    for (const json& row : ladder) {
      const double p = row["p_placed"];
      const long long stake = on_the_table(row["stake"].get<double>());
      double reached = 0;
      for (const long long l : largest) reached += l >= stake ? 1 : 0;
      const double share = reached / kRuns;
      const double se = std::sqrt(p * (1 - p) / kRuns);
      // A run that bets fewer than 18 numbers in a round (a few in 100,000) puts less on the
      // table than the model: one such run is the 1 / kRuns allowed beside the standard errors.
      EXPECT_LE(std::fabs(share - p), 4.5 * se + 1.0 / kRuns)
          << "k = " << row["k"] << ": exact " << p << ", study " << share;
    }
  }
}

// How long a run lasts, against the spins of a study's runs (the real live run at the stand-in
// table): for each outcome and each spin n, the share of runs that ended so by spin n lies
// within 4.5 standard errors of by_spin's chance.
TEST_F(PlanningCli, BySpinAgreesWithTheSpinsOfAStudy) {
  constexpr int kRuns = 40'000;
  int index = 0;
  for (const LadderCase& c : kStudyCases) {
    SCOPED_TRACE(c.progression + " " + c.base_unit);
    const json odds = live_odds_json(c);
    ASSERT_TRUE(odds["by_spin"].is_array()) << odds["by_spin_note"];
    const json& points = odds["by_spin"];
    std::vector<std::pair<std::string, long long>> runs;  // outcome, spins
    for (const auto& fields :
         study_runs(*this, c, kRuns, "spins-" + std::to_string(index++) + ".csv")) {
      runs.emplace_back(fields[2], std::stoll(fields[3]));
    }
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kRuns));
    int compared = 0;
    for (const json& point : points) {
      const long long n = point["spin"];
      for (const auto& [outcome, key] : {std::pair<std::string, std::string>{"Won", "p_won"},
                                         {"Lost", "p_lost"},
                                         {"Table Limit", "p_table_limit"},
                                         {"Tied", "p_tied"}}) {
        const double p = point[key];
        double ended = 0;
        for (const auto& [o, spins] : runs) ended += o == outcome && spins <= n ? 1 : 0;
        const double share = ended / kRuns;
        const double se = std::sqrt(p * (1 - p) / kRuns);
        // As for the ladder: a run that bets fewer than 18 numbers in a round is the 1 / kRuns
        // allowed beside the standard errors.
        EXPECT_LE(std::fabs(share - p), 4.5 * se + 1.0 / kRuns)
            << outcome << " by spin " << n << ": exact " << p << ", study " << share;
        if (p > 0 && p < 1) ++compared;
      }
    }
    EXPECT_GT(compared, 10);
    // Every run of the study has ended by the last spin, up to the share still playing.
    long long longest = 0;
    for (const auto& entry : runs) longest = std::max(longest, entry.second);
    EXPECT_LE(longest, points.back()["spin"].get<long long>());
  }
}

json PlanningCli::live_odds_json(const LadderCase& c) const {
  return run_json({"odds", c.base_unit, c.balance, c.goal, c.max_loss, "--live", "--progression",
                   c.progression, "--table-limit", c.table_limit, "--json"});
}

std::vector<std::vector<std::string>> study_runs(const PlanningCli& cli, const LadderCase& c,
                                                 int runs, const std::string& file) {
  const Outcome study = cli.run({"study", "--progression", c.progression, "--base-unit",
                                 c.base_unit, "--balance", c.balance, "--goal", c.goal,
                                 "--max-loss", c.max_loss, "--table-limit", c.table_limit, "--runs",
                                 std::to_string(runs), "--live-stats", "no", "--runs-out", file});
  EXPECT_EQ(study.status, 0) << study.err;
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(cli.dir_ / file);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line,
            "index,seed,outcome,spins,total_staked,final_balance,largest_stake,"
            "lowest_balance");
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
    EXPECT_EQ(fields.size(), 8u) << line;
    if (fields.size() == 8) rows.push_back(std::move(fields));
  }
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(runs));
  return rows;
}

TEST_F(PlanningCli, OddsTextShowsTheLadderAndTheRisk) {
  const Outcome o = run(
      {"odds", "0.1", "100", "5", "50", "--live", "--progression", "Fibonacci", "--series", "5"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* expected :
       {"     6          14.40          36.00          64.00", "stop at round 7 (Lost)",
        "the loss line 50.00 (balance 100.00 - loss limit 50.00)",
        "final balance percentiles 1 %: 53.20, 5 %: 64.00, 25 %: 105.40",
        "value at risk (95 %) 36.00", "after 5 runs percentiles",
        "how long a run lasts (the chance that a run is over by spin n, by outcome)",
        "        10    57.4105 %     9.9624 %     0.0000 %     0.0000 %",
        "less than 1e-9 of the runs still plays after spin 69"}) {
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
  }
  // The 5 % figures reach the losses here: no line says they miss them.
  EXPECT_EQ(o.out.find("do not reach them"), std::string::npos) << o.out;
}

// 2.87 % of runs lose some 45 each, and every percentile from 5 % up is a win: the value at
// risk reads 0.00, and the line beside it gives the losses, in text and JSON alike.
TEST_F(PlanningCli, OddsNamesTheLossesTheFivePercentFiguresMiss) {
  const std::vector<std::string> game = {"odds", "0.01",   "120",    "1",
                                         "60",   "--live", "--rule", "FTW"};
  const Outcome o = run(game);
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* expected :
       {"final balance percentiles 1 %: 74.46, 5 %: 121.08", "value at risk (95 %) 0.00",
        "2.87 % of runs lose, 45.45 on average: the 5 % figures do not reach them."}) {
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
  }
  std::vector<std::string> with_json = game;
  with_json.push_back("--json");
  const json odds = run_json(with_json);
  EXPECT_EQ(odds["percentiles"]["1"], 74.46);
  EXPECT_EQ(odds["var95"], 0.0);
  EXPECT_NEAR(odds["p_below"].get<double>(), odds["p_lost"].get<double>(), 1e-15);
  EXPECT_NEAR(odds["mean_below"].get<double>(), odds["mean_loss"].get<double>(), 1e-12);
  EXPECT_EQ(odds["tail_note"],
            "2.87 % of runs lose, 45.45 on average: the 5 % figures do not reach them.");
}

}  // namespace
