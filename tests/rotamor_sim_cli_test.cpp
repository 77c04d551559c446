// The command line of rotamor-sim across its commands: inputs no run can take are refused with
// exit status 2, one line of reason and a pointer to the help, before anything is written; the
// page's labels are the values they stand for; every command has its help; the JSON echoes its
// input and prints money to the cent; rank with and without admissible candidates; and a run of
// a study plays again through `play --seed`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

class Cli : public ::testing::Test {
 protected:
  Outcome run(const std::vector<std::string>& args) const {
    return halvorn::testing::run_program(dir_.path(), ROTAMOR_SIM, args);
  }

  // Every file and folder under the test's folder, but the captured output.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const std::string name = fs::relative(entry.path(), dir_.path()).generic_string();
      if (name != "out.txt" && name != "err.txt") names.insert(name);
    }
    return names;
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  halvorn::testing::TempDir dir_{"rotamor_sim_cli_"};
};

// Whether `value` is a whole number of cents as the nearest double (what round2 gives).
bool to_the_cent(double value) {
  const double cents = std::round(value * 100);
  return cents / 100 == value;
}

// --- refusals ------------------------------------------------------------------------------

struct Refusal {
  std::vector<std::string> args;
  const char* reason;
};

// Each case names its data folder and chart inside the test's folder, so that "nothing written"
// is seen there.
const Refusal kRefusals[] = {
    // A balance that is not above 0.
    {{"play", "--balance", "0", "--data", "data"}, "--balance must be above 0"},
    {{"study", "--balance", "-5", "--chart", "c.svg"}, "--balance must be above 0"},
    {{"odds", "0.1", "0", "5", "0", "--chart", "c.svg"}, "BALANCE must be above 0"},
    {{"simulate", "0.1", "0", "5", "0"}, "BALANCE must be above 0"},
    {{"percentage", "0.1", "-1", "5", "0"}, "BALANCE must be above 0"},
    {{"optimal", "0", "5", "0"}, "BALANCE must be above 0"},
    {{"rank", "0", "5", "0"}, "BALANCE must be above 0"},
    // A negative goal or loss limit.
    {{"play", "--goal", "-1", "--data", "data"}, "--goal must not be negative"},
    {{"study", "--max-loss", "-0.5", "--chart", "c.svg"}, "--max-loss must not be negative"},
    {{"odds", "0.1", "100", "-5", "50"}, "GOAL must not be negative"},
    {{"rank", "100", "5", "-50", "--live"}, "MAX_LOSS must not be negative"},
    // A loss limit above the balance.
    {{"play", "--max-loss", "100.01", "--data", "data"}, "--max-loss 100.01 is above the balance"},
    {{"study", "--max-loss", "150", "--chart", "c.svg"}, "the table cannot cover stakes"},
    {{"odds", "0.1", "100", "5", "150", "--live"}, "MAX_LOSS 150 is above the balance"},
    {{"percentage", "0.1", "100", "5", "101"}, "MAX_LOSS 101 is above the balance"},
    {{"optimal", "100", "5", "200"}, "MAX_LOSS 200 is above the balance"},
    {{"rank", "100", "5", "200"}, "MAX_LOSS 200 is above the balance"},
    // A table limit that is not above 0.
    {{"play", "--table-limit", "0", "--data", "data"}, "--table-limit must be above 0"},
    {{"study", "--table-limit", "-1", "--chart", "c.svg"}, "--table-limit must be above 0"},
    {{"odds", "0.1", "100", "5", "50", "--live", "--table-limit", "0"},
     "--table-limit must be above 0"},
    {{"rank", "100", "5", "50", "--live", "--table-limit", "-2"}, "--table-limit must be above 0"},
    // A base unit whose first stake, or stake per number, is less than one cent.
    {{"play", "--base-unit", "0.0001", "--data", "data"}, "gives a first stake of 0"},
    {{"study", "--base-unit", "0.004", "--chart", "c.svg"}, "is less than one cent per number"},
    {{"study", "--base-unit", "0.0049", "--progression", "Super Martingale"},
     "the Martingale Plus top-up of one base unit per number is less than one cent"},
    {{"odds", "0.004", "100", "5", "50", "--live"}, "is less than one cent per number"},
    {{"odds", "0.0001", "100", "5", "50"}, "BASE_UNIT 0.0001 gives a first stake of 0"},
    {{"simulate", "-1", "100", "5", "50"}, "BASE_UNIT -1 must be above 0"},
    {{"percentage", "0.001", "100", "5", "50"}, "is less than one cent per number (over 6"},
    // An unknown rule or progression, with the allowed values.
    {{"play", "--rule", "follow the loser", "--data", "data"},
     "--rule must be one of \"Go against\" (or \"Follow The Loser\"), \"FTW\" (or \"Follow The "
     "Winner\"), not \"follow the loser\""},
    {{"study", "--progression", "Labouchere", "--chart", "c.svg"},
     "--progression must be one of \"Martingale\", \"Martingale Plus\" (or \"Super "
     "Martingale\"), \"Fibonacci\", not \"Labouchere\""},
    {{"odds", "0.1", "100", "5", "50", "--live", "--progression", "martingale"},
     "--progression must be one of"},
    {{"rank", "100", "5", "50", "--live", "--progression", "Fibo"}, "--progression must be one of"},
    // Options that need --live.
    {{"rank", "100", "5", "50", "--progression", "Fibonacci"}, "need --live"},
    // A chart that cannot be written.
    {{"study", "--chart", "a-file/c.svg"}, "--chart a-file/c.svg cannot be written"},
    {{"play", "--data", "a-file/data"}, "runs.jsonl cannot be written"},
    {{"study", "--chart", "a-folder"}, "is a folder, not a file"},
    {{"odds", "0.1", "100", "5", "50", "--chart", "a-file/c.svg"}, "cannot be written"},
    // A progression to mark without the base unit it is marked with.
    {{"compare", "100", "150", "50", "--progression", "Fibonacci"}, "give --base-unit too"},
    {{"compare", "100", "150", "50", "--progression", ""}, "give --base-unit too"},
    {{"compare", "100", "150", "50", "--progression", "\n"}, "give --base-unit too"},
    // Seeds that would pass the largest one.
    {{"study", "--runs", "5", "--seed", "18446744073709551612", "--chart", "c.svg"},
     "would pass the largest seed, 18446744073709551615: give a seed of at most "
     "18446744073709551611"},
    // Names with a line break, which would split the lines that name them.
    {{"play", "--trace", "trace\n.jsonl", "--data", "data"}, "holds a line break"},
    {{"study", "--chart", "c\r.svg"}, "holds a line break"},
    {{"study", "--runs-out", "runs\n.csv"}, "holds a line break"},
    {{"odds", "0.1", "100", "5", "50", "--chart", "c\n.svg"}, "holds a line break"},
    // Names longer than file systems allow, which would fail only once the run is over.
    {{"play", "--data", std::string(256, 'd')}, "a part of a name may have at most 255 bytes"},
    {{"play", "--trace", "d/" + std::string(300, 't') + ".jsonl", "--data", "data"},
     "at most 255 bytes"},
    {{"study", "--chart",
      [] {
        std::string deep;
        for (int i = 0; i < 20; ++i) deep += std::string(250, 'a') + "/";
        return deep + "c.svg";
      }()},
     "a name may have at most 4095 bytes"},
};

