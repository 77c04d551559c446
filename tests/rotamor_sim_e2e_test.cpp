// The host program rotamor-sim with the real built modules loaded at run time: the live runs
// here take the module's real pauses, so each is scripted to end after a spin or three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using halvorn::testing::read_bytes;

// The program's own file names, and a text with the platform's line ends.
#if defined(_WIN32)
const std::string kProgram = "rotamor-sim.exe";
std::string library(const std::string& name) { return name + ".dll"; }
std::string platform_text(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}
#else
const std::string kProgram = "rotamor-sim";
std::string library(const std::string& name) { return "lib" + name + ".so"; }
std::string platform_text(const std::string& text) { return text; }
#endif

using Outcome = halvorn::testing::ProgramRun;

class RotamorSim : public ::testing::Test {
 protected:
  // Runs the program in the test's folder with `env` ("NAME=VALUE" or nothing) added to its
  // environment.
  Outcome run(const std::vector<std::string>& args, const std::string& env = "",
              const fs::path& program = ROTAMOR_SIM) const {
    return halvorn::testing::run_program(dir_.path(), program, args, env);
  }

  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  std::vector<json> trace() const {
    std::vector<json> lines;
    std::ifstream in(dir_ / "trace.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  halvorn::testing::TempDir dir_{"rotamor_sim_e2e_"};
};

// The first three past results come from the first three groups, so the strategy's opening
// scan stops at three; the first spin is 7, a number of the first group.
constexpr const char* kOneWinScenario =
    R"({"history": [5, 11, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "spins": [7]})";
const std::vector<int> kSeenGroupsNumbers = {5,  7,  14, 25, 32, 36, 11, 15, 17,
                                             24, 28, 31, 9,  12, 16, 19, 30, 34};

std::vector<std::string> play_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"play",
                                   "--casino",
                                   "C",
                                   "--table",
                                   "T",
                                   "--base-unit",
                                   "1",
                                   "--balance",
                                   "100",
                                   "--goal",
                                   "10",
                                   "--max-loss",
                                   "50",
                                   "--version",
                                   "v9",
                                   "--to",
                                   "me@example.com",
                                   "--scenario",
                                   "scenario.json",
                                   "--trace",
                                   "trace.jsonl",
                                   "--data",
                                   "data"};
  // An option may be given once: one of `extra` takes the place of the same option above.
  for (std::size_t i = 0; i < extra.size(); ++i) {
    const auto same = std::find(args.begin(), args.end(), extra[i]);
    const bool has_value = i + 1 < extra.size() && extra[i + 1].rfind("--", 0) != 0;
    if (same != args.end() && has_value && extra[i].rfind("--", 0) == 0) {
      *(same + 1) = extra[++i];
    } else {
      args.push_back(extra[i]);
    }
  }
  return args;
}

std::vector<int> clicked_numbers(const std::vector<json>& trace) {
  std::vector<int> numbers;
  for (const json& line : trace) {
    if (line["op"] == "click_on_number") numbers.push_back(line["args"][2].get<int>());
  }
  return numbers;
}

