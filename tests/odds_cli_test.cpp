// rotamor-sim odds and rank end to end: the JSON keys and values, the live table, the chart, the
// ranking's last line against the engine, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"
#include "tests/support/run_program.h"

using halvorn::Progression;
using halvorn::Rule;

namespace {

using LiveOutcome = halvorn::live::Outcome;

namespace fs = std::filesystem;

using Outcome = halvorn::testing::ProgramRun;

// Runs the command-line program as a child process and compares its exit status, its output and
// the files it writes with figures that the linked engine computes in the same test. Each test
// gets a directory of its own from SetUp, which run() hands to the program and TearDown deletes
// with everything in it. Relative chart names therefore land in that directory, where read() or
// the file checks find them. Expected probabilities come from calling exact() with the same game
// as on the command line, so both sides must be changed together.
class OddsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the directories of two tests apart even where std::rand gives both the
    // same number.
    dir_ = fs::temp_directory_path() /
           ("halvorn-odds-cli-" + std::to_string(std::rand()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Carriage returns are dropped so that searches containing a newline match whichever line ending
  // was written. A file that cannot be opened gives an empty string, so the caller's search fails
  // rather than this helper.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    std::erase(s, '\r');
    return s;
  }

  Outcome run(const std::vector<std::string>& args) const {
    return halvorn::testing::run_program(dir_, ROTAMOR_SIM, args);
  }

  fs::path dir_;
};

TEST_F(OddsCommand, JsonHasTheListedKeysAndTheEngine_sFigures) {
  const Outcome o = run({"odds", "0.1", "100", "50", "60", "--json", "--runs", "2000"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto doc = nlohmann::json::parse(o.out);
  std::set<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.insert(key);
  // The sets must be equal, so a key added to the output fails here just as a missing one does.
  EXPECT_EQ(keys,
            (std::set<std::string>{"input", "game", "p_won", "p_lost", "p_table_limit", "p_tied",
                                   "expected_spins", "expected_staked", "expected_final_balance",
                                   "distribution", "mc_runs", "mc_won", "mc_interval"}));
  const auto engine = halvorn::odds::exact(halvorn::odds::SimulatorGame{0.1, 100, 50, 60});
  EXPECT_EQ(doc["game"], "simulator");
  EXPECT_DOUBLE_EQ(doc["p_won"].get<double>(), engine.of(LiveOutcome::kWon));
  EXPECT_EQ(doc["distribution"].size(), engine.distribution.size());
  // Starts below any balance so that the first pair passes; the strict comparison then demands
  // ascending balances with no duplicates.
  double previous = -1e300;
  for (const auto& pair : doc["distribution"]) {
    EXPECT_GT(pair[0].get<double>(), previous);
    previous = pair[0].get<double>();
  }
  EXPECT_EQ(doc["mc_runs"], 2000);
  const double low = doc["mc_interval"][0], high = doc["mc_interval"][1];
  // mc_won is a count of runs, so it is divided by the 2000 runs asked for before it is held
  // against the interval.
  const double share = doc["mc_won"].get<double>() / 2000;
  EXPECT_LT(low, share);
  EXPECT_GT(high, share);
}

TEST_F(OddsCommand, LiveTableAndChart) {
  // Nothing in the test creates the folder "c", so the program has to make it before it can write
  // the chart.
  const Outcome o = run({"odds", "1", "1000", "50", "900", "--live", "--progression", "Martingale",
                         "--table-limit", "20", "--chart", "c/odds.svg"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto engine =
      halvorn::odds::exact(halvorn::odds::LiveGame{Progression::kMartingale, 1, 1000, 50, 900, 20});
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.4f %%", 100 * engine.of(LiveOutcome::kTableLimit));
  const auto line = o.out.find("Table Limit");
  ASSERT_NE(line, std::string::npos) << o.out;
  // Only the text from the label to the end of its line is searched, so the same figure in another
  // row cannot satisfy the check.
  EXPECT_NE(o.out.substr(line, o.out.find('\n', line) - line).find(figure), std::string::npos)
      << o.out;
  const std::string svg = read(dir_ / "c" / "odds.svg");
  EXPECT_NE(svg.find("<g id=\"lost-below\">\n<rect class=\"bar\""), std::string::npos);
  EXPECT_NE(svg.find("<g id=\"won-above\">\n<rect class=\"bar\""), std::string::npos);
  EXPECT_NE(svg.find("goal: 1050.00 (start + 50.00)"), std::string::npos);
  // Every lost run ends far above the loss line: the lost panel's heading names it.
  EXPECT_NE(svg.find("the loss line 100.00 further left"), std::string::npos);
}

TEST_F(OddsCommand, RankEndsWithTheExactBest) {
  const Outcome o = run({"rank", "100", "50", "60", "--base-units", "0.1,0.2,0.5,100"});
  ASSERT_EQ(o.status, 0) << o.err;
  double best_p = -1;
  double best_unit = 0;
  // The unit 100 is left out here because the table is expected to answer "no" for it.
  for (const double unit : {0.1, 0.2, 0.5}) {
    const double p =
        halvorn::odds::exact(halvorn::odds::SimulatorGame{unit, 100, 50, 60}).of(LiveOutcome::kWon);
    // The strict comparison keeps the earlier unit on a tie, and the comma puts both assignments
    // under the if.
    if (p > best_p) best_p = p, best_unit = unit;
  }
  char last[64];
  std::snprintf(last, sizeof last, "%g %.2f\n", best_unit, 100 * best_p);
  // The sizes are unsigned: without this stop, output shorter than the expected line would make
  // the subtraction below wrap around.
  ASSERT_GE(o.out.size(), std::string(last).size());
  EXPECT_EQ(o.out.substr(o.out.size() - std::string(last).size()), last) << o.out;
  EXPECT_NE(o.out.find("100        no"), std::string::npos) << o.out;
}

TEST_F(OddsCommand, Refusals) {
  EXPECT_EQ(run({"odds", "0.1", "100", "nan", "60"}).status, 2);
  EXPECT_EQ(run({"odds", "0.1", "100", "5", "60", "--table-limit", "5"}).status,
            2);  // needs --live
  // The live game with a stake per number of 0.00 is not a game the table can be made to play.
  const Outcome tiny = run({"odds", "0.004", "100", "5", "50", "--live"});
  EXPECT_EQ(tiny.status, 2);
  EXPECT_NE(tiny.err.find("less than one cent per number"), std::string::npos) << tiny.err;
  // Without a table limit that stops it first (the default one does).
  const Outcome huge =
      run({"odds", "0.01", "10", "10000000", "10", "--live", "--table-limit", "10000000000"});
  // Status 1 marks a well-formed game that is too large to solve, as against 2 for the refused
  // input above.
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("states"), std::string::npos) << huge.err;
}

// A chart that cannot be written is refused and leaves no temporary; a link planted at
// the chart's name or at the old fixed temporary name keeps its target, for odds and study.
TEST_F(OddsCommand, ChartsAreWrittenWithoutFollowingLinks) {
  // A directory already holds the chart's name, so no file can be put there.
  fs::create_directories(dir_ / "folder");
  using Args = std::vector<std::string>;
  std::vector<Args> failing = {{"odds", "1", "100", "5", "50", "--chart", "folder"},
                               {"study", "--runs", "3", "--chart", "folder"},
                               {"study", "--runs", "3", "--paths-chart", "folder"}};
#ifndef _WIN32
  failing.push_back({"odds", "1", "100", "5", "50", "--chart", ""});  // an empty name
#endif
  for (const Args& args : failing) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("chart"), std::string::npos) << o.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    // out.txt and err.txt are the captured output of the run; a leftover temporary would show up
    // as a further name.
    EXPECT_EQ(names, (std::set<std::string>{"folder", "out.txt", "err.txt"}));
  }
#ifndef _WIN32
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program runs.
  std::ofstream(dir_ / "victim") << "untouched";
  for (const Args& args : {Args{"odds", "1", "100", "5", "50", "--chart", "c.svg"},
                           Args{"study", "--runs", "3", "--chart", "c.svg"},
                           Args{"study", "--runs", "3", "--paths-chart", "c.svg"}}) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
    fs::create_symlink(dir_ / "victim", dir_ / "c.svg");
    // This link's target does not exist, so writing through the link would create it, which the
    // check for tmp-target below detects.
    fs::create_symlink(dir_ / "tmp-target", dir_ / "c.svg.tmp");
    const Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read(dir_ / "victim"), "untouched");
    EXPECT_FALSE(fs::exists(dir_ / "tmp-target"));
    // is_symlink looks at the name itself, so this shows that the link was replaced by the chart
    // and not written through.
    EXPECT_FALSE(fs::is_symlink(dir_ / "c.svg"));
    EXPECT_NE(read(dir_ / "c.svg").find("</svg>"), std::string::npos);
    // Both names must be free again, as create_symlink throws on an existing one; remove takes
    // away a link, not its target, and accepts a name that is already gone.
    fs::remove(dir_ / "c.svg");
    fs::remove(dir_ / "c.svg.tmp");
  }
#endif
}

}  // namespace