TEST_F(Cli, InputsNoRunCanTakeAreRefusedBeforeAnythingIsWritten) {
  write("a-file", "a file where a folder would be");
  fs::create_directory(dir_ / "a-folder");
  const std::set<std::string> before = listing();
  for (const Refusal& c : kRefusals) {
    const Outcome o = run(c.args);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(o.status, 2) << what << ": " << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << what << ": " << o.err;
    // One line of reason, one pointer to the command's help, nothing else.
    EXPECT_EQ(o.err.find("rotamor-sim: "), 0u) << o.err;
    const std::string help = "try 'rotamor-sim " + c.args[0] + " --help'\n";
    ASSERT_GT(o.err.size(), help.size()) << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - help.size()), help) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_EQ(listing(), before) << what;
  }
}

TEST_F(Cli, WholeNumbersAreWholeEverywhere) {
  const std::vector<std::vector<std::string>> commands = {
      {"play", "--seed"},
      {"study", "--seed"},
      {"study", "--runs"},
      {"study", "--jobs"},
      {"odds", "0.1", "100", "5", "50", "--seed"},
      {"odds", "0.1", "100", "5", "50", "--runs"}};
  for (const auto& command : commands) {
    for (const char* bad :
         {"1.5", "-0.5", "2.0", "1e3", "+3", "0x10", "", "99999999999999999999"}) {
      std::vector<std::string> args = command;
      args.push_back(bad);
      const Outcome o = run(args);
      EXPECT_EQ(o.status, 2) << command[0] << " " << command.back() << " " << bad;
      EXPECT_NE(o.err.find(command.back() + " must be a whole number from "), std::string::npos)
          << o.err;
      EXPECT_NE(o.err.find("not \"" + std::string(bad) + "\""), std::string::npos) << o.err;
    }
  }
  // The ends of the ranges.
  EXPECT_NE(run({"study", "--runs", "0"})
                .err.find("--runs must be a whole number from 1 to 1000000000, not \"0\""),
            std::string::npos);
  EXPECT_NE(run({"study", "--jobs", "4097"}).err.find("from 1 to 4096"), std::string::npos);
  EXPECT_NE(run({"odds", "0.1", "100", "5", "50", "--runs", "1000000001"})
                .err.find("from 1 to 1000000000"),
            std::string::npos);
  // The last seed a study may reach is the largest one.
  EXPECT_EQ(run({"study", "--runs", "3", "--seed", "18446744073709551613", "--jobs", "1"}).status,
            0);
  EXPECT_EQ(run({"study", "--runs", "1", "--seed", "18446744073709551615", "--jobs", "1"}).status,
            0);
  // Blanks around a number are trimmed, as around amounts.
  const Outcome trimmed = run({"study", "--runs", " 3\n", "--seed", "\t5 ", "--jobs", "1"});
  EXPECT_EQ(trimmed.status, 0) << trimmed.err;
  EXPECT_NE(trimmed.out.find("runs: 3, seeds 5 to 7"), std::string::npos) << trimmed.out;
}

