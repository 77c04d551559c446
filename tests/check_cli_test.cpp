// rotamor-sim check as a program: its JSON, its refusals, and the files it reads beside the
// ones the stand-in host and the study write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Outcome = halvorn::testing::ProgramRun;

// gtest builds a new fixture for each test, so each starts with its own directory. Files are
// written there and then passed to the program by bare name.
class CheckCommand : public ::testing::Test {
 protected:
  Outcome run(const std::vector<std::string>& args) const {
    return halvorn::testing::run_program(dir_.path(), ROTAMOR_SIM, args);
  }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // later run reads it. Binary mode keeps "\n" as one byte on every platform.
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }
  // A set, because directory iteration has no fixed order and two listings must compare equal.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      out.insert(e.path().filename().string());
    return out;
  }
  halvorn::testing::TempDir dir_{"halvorn_check_cli_"};
};

TEST_F(CheckCommand, StudyRunsAndASpinHistoryGiveEveryPart) {
  // This run has to come first and succeed: it writes the runs.csv that both checks below read.
  ASSERT_EQ(run({"study", "--runs", "300", "--jobs", "2", "--runs-out", "runs.csv"}).status, 0);
  std::string spins;
  // 7 and 37 share no factor, so each 37 consecutive values of i hit every pocket once, and 740 =
  // 20 * 37 gives 20 of each. Every tenth number ends a line, the others take a comma.
  for (int i = 0; i < 740; ++i) spins += std::to_string(i * 7 % 37) + (i % 10 == 9 ? "\n" : ",");
  write("spins.txt", spins);
  write("series.jsonl", "[0.0,1.0,2.0,3.0]\n[100.0,98.2,100.0,101.8]\n");
  const Outcome o = run({"check", "runs.csv", "spins.txt", "series.jsonl", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const json out = json::parse(o.out);
  std::set<std::string> keys;
  for (const auto& [key, value] : out.items()) keys.insert(key);
  // Whole sets are compared, so an added key fails here as well as a lost one.
  EXPECT_EQ(keys, (std::set<std::string>{"input", "skipped", "spins", "runs", "tests", "sentences",
                                         "notes", "band"}));
  EXPECT_EQ(out["input"]["files"][0]["format"], "runs CSV");
  EXPECT_EQ(out["input"]["files"][1]["format"], "spin history");
  EXPECT_EQ(out["input"]["files"][2]["format"], "balance series");
  EXPECT_EQ(out["runs"]["count"], 300);
  // 20 of each pocket: as even as counts can be.
  EXPECT_EQ(out["spins"]["pockets"]["statistic"], 0.0);
  EXPECT_EQ(out["spins"]["pockets"]["p"], 1.0);
  // The balances 100.0, 98.2, 100.0, 101.8 make three steps: one down, two up.
  EXPECT_EQ(out["spins"]["hits"]["rounds"], 3);
  EXPECT_EQ(out["spins"]["hits"]["hits"], 2);
  EXPECT_EQ(out["tests"]["count"], 6);
  for (const char* key : {"count", "won", "expected_won", "p_won", "total", "total_percentile",
                          "p_total", "ks", "p_ks"}) {
    EXPECT_TRUE(out["runs"].contains(key)) << key;
  }
  // The text names each test and says the p-values in words.
  const Outcome text = run({"check", "runs.csv", "spins.txt"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("count of Won"), std::string::npos);
  // Without the balance series there is one test fewer than the six above.
  EXPECT_NE(text.out.find("Corrected for the 5 tests (Holm)"), std::string::npos) << text.out;
}

TEST_F(CheckCommand, UnreadableLinesAreNamedAndNothingIsWritten) {
  write("bad.txt", "1 2 3\n4 37\n5\n");
  const std::set<std::string> before = names();
  const Outcome o = run({"check", "bad.txt", "--json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_NE(o.err.find("bad.txt, line 2: \"37\" is not a pocket number"), std::string::npos)
      << o.err;
  std::set<std::string> after = names();
  // Both names are dropped from both listings, so the comparison ignores them; erasing an absent
  // name does nothing.
  after.erase("out.txt");
  after.erase("err.txt");
  std::set<std::string> expected = before;
  expected.erase("out.txt");
  expected.erase("err.txt");
  EXPECT_EQ(after, expected);

  const Outcome skipped = run({"check", "bad.txt", "--skip-bad", "--json"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  const json out = json::parse(skipped.out);
  // The bad line is dropped whole: its valid 4 goes with the 37, leaving 1, 2, 3 and 5.
  EXPECT_EQ(out["spins"]["count"], 4);
  EXPECT_EQ(out["skipped"]["lines"][0]["line"], 2);
}

TEST_F(CheckCommand, RefusesWhatItCannotRead) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"check"}, "name at least one FILE"},
      {{"check", "missing.txt"}, "\"missing.txt\" is not a file that can be read"},
      {{"check", "."}, "is not a file that can be read"},
      {{"check", "x", "--goal", "-1"}, "--goal"},
  };
  // The file has to exist so that the last case is refused for its goal and not for a missing
  // file.
  write("x", "1");
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    // Refused arguments exit with 2, while the unreadable line in the test above exits with 1.
    EXPECT_EQ(o.status, 2) << c.says;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  EXPECT_NE(run({"--help"}).out.find("check"), std::string::npos);
}

}  // namespace