TEST_F(RotamorSim, ScriptedRunTracesTheExpectedCalls) {
  write("scenario.json", kOneWinScenario);
  const Outcome o = run(play_args({"--rule", "FTW", "--progression", "Fibonacci"}));
  ASSERT_EQ(o.status, 0) << o.err;

  std::vector<json> actual = trace();
  // The duration and the date depend on the clock: check them, then compare the rest whole.
  const auto find = [&](const char* op) {
    for (json& line : actual) {
      if (line["op"] == op) return &line;
    }
    ADD_FAILURE() << "no " << op;
    static json none;
    return &none;
  };
  json* format_time = find("format_time");
  json* save_data = find("save_data");
  json* send_email = find("send_email");
  ASSERT_TRUE((*format_time)["args"][0].is_number_integer());
  const long long seconds = (*format_time)["args"][0];
  char rendered[32];
  std::snprintf(rendered, sizeof rendered, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  EXPECT_EQ((*save_data)["args"][0][8], rendered);
  EXPECT_EQ((*send_email)["args"][9], rendered);
  EXPECT_TRUE(std::regex_match((*save_data)["args"][0][0].get<std::string>(),
                               std::regex(R"(\d\d/\d\d/\d{4})")));
  EXPECT_FALSE((*send_email)["named"]["from_addr"].get<std::string>().empty());
  (*format_time)["args"][0] = "S";
  (*save_data)["args"][0][0] = "DATE";
  (*save_data)["args"][0][8] = "TIME";
  (*send_email)["args"][9] = "TIME";
  (*send_email).erase("named");

  const json ct = {"C", "T"};
  std::vector<json> expected = {
      {{"op", "is_light"}, {"args", ct}},
      {{"op", "LiveGraph"}, {"args", {"Live Stats", "Halvorn", "assets/Rotamor_logo.ico", 100}}},
      {{"op", "live_graph.update_graph"}, {"args", {"Halvorn", {0}, {100}, 0}}},
      {{"op", "live_graph.keep_alive"}, {"args", json::array()}},
      {{"op", "max_bets"}, {"args", ct}},
      {{"op", "can_I_bet"}, {"args", ct}},
      {{"op", "result_check"}, {"args", {"C", "T", 1}}},
      {{"op", "result_check"}, {"args", {"C", "T", 2}}},
      {{"op", "result_check"}, {"args", {"C", "T", 3}}},
      {{"op", "optimize_bet_placement"}, {"args", {"C", "T", "EUR", 18, 18, "v9"}}},
      {{"op", "find_best_combination"}, {"args", {"C", "T", "EUR", 1, "v9"}}},
      {{"op", "click_at_base_unit"}, {"args", {"C", "T", "EUR", 1, 100, 100, "v9"}}},
  };
  for (const int n : kSeenGroupsNumbers) {
    expected.push_back({{"op", "click_on_number"}, {"args", {"C", "T", n}}});
  }
  const std::vector<json> tail = {
      {{"op", "bet_time_closed"}, {"args", ct}},
      // The table's result, after the call that spun it.
      {{"op", "spin"}, {"args", {7}}},
      {{"op", "can_I_bet"}, {"args", ct}},
      {{"op", "result_check"}, {"args", {"C", "T", 1}}},
      // 82 after the stake, 118 after the win: the goal of 110 is reached.
      {{"op", "live_graph.update_graph"}, {"args", {"Halvorn", {0, 1}, {100, 118}, 0}}},
      {{"op", "live_graph.keep_alive"}, {"args", json::array()}},
      {{"op", "format_time"}, {"args", {"S"}}},
      {{"op", "save_balance"}, {"args", {{0, 1}}}},
      {{"op", "save_balance"}, {"args", {{100, 118}}}},
      {{"op", "save_data"}, {"args", {{"DATE", "C", "Halvorn", 1, 100, 10, 118, "Won", "TIME"}}}},
      {{"op", "send_email"},
       {"args", {"C", "T", "me@example.com", "Won", "EUR", 1, 100, 118, 10, "TIME", "Halvorn"}}},
      {{"op", "live_graph.run"}, {"args", json::array()}},
  };
  expected.insert(expected.end(), tail.begin(), tail.end());
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "line " << i;

  EXPECT_NE(o.out.find("spin 1: result 7, stake 18.00; before the spin tracked 100.00, table "
                       "100.00; after it table 118.00"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("final balance: tracked 118.00, table 118.00"), std::string::npos);
  // Paths are shown with the system's separator.
  const fs::path data = "data";
  EXPECT_NE(o.out.find("e-mail: " + (data / "outbox" / "report-0001.eml").string()),
            std::string::npos);
  EXPECT_NE(o.out.find("chart: " + (data / "live_stats.svg").string()), std::string::npos);
  const std::string chart = read_bytes(dir_ / "data" / "live_stats.svg");
  EXPECT_NE(chart.find("balance 118.00"), std::string::npos);
  // The window's last drawing names the outcome the run handed to the bot.
  EXPECT_NE(chart.find("id=\"title\">Halvorn: Won</text>"), std::string::npos);
  EXPECT_NE(chart.find("goal: 110.00 (start + 10.00)"), std::string::npos);
}

// The live chart of a run that stopped before its goal names the outcome and the reason.
TEST_F(RotamorSim, LiveChartSaysWhyARunStopped) {
  const struct {
    const char* scenario;
    std::vector<std::string> options;
    std::vector<std::string> texts;
  } cases[] = {
      // One lost spin of 18.00 leaves 82.00, 12.00 above the loss line: 36.00 does not fit.
      {R"({"history": [5, 11, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "spins": [0]})",
       {"--max-loss", "30"},
       {"Halvorn: Lost</text>",
        "stopped: the next stake would pass the loss line at 70.00 (only 12.00 above it was "
        "left)",
        "loss line: 70.00 (start - 30.00)"}},
      // A sixth of the first stake, 3.00, is above the table's limit of 2.00.
      {R"({"max_bets": [2]})",
       {},
       {"Halvorn: Table Limit</text>",
        "stopped: a sixth of the next stake would pass the table limit of 2.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    write("scenario.json", c.scenario);
    fs::remove_all(dir_ / "data");
    const Outcome o = run(play_args(c.options));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string chart = read_bytes(dir_ / "data" / "live_stats.svg");
    for (const std::string& text : c.texts) {
      EXPECT_NE(chart.find(text), std::string::npos) << text << "\n" << chart;
    }
  }
}

TEST_F(RotamorSim, RefusedCasinoEndsWithStatusZeroAndCallsNothing) {
  write("scenario.json", "{}");
  const Outcome o = run(play_args({"--casino", "Stake_us"}));
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find("This strategy doesn't work on Live88 tables yet."), std::string::npos)
      << o.err;
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(o.out.find("run over"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(RotamorSim, FormChoicesAreReadAndTheFileEmptied) {
  write("scenario.json", kOneWinScenario);
  const fs::path folder = dir_ / "appdata" / "Brantle_Roulette";
  fs::create_directories(folder);
  std::ofstream(folder / "form_data.txt")
      << R"({"option_menu_strategy": "halvorn", "option_menu_halvorn_your_option": "FTW",)"
      << R"( "option_menu_halvorn_your_progression": "Fibonacci"})";
  const Outcome o =
      run(play_args({"--form", "--live-stats", "no"}), "APPDATA=" + (dir_ / "appdata").string());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fs::file_size(folder / "form_data.txt"), 0u);
  // "FTW" bets the groups seen; the default rule would have bet the other three.
  EXPECT_EQ(clicked_numbers(trace()), kSeenGroupsNumbers);
  EXPECT_NE(o.out.find("run over: Won"), std::string::npos);
}

TEST_F(RotamorSim, TrackedBalanceEqualsTheTableWhenEveryRoundBetsEighteen) {
  // Two losses on 0, then 4 wins: Martingale repeats and doubles the bets on the table.
  write("scenario.json",
        R"({"history": [5, 11, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "spins": [0, 0, 4]})");
  const Outcome o =
      run(play_args({"--rule", "Go against", "--progression", "Martingale", "--base-unit", "0.5",
                     "--goal", "5", "--max-loss", "100", "--live-stats", "no"}));
  ASSERT_EQ(o.status, 0) << o.err;
  // 100 - 9 - 18 - 36 + 72: both sides booked the same stakes and the same win.
  EXPECT_NE(o.out.find("final balance: tracked 109.00, table 109.00"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("spins: 3"), std::string::npos);
  int repeats = 0;
  for (const json& line : trace()) repeats += line["op"] == "click_at_repeat";
  EXPECT_EQ(repeats, 2);
  EXPECT_EQ(clicked_numbers(trace()).size(), 18u);
}

TEST_F(RotamorSim, ARunThatSawTwoGroupsReportsTheTablesMoney) {
  // The table's last results hold two groups: "Go against" bets 24 numbers, 2.40 at 0.1, loses
  // twice on 0, then wins on 4 below the reference (97.60 after 9.60 staked), so Martingale
  // repeats the 24-number layout while the choice is already 18 numbers.
  write("scenario.json",
        R"({"history": [5, 11, 7, 15, 0, 14, 17, 25, 24, 32, 28, 36, 31], "spins": [0, 0, 4]})");
  const Outcome o = run({"play", "--rule", "Go against", "--progression", "Martingale", "--goal",
                         "5", "--max-loss", "50", "--scenario", "scenario.json", "--live-stats",
                         "no", "--data", "data"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("spin 1: result 0, stake 2.40; before the spin tracked 100.00, table "
                       "100.00; after it table 97.60"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("spin 3: result 4, stake 9.60"), std::string::npos) << o.out;
  // The repeat of the 24-number layout, doubled: 19.20, not 18 numbers at 0.80.
  EXPECT_NE(o.out.find("spin 4: result 27, stake 19.20"), std::string::npos) << o.out;
  const std::regex final_line(R"(final balance: tracked ([0-9.]+), table ([0-9.]+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(o.out, m, final_line)) << o.out;
  EXPECT_EQ(m[1], m[2]) << o.out;
  EXPECT_EQ(o.out.find("run over: Won") != std::string::npos, std::stod(m[2]) >= 105) << o.out;

  // The seeded run of the defaults that saw two groups: its record is the table's money and
  // Won only with the table at the goal (the study's run of seed 101681 is `play --seed 101681`).
  const Outcome s = run({"study", "--seed", "101681", "--runs", "1", "--jobs", "1", "--json",
                         "--runs-out", "runs.csv"});
  ASSERT_EQ(s.status, 0) << s.err;
  const json j = json::parse(s.out);
  for (const char* key : {"tracked_differs_all_18", "tracked_differs_other", "past_loss_line"}) {
    EXPECT_EQ(j["audit"][key], 0) << key;
  }
  const std::string runs = read_bytes(dir_ / "runs.csv");
  const std::regex row(R"(\n0,101681,([A-Za-z ]+),\d+,[0-9.]+,([0-9.]+),)");
  ASSERT_TRUE(std::regex_search(runs, m, row)) << runs;
  EXPECT_EQ(m[1] == "Won", std::stod(m[2]) >= 105) << runs;
}

TEST_F(RotamorSim, MissingHostLibraryFailsTheLoadClearly) {
  const fs::path bin = fs::path(ROTAMOR_SIM).parent_path();
  const fs::path copy = dir_ / "bin";
  fs::create_directories(copy);
  for (const std::string& file :
       {kProgram, library("Halvorn"), library("Rotamor"), library("Percentages")}) {
    fs::copy_file(bin / file, copy / file);
  }
  const Outcome o = run({"simulate", "1", "100", "10", "50"}, "", copy / kProgram);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot load the strategy module"), std::string::npos) << o.err;
#if defined(_WIN32)
  // Windows says only that a module was not found.
  EXPECT_NE(o.err.find("error 126"), std::string::npos) << o.err;
#else
  EXPECT_NE(o.err.find("libLive_Graph.so"), std::string::npos) << o.err;
#endif
}

TEST_F(RotamorSim, AnalysisCommandsEndWithTheirResult) {
  Outcome o = run({"percentage", "0.5", "200", "50", "150"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("Please wait while calculating the probability ...\n", 0), 0u);
  EXPECT_TRUE(std::regex_match(o.last_line(), std::regex(R"(\d{1,3}\.\d)"))) << o.out;

  // 500 is more than the balance, so 0.5 wins although the host lists it second.
  o = run({"optimal", "200", "50", "150", "--base-units", "500,0.5"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::smatch m;
  const std::string last = o.last_line();
  ASSERT_TRUE(std::regex_match(last, m, std::regex(R"(0\.5 (\d{1,3}\.\d))"))) << o.out;
  EXPECT_GT(std::stod(m[1]), 0);

  o = run({"simulate", "1", "100", "10", "50"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.last_line() == "yes" || o.last_line() == "no") << o.out;
}

TEST_F(RotamorSim, VersionIsTheProjectVersion) {
  const Outcome o = run({"--version"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "rotamor-sim (Halvorn) " HALVORN_VERSION "\n");
}

TEST_F(RotamorSim, BadArgumentsAndScenariosAreClearErrors) {
  write("bad.json", R"({"spinz": [1]})");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"percentage", "1", "100", "x", "50"}, 2, "GOAL must be a number, not \"x\""},
      {{"optimal", "100", "20"}, 2, "expected BALANCE GOAL MAX_LOSS"},
      {{"optimal", "100", "20", "50", "--base-units", "1,,2"}, 2, "--base-units must be a number"},
      {{"play", "--balance"}, 2, "option --balance needs a value"},
      {{"play", "--form", "--rule", "FTW"}, 2, "drop --rule and --progression"},
      {{"play", "--live-stats", "maybe"}, 2, "--live-stats must be yes or no"},
      {{"play", "--seed", "-3"}, 2, "--seed must be a whole number"},
      {{"play", "--scenario", "bad.json"}, 1, "unknown key \"spinz\""},
      {{"install", "no-such-folder"}, 2, "is not a folder"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

// What would fail only at the e-mail after the whole run, and a run that could never end, are
// refused before the run starts: no call reaches the table and no data file is written.
TEST_F(RotamorSim, PlayRefusesRunsThatCannotFinishBeforeTheyStart) {
  write("scenario.json", kOneWinScenario);
  struct Case {
    std::vector<std::string> extra;
    const char* message;
  };
  std::vector<Case> cases = {
      {{"--to", ""}, "--to must not be empty"},
      {{"--to", std::string(995, 'a')}, "--to is 995 characters long"},
      {{"--base-unit", "0.0001"}, "gives a first stake of 0"},
      {{"--base-unit", "0"}, "gives a first stake of 0"},
      // The stake per number rounds to 0.00: nothing would lie on the table.
      {{"--base-unit", "0.0003"}, "the first stake, 0.01, is less than one cent per number"},
      {{"--base-unit", "0.004"}, "the first stake, 0.07, is less than one cent per number"},
      {{"--base-unit", "0.0049", "--progression", "Martingale Plus"},
       "the Martingale Plus top-up of one base unit per number is less than one cent"},
      {{"--data", "outbox-file"}, "is not a folder"},
      {{"--data", "data-file"}, "is not a folder"},
  };
#ifndef _WIN32  // cmd.exe, which starts the program on Windows, ends a command at a line break
  cases.insert(
      cases.end(),
      {
          {{"--to", "me@example.com\nBcc: all@example.com"}, "--to must not hold a line break"},
          {{"--to", "me@example.com\r"}, "--to must not hold a line break"},
          {{"--currency", "EUR\n"}, "--currency must not hold a line break"},
          {{"--casino", "C\r\nX-Evil: 1"}, "--casino must not hold a line break"},
          {{"--data", "outbox-link"}, "is a link"},
      });
  fs::create_directories(dir_ / "outbox-link");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "outbox-link" / "outbox");
#endif
  fs::create_directories(dir_ / "elsewhere");  // a real folder: only the link gives it away
  fs::create_directories(dir_ / "outbox-file");
  write("outbox-file/outbox", "a file where the outbox belongs");
  write("data-file", "a file where the data folder belongs");
  for (const auto& c : cases) {
    const Outcome o = run(play_args(c.extra));
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir_ / "trace.jsonl")) << c.message;
    EXPECT_FALSE(fs::exists(dir_ / "data")) << c.message;
    EXPECT_FALSE(fs::exists(dir_ / "outbox-file" / "series.jsonl")) << c.message;
    EXPECT_FALSE(fs::exists(dir_ / "outbox-link" / "series.jsonl")) << c.message;
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere")) << c.message;
  }
  // The longest address the To line holds is accepted, and so is a base unit whose stake per
  // number rounds up to a cent.
  const Outcome o =
      run(play_args({"--to", std::string(994, 'a'), "--base-unit", "0.0049", "--balance", "1",
                     "--goal", "0.01", "--max-loss", "1", "--live-stats", "no"}));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fs::exists(dir_ / "data" / "outbox" / "report-0001.eml"), true) << o.err;
}

TEST_F(RotamorSim, InstallEditsTheHostFilesInTheFolderGiven) {
  fs::copy(HALVORN_FIXTURES "/host", dir_ / "host");
  const Outcome o = run({"install", "host"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* file : {"index.html", "scripts.js"}) {
    // Written back with the platform's line ends: CR LF on Windows.
    EXPECT_EQ(read_bytes(dir_ / "host" / file),
              platform_text(read_bytes(fs::path(HALVORN_FIXTURES "/host_installed") / file)))
        << file;
  }
  EXPECT_NE(o.out.find("index.html: changed"), std::string::npos) << o.out;
}

// The exit status tells whether both files were brought to their installed state, and the
// output says which one was not.
TEST_F(RotamorSim, InstallExitsNonZeroForAHalfInstall) {
  const std::string anchor2 = "max=\"36\">";
  const struct {
    const char* what;
    const char* removed;             // a host file taken away first, or nothing
    std::string edit_from, edit_to;  // an edit of index.html first, or nothing
    bool installed_before;
    int status;
    const char* index_state;
    const char* script_state;
  } cases[] = {
      {"both files", nullptr, "", "", false, 0, "changed", "changed"},
      {"both installed already", nullptr, "", "", true, 0, "unchanged", "unchanged"},
      {"index.html missing", "index.html", "", "", false, 1, "unchanged, NOT installed", "changed"},
      {"scripts.js missing", "scripts.js", "", "", false, 1, "changed", "unchanged, NOT installed"},
      // Insertion 2 finds no anchor, so insertion 1 is not written either: the page is left as
      // it was, not half installed.
      {"the page without anchor 2", nullptr, anchor2, "max=\"37\">", false, 1,
       "unchanged, NOT installed", "changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "host");
    fs::copy(c.installed_before ? HALVORN_FIXTURES "/host_installed" : HALVORN_FIXTURES "/host",
             dir_ / "host");
    if (c.removed) fs::remove(dir_ / "host" / c.removed);
    if (!c.edit_from.empty()) {
      std::string page = read_bytes(dir_ / "host" / "index.html");
      page.replace(page.find(c.edit_from), c.edit_from.size(), c.edit_to);
      write("host/index.html", page);
    }
    const Outcome o = run({"install", "host"});
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_NE(o.out.find(std::string("index.html: ") + c.index_state + "\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(std::string("scripts.js: ") + c.script_state + "\n"), std::string::npos)
        << o.out;
    if (c.status != 0) {
      EXPECT_NE(o.out.find("the strategy is not installed in "), std::string::npos) << o.out;
    }
  }
}

// Uninstall, too, removes what a killed rewrite left in the folder it edits, and nothing else.
TEST_F(RotamorSim, UninstallSweepsStaleTemporaryFiles) {
  fs::copy(HALVORN_FIXTURES "/host_installed", dir_ / "host");
  const std::string stale = ".index.html.halvorn-4000001-0.tmp";
  write("host/" + stale, "partial");
  write("host/notes.txt", "kept");
  const Outcome o = run({"uninstall", "host"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_FALSE(fs::exists(dir_ / "host" / stale));
  EXPECT_EQ(read_bytes(dir_ / "host" / "notes.txt"), "kept");
}

TEST_F(RotamorSim, StudyPrintsTheSameForAnyNumberOfThreads) {
  const std::vector<std::string> study = {"study",         "--runs",    "3000",   "--seed", "41",
                                          "--progression", "Fibonacci", "--rule", "FTW"};
  for (const bool as_json : {false, true}) {
    std::vector<std::string> one = study, many = study;
    one.insert(one.end(), {"--jobs", "1"});
    many.insert(many.end(), {"--jobs", "5"});
    if (as_json) {
      one.push_back("--json");
      many.push_back("--json");
    }
    const Outcome a = run(one), b = run(many);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    if (!as_json) {
      EXPECT_NE(a.out.find("runs: 3000, seeds 41 to 3040"), std::string::npos) << a.out;
      EXPECT_NE(a.out.find("every round bet 18 numbers: 0 (must be 0)"), std::string::npos)
          << a.out;
      continue;
    }
    const json j = json::parse(a.out);
    EXPECT_EQ(j["runs"], 3000);
    long long total = 0;
    for (const char* outcome : {"Won", "Lost", "Table Limit", "Tied"}) {
      total += j["outcomes"][outcome].get<long long>();
      const double share = j["outcomes"][outcome].get<double>() / 3000;
      EXPECT_LE(j["intervals"][outcome][0].get<double>(), share) << outcome;
      EXPECT_GE(j["intervals"][outcome][1].get<double>(), share) << outcome;
    }
    EXPECT_EQ(total, 3000);
    for (const char* key :
         {"exact", "mean_spins", "mean_staked", "mean_final_balance", "worst_drawdown"}) {
      EXPECT_TRUE(j.contains(key)) << key;
    }
    for (const char* key :
         {"tracked_differs_all_18", "tracked_differs_other", "past_loss_line", "errors"}) {
      EXPECT_EQ(j["audit"][key], 0) << key;
    }
  }
}

TEST_F(RotamorSim, StudyChartAndItsRefusals) {
  const Outcome o = run({"study", "--runs", "500", "--table-limit", "1", "--goal", "20",
                         "--max-loss", "90", "--chart", "finals.svg", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_GT(json::parse(o.out)["outcomes"]["Table Limit"].get<int>(), 0) << o.out;
  const std::string svg = read_bytes(dir_ / "finals.svg");
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u)
      << svg.substr(0, 80);
  EXPECT_NE(svg.find("Final balances of 500 runs"), std::string::npos);
  EXPECT_NE(svg.find("class=\"bar\""), std::string::npos);
  EXPECT_NE(svg.find("<g id=\"exact\">\n<circle class=\"point\""),
            std::string::npos);  // the exact distribution

  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"study", "--form"}, "unknown option --form"},
      {{"study", "--runs", "0"}, "--runs must be a whole number from 1"},
      {{"study", "--jobs", "two"}, "--jobs must be a whole number from 1"},
      {{"study", "--balance", "100.005"}, "not a whole number of cents"},
      {{"study", "--table-limit", "x"}, "--table-limit must be a number"},
  };
  for (const auto& c : cases) {
    const Outcome bad = run(c.args);
    EXPECT_EQ(bad.status, 2) << c.args[1];
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

// `text` with `insert` put after the first occurrence of `after`, which it must hold.
std::string with_after(std::string text, const std::string& after, const std::string& insert) {
  const auto at = text.find(after);
  EXPECT_NE(at, std::string::npos) << after;
  if (at != std::string::npos) text.insert(at + after.size(), insert);
  return text;
}

// Install, then uninstall: where the files are as the installer left them, every insertion is
// taken back exactly and the host's files come back byte for byte (with the platform's line
// ends, as every rewrite writes them).
TEST_F(RotamorSim, UninstallAfterInstallGivesBackTheHostFilesByteForByte) {
  const std::string index = read_bytes(HALVORN_FIXTURES "/host/index.html");
  const std::string scripts = read_bytes(HALVORN_FIXTURES "/host/scripts.js");
  const std::string orvieta = "<option value=\"Orvieta\">Orvieta</option> \n";
  const std::string orvieta_no_space = "<option value=\"Orvieta\">Orvieta</option>\n";
  std::string index_without_anchor1 = index;
  index_without_anchor1.replace(index.find(orvieta), orvieta.size(), orvieta_no_space);
  std::string index_without_last_line_end = index;
  index_without_last_line_end.pop_back();

  struct Case {
    const char* name;
    std::string index, scripts;
    int install_status;
  };
  const Case cases[] = {
      {"sample host files", index, scripts, 0},
      // Insertion 1 finds no anchor: the page is left as it was, the script's texts are made
      // and taken back.
      {"drop-down anchor without its space", index_without_anchor1, scripts, 1},
      // Too few lines follow anchor 4 to be copied: the function stays open to the end.
      {"toggle anchor followed by two lines", index,
       "toggleTessarOptions();\nif (x) {\n    pellucidInput.value = \"\";\n}\n}\n", 0},
      {"page without a last line end", index_without_last_line_end, scripts, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "host");
    fs::create_directories(dir_ / "host");
    write("host/index.html", c.index);
    write("host/scripts.js", c.scripts);
    ASSERT_EQ(run({"install", "host"}).status, c.install_status);
    ASSERT_NE(read_bytes(dir_ / "host" / "scripts.js").find("toggleHalvornOptions"),
              std::string::npos);

    const Outcome o = run({"uninstall", "host"});
    ASSERT_EQ(o.status, 0) << o.err;
    // A page that did not get all of its texts was never rewritten.
    EXPECT_EQ(read_bytes(dir_ / "host" / "index.html"),
              c.install_status == 0 ? platform_text(c.index) : c.index);
    EXPECT_EQ(read_bytes(dir_ / "host" / "scripts.js"), platform_text(c.scripts));
    EXPECT_NE(o.out.find(c.install_status == 0 ? "index.html: strategy removed"
                                               : "index.html: no strategy found, unchanged"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("scripts.js: strategy removed"), std::string::npos) << o.out;
    // The installer's own run at load, pointed elsewhere, stays out of the output.
    EXPECT_EQ(o.out.find("An error occurred"), std::string::npos) << o.out;
  }
}

// A page edited since the install no longer holds a text as the installer left it. Its blocks
// then go with the block removals: what stays beyond the host's own lines is the empty lines
// that the texts put in front of their blocks (two in the page, after the element that closes
// the lucky-number input; one in the script, after the host's toggle function), which belong to
// no block. A text still as the installer left it is taken back exactly all the same.
TEST_F(RotamorSim, UninstallOfAnEditedPageRemovesTheBlocksButTheirEmptyLines) {
  const std::string index = read_bytes(HALVORN_FIXTURES "/host/index.html");
  const std::string scripts = read_bytes(HALVORN_FIXTURES "/host/scripts.js");
  const std::string input_closed = "max=\"36\">\n                                    </div>\n";
  const std::string host_toggle_closed = "pellucidInput.value = \"\";\n        }\n    });\n}\n";
  const std::string toggle_anchor_last =
      "toggleTessarOptions();\nif (x) {\n    pellucidInput.value = \"\";";

  struct Case {
    const char* name;
    std::string index, scripts;
    std::string edited_from, edited_to;  // in index.html, or in scripts.js when not found there
    std::string index_after, scripts_after;
  };
  const Case cases[] = {
      {"a label changed in the page", index, scripts, ">Follow The Winner<", ">Winner<",
       with_after(index, input_closed, "\n\n"), scripts},
      {"a comment added in the toggle function", index, scripts,
       "            progContainer.classList.remove('hidden');\n",
       "            progContainer.classList.remove('hidden');\n            // shown\n", index,
       with_after(scripts, host_toggle_closed, "\n")},
      // The anchor line ended the file; its function stays open to the end, so its block runs
      // there, and the anchor line keeps the line end that the inserted text gave it.
      {"toggle anchor on the last line, the function edited", index, toggle_anchor_last,
       "    // Add event listener", "    // Listen", index, toggle_anchor_last + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "host");
    fs::create_directories(dir_ / "host");
    write("host/index.html", c.index);
    write("host/scripts.js", c.scripts);
    ASSERT_EQ(run({"install", "host"}).status, 0);
    bool edited = false;
    for (const char* file : {"host/index.html", "host/scripts.js"}) {
      // The installed files have the platform's line ends.
      const std::string from = platform_text(c.edited_from), to = platform_text(c.edited_to);
      std::string text = read_bytes(dir_ / file);
      const auto at = text.find(from);
      if (edited || at == std::string::npos) continue;
      text.replace(at, from.size(), to);
      write(file, text);
      edited = true;
    }
    ASSERT_TRUE(edited);

    const Outcome o = run({"uninstall", "host"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_bytes(dir_ / "host" / "index.html"), platform_text(c.index_after));
    EXPECT_EQ(read_bytes(dir_ / "host" / "scripts.js"), platform_text(c.scripts_after));
  }
}

TEST_F(RotamorSim, UninstallWithoutTheStrategyChangesNothingAndSaysSo) {
  fs::copy(HALVORN_FIXTURES "/host", dir_ / "host");
  const Outcome o = run({"uninstall", "host"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* file : {"index.html", "scripts.js"}) {
    // Not even rewritten: on Windows its LF line ends stay.
    EXPECT_EQ(read_bytes(dir_ / "host" / file),
              read_bytes(fs::path(HALVORN_FIXTURES "/host") / file))
        << file;
  }
  EXPECT_NE(o.out.find("index.html: no strategy found, unchanged"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("nothing changed"), std::string::npos) << o.out;
}

TEST_F(RotamorSim, UninstallNeedsBothHostFiles) {
  fs::copy(HALVORN_FIXTURES "/host_installed", dir_ / "host");
  fs::remove(dir_ / "host" / "scripts.js");
  const Outcome o = run({"uninstall", "host"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("scripts.js not found"), std::string::npos) << o.err;
  EXPECT_EQ(read_bytes(dir_ / "host" / "index.html"),
            read_bytes(HALVORN_FIXTURES "/host_installed/index.html"));
  EXPECT_EQ(run({"uninstall", "no-such-folder"}).status, 2);
}

}  // namespace