// However long the value, the line that refuses it quotes at most 80 characters of it.
TEST_F(Cli, ARefusalQuotesAValueShortened) {
  // A Windows command line holds at most 32767 characters.
#if defined(_WIN32)
  const std::string huge(3000, 'v');
#else
  const std::string huge(100000, 'v');
#endif
  const std::vector<std::vector<std::string>> commands = {
      {"play", "--scenario", huge}, {"play", "--trace", huge},     {"play", "--data", huge},
      {"study", "--runs", huge},    {"study", "--runs-out", huge}, {"odds", huge, "1", "2", "3"},
      {"study", "--chart", huge},   {"play", "--rule", huge}};
  for (const auto& args : commands) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << args[0] << " " << args[1];
    EXPECT_LT(o.err.size(), 400u) << args[0] << " " << args[1] << ": " << o.err.substr(0, 200);
  }
}

#if !defined(_WIN32)
// A data file that is a link would only fail when the run hands its record over, at the end.
TEST_F(Cli, PlayRefusesDataFilesThatAreLinksBeforeTheRun) {
  fs::create_directories(dir_ / "elsewhere");
  for (const char* file : {"series.jsonl", "runs.jsonl"}) {
    const fs::path data = dir_ / (std::string("data-") + file);
    fs::create_directories(data);
    fs::create_symlink(dir_ / "elsewhere" / file, data / file);
    const Outcome o = run({"play", "--data", data.filename().string(), "--trace", "trace.jsonl"});
    EXPECT_EQ(o.status, 2) << file;
    EXPECT_NE(o.err.find(std::string(file) + " is a link; it must be a file of its own"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(dir_ / "trace.jsonl")) << file;
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere")) << file;
    EXPECT_FALSE(fs::exists(data / "outbox")) << file;
  }
  fs::create_directories(dir_ / "data-folder" / "runs.jsonl");
  const Outcome o = run({"play", "--data", "data-folder"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("runs.jsonl exists but is not a file"), std::string::npos) << o.err;
}
#endif

// --- aliases -------------------------------------------------------------------------------

TEST_F(Cli, ThePageLabelsAreTheValuesTheyStandFor) {
  const struct {
    std::vector<std::string> args;  // the option's value comes last
    const char* alias;
    const char* value;
  } cases[] = {
      {{"study", "--runs", "300", "--json", "--rule"}, "Follow The Loser", "Go against"},
      {{"study", "--runs", "300", "--json", "--rule"}, "Follow The Winner", "FTW"},
      {{"study", "--runs", "300", "--json", "--progression"},
       "Super Martingale",
       "Martingale Plus"},
      {{"study", "--runs", "300", "--progression"}, "Super Martingale", "Martingale Plus"},
      {{"odds", "0.1", "100", "5", "50", "--live", "--json", "--progression"},
       "Super Martingale",
       "Martingale Plus"},
      {{"rank", "100", "5", "50", "--live", "--base-units", "0.1,0.2", "--json", "--progression"},
       "Super Martingale",
       "Martingale Plus"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> by_alias = c.args, by_value = c.args;
    by_alias.push_back(c.alias);
    by_value.push_back(c.value);
    const Outcome a = run(by_alias), v = run(by_value);
    ASSERT_EQ(a.status, 0) << c.alias << ": " << a.err;
    ASSERT_EQ(v.status, 0) << c.value << ": " << v.err;
    const bool as_json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
    if (as_json) {
      // Percentages of the module's 1000 runs differ from call to call: compare the rest.
      // rank prints the module's own lines first.
      json ja = json::parse(a.out.substr(a.out.find('{'))),
           jv = json::parse(v.out.substr(v.out.find('{')));
      if (c.args[0] == "rank") {
        for (json* j : {&ja, &jv}) {
          for (auto& item : (*j)["candidates"]) item.erase("module"), item.erase("module_interval");
          j->erase("module_pick");
          j->erase("module_pick_is_exact_best");
        }
      }
      EXPECT_EQ(ja, jv) << c.alias;
      EXPECT_EQ(ja["input"][c.args.back().substr(2)], c.value) << a.out;
      EXPECT_EQ(a.out.find(c.alias), std::string::npos) << a.out;
    } else {
      // The readable output shows the value with the label it was given by.
      const std::string shown = std::string(c.value) + " (given as \"" + c.alias + "\")";
      EXPECT_NE(a.out.find(shown), std::string::npos) << a.out;
      std::string expected = a.out;
      expected.replace(expected.find(shown), shown.size(), c.value);
      EXPECT_EQ(expected, v.out);
    }
  }
}

// --- help ----------------------------------------------------------------------------------

TEST_F(Cli, EveryCommandHasItsHelp) {
  const struct {
    const char* command;
    std::vector<const char*> texts;  // what its help must explain
  } cases[] = {
      {"install", {"usage: rotamor-sim install DIR"}},
      {"uninstall", {"usage: rotamor-sim uninstall DIR"}},
      {"simulate", {"BASE_UNIT BALANCE GOAL MAX_LOSS", "\"yes\""}},
      {"percentage", {"BASE_UNIT BALANCE GOAL MAX_LOSS", "1000"}},
      {"optimal", {"--base-units X,Y,...", "admissible"}},
      {"play",
       {"--rule R", "\"Follow The Loser\"", "\"Super Martingale\"", "(default: Martingale)",
        "--seed N", "--table-limit L", "Tied,", "Table Limit,", "the limit the host reports",
        "--data DIR", "--form"}},
      {"odds", {"--live", "--runs N", "--chart FILE", "Won,", "Tied,", "overflow"}},
      {"rank", {"--live", "--json", "module_interval", "names no best"}},
      {"study",
       {"--runs N", "--jobs J", "seeded N+i", "play --seed N+i", "--table-limit L", "Lost,",
        "Tied,"}},
  };
  for (const auto& c : cases) {
    for (const char* flag : {"--help", "-h"}) {
      const Outcome o = run({c.command, flag});
      EXPECT_EQ(o.status, 0) << c.command << " " << flag << ": " << o.err;
      EXPECT_EQ(o.out.rfind(std::string("usage: rotamor-sim ") + c.command, 0), 0u) << o.out;
      EXPECT_NE(o.out.find("--help, -h"), std::string::npos) << o.out;
      for (const char* text : c.texts) {
        EXPECT_NE(o.out.find(text), std::string::npos) << c.command << ": " << text;
      }
      EXPECT_EQ(o.err, "");
    }
  }
  // --help wins over the rest of the line, which is not run.
  EXPECT_EQ(run({"play", "--balance", "1", "--help"}).status, 0);
  EXPECT_TRUE(listing().empty());
  const Outcome usage = run({"--help"});
  EXPECT_EQ(usage.status, 0);
  for (const auto& c : cases) {
    EXPECT_NE(usage.out.find(std::string("\n  ") + c.command + " "), std::string::npos)
        << c.command << "\n"
        << usage.out;
  }
  // An unknown option is one line and a pointer to the command's help, not the usage.
  const Outcome bad = run({"odds", "--frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "rotamor-sim: unknown option --frobnicate for odds\ntry 'rotamor-sim odds --help'\n");
  EXPECT_EQ(run({}).err, "rotamor-sim: no command given\ntry 'rotamor-sim --help'\n");
}

// --- JSON ----------------------------------------------------------------------------------

TEST_F(Cli, JsonEchoesItsInputAndPrintsMoneyToTheCent) {
  // 7 runs: a mean of whole cents over 7 is rarely a whole cent itself.
  Outcome o = run({"study", "--runs", "7", "--seed", "5", "--base-unit", "0.13", "--balance",
                   "100.5", "--goal", "7.25", "--max-loss", "60", "--rule", "Follow The Winner",
                   "--table-limit", "50", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  json j = json::parse(o.out);
  EXPECT_EQ(j["input"], json::parse(R"({"game": "live", "base_unit": 0.13, "balance": 100.5,
      "goal": 7.25, "max_loss": 60, "progression": "Martingale", "table_limit": 50,
      "rule": "FTW", "casino": "Demo Casino", "table": "European Roulette", "currency": "EUR",
      "to": "player@example.com", "version": "1.0", "live_stats": true, "runs": 7,
      "seed": 5})"));
  for (const char* key : {"mean_staked", "mean_final_balance", "worst_drawdown"}) {
    EXPECT_TRUE(to_the_cent(j[key].get<double>())) << key << " " << j[key];
  }

  o = run({"odds", "0.1", "100", "5", "50", "--live", "--progression", "Fibonacci", "--json",
           "--runs", "10", "--seed", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  j = json::parse(o.out);
  EXPECT_EQ(j["input"], json::parse(R"({"game": "live", "base_unit": 0.1, "balance": 100,
      "goal": 5, "max_loss": 50, "progression": "Fibonacci", "rule": "Go against",
      "table_limit": 500, "runs": 10, "seed": 3})"));
  for (const auto& pair : j["distribution"]) {
    EXPECT_TRUE(to_the_cent(pair[0].get<double>())) << pair;
  }

  o = run({"odds", "0.1", "100", "5", "50", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(json::parse(o.out)["input"],
            json::parse(R"({"game": "simulator", "base_unit": 0.1, "balance": 100, "goal": 5,
                "max_loss": 50, "runs": null, "seed": 1})"));
}

TEST_F(Cli, OddsChartIsNamedAsTheStudyNamesIt) {
  const Outcome o = run({"odds", "0.1", "100", "5", "50", "--chart", "charts/odds.svg"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\nchart: charts/odds.svg\n"), std::string::npos) << o.out;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "charts" / "odds.svg"));
}

// --- rank ----------------------------------------------------------------------------------

TEST_F(Cli, RankListsItsCandidatesAsJson) {
  Outcome o = run({"rank", "100", "50", "60", "--base-units", "0.1,0.2,100", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  json j = json::parse(o.out.substr(o.out.find('{')));
  ASSERT_EQ(j["candidates"].size(), 3u);
  for (const auto& item : j["candidates"]) {
    for (const char* key : {"base_unit", "admissible", "exact", "module", "module_interval"}) {
      EXPECT_TRUE(item.contains(key)) << key << " " << item;
    }
  }
  EXPECT_EQ(j["candidates"][2]["admissible"], false);
  EXPECT_TRUE(j["candidates"][2]["exact"].is_null());
  const double best = j["candidates"][0]["exact"] > j["candidates"][1]["exact"] ? 0.1 : 0.2;
  EXPECT_EQ(j["exact_best"]["base_unit"], best);
  EXPECT_TRUE(j["module_pick"].contains("base_unit"));
  EXPECT_EQ(j["input"]["base_units"], json::parse("[0.1, 0.2, 100]"));

  // A candidate given more than once is one candidate.
  std::string repeated = "0.2";
#if defined(_WIN32)
  constexpr int kCopies = 500;  // a Windows command line holds at most 32767 characters
#else
  constexpr int kCopies = 5000;
#endif
  for (int i = 0; i < kCopies; ++i) repeated += ",0.1";
  o = run({"rank", "100", "50", "60", "--base-units", repeated, "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  j = json::parse(o.out.substr(o.out.find('{')));
  EXPECT_EQ(j["input"]["base_units"], json::parse("[0.2, 0.1]"));
  EXPECT_EQ(j["candidates"].size(), 2u);

  // The live game: the table's own limit, and the expected result beside each.
  o = run({"rank", "100", "50", "60", "--live", "--progression", "Fibonacci", "--base-units",
           "0.1,0.5", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  j = json::parse(o.out.substr(o.out.find('{')));
  EXPECT_EQ(j["input"]["progression"], "Fibonacci");
  EXPECT_GT(j["input"]["table_limit"].get<double>(), 0);
  for (const auto& item : j["candidates"]) {
    ASSERT_TRUE(item.contains("expected_result")) << item;
    // The house keeps its edge: no base unit is expected to win.
    EXPECT_LT(item["expected_result"].get<double>(), 0) << item;
  }
}

TEST_F(Cli, RankWithNoAdmissibleCandidateNamesNoBest) {
  for (const bool live : {false, true}) {
    std::vector<std::string> args = {"rank", "100", "50", "60", "--base-units", "1e300,70"};
    if (live) args.push_back("--live");
    Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("no candidate is admissible"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("exact best"), std::string::npos) << o.out;
    args.push_back("--json");
    o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = json::parse(o.out.substr(o.out.find('{')));
    EXPECT_TRUE(j["exact_best"].is_null()) << j;
    EXPECT_TRUE(j["module_pick_is_exact_best"].is_null()) << j;
    for (const auto& item : j["candidates"]) EXPECT_EQ(item["admissible"], false) << item;
  }
  // A base unit whose stake per number is below a cent is no candidate, in either game.
  for (const char* game : {"--live", "--json"}) {
    const Outcome o = run({"rank", "100", "50", "60", game, "--base-units", "0.004,0.1"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("less than one cent per number"), std::string::npos) << o.out;
    if (std::string(game) == "--live") {
      EXPECT_NE(o.out.find("\n0.1 "), std::string::npos) << o.out;  // the best, last
    } else {
      const json j = json::parse(o.out.substr(o.out.find('{')));
      EXPECT_EQ(j["candidates"][0]["admissible"], false) << j;
      EXPECT_EQ(j["exact_best"]["base_unit"], 0.1) << j;
    }
  }
}

// --- replay --------------------------------------------------------------------------------

// A study's run of seed K plays again with play --seed K and the same options. The options keep
// each run to a spin or two of the module's real pauses; the seeds give both outcomes, and the
// low table limit a third.
TEST_F(Cli, PlayWithASeedPlaysTheStudysRunAgain) {
  const struct {
    std::uint64_t seed;
    std::vector<std::string> options;
  } cases[] = {
      {3, {"--base-unit", "1", "--goal", "1", "--max-loss", "60"}},
      {4, {"--base-unit", "1", "--goal", "1", "--max-loss", "60", "--rule", "FTW"}},
      {12, {"--base-unit", "1", "--goal", "1", "--max-loss", "60", "--progression", "Fibonacci"}},
      {7, {"--base-unit", "1", "--table-limit", "2"}},
  };
  std::set<std::string> outcomes;
  for (const auto& c : cases) {
    std::vector<std::string> study = {"study",  "--runs", "1",
                                      "--json", "--seed", std::to_string(c.seed)};
    study.insert(study.end(), c.options.begin(), c.options.end());
    const Outcome s = run(study);
    ASSERT_EQ(s.status, 0) << s.err;
    const json j = json::parse(s.out);
    std::string outcome;
    for (const auto& [name, count] : j["outcomes"].items()) {
      if (count == 1) outcome = name;
    }
    ASSERT_FALSE(outcome.empty()) << s.out;
    outcomes.insert(outcome);

    std::vector<std::string> play = {"play",
                                     "--live-stats",
                                     "no",
                                     "--seed",
                                     std::to_string(c.seed),
                                     "--data",
                                     "data-" + std::to_string(c.seed)};
    play.insert(play.end(), c.options.begin(), c.options.end());
    const Outcome p = run(play);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("\nrun over: " + outcome + "\n"), std::string::npos)
        << "seed " << c.seed << "\n"
        << p.out;
    const double final_balance = j["mean_final_balance"].get<double>();
    char line[96];
    std::snprintf(line, sizeof line, "\nfinal balance: tracked %.2f, table %.2f\n", final_balance,
                  final_balance);
    EXPECT_NE(p.out.find(line), std::string::npos) << "seed " << c.seed << "\n" << p.out;
  }
  EXPECT_EQ(outcomes.size(), 3u) << "the seeds should give Won, Lost and Table Limit";
}

}  // namespace
