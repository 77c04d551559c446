// Reading scenario files: every key, and a clear error for every kind of mistake.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/sim/scenario.h"
#include "tests/support/temp_files.h"

namespace rotamor_sim {
namespace {

using nlohmann::json;

// Parses one document that uses the keys together and compares the fields of the result, then
// parses an empty object to see what absent keys leave behind.
TEST(SimScenario, ReadsEveryKey) {
  const auto s = parse_scenario(json::parse(R"({
    "history": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 36],
    "spins": [17, 0],
    "can_I_bet": [true, false],
    "bet_time_closed": [false],
    "is_light": [true, true, false],
    "max_bets": [250, 5],
    "base_units": [0.5, 1],
    "optimize_bet_placement": ["Old way", [[2, 0, 0.5], [0, 3, 0]]]
  })"),
                                "test");
  // The 14 results are 1 to 12 plus 0 and 36, so both ends of the wheel's range are accepted.
  EXPECT_EQ(s.history->size(), 14u);
  EXPECT_EQ(s.spins, (std::deque<int>{17, 0}));
  EXPECT_EQ(s.can_I_bet, (std::deque<bool>{true, false}));
  EXPECT_EQ(s.bet_time_closed, (std::deque<bool>{false}));
  EXPECT_EQ(s.is_light.size(), 3u);
  EXPECT_EQ(*s.max_bets, (std::vector<double>{250, 5}));
  EXPECT_EQ(*s.base_units, (std::vector<double>{0.5, 1}));
  // This has to be an ASSERT: the lines below index elements 0 and 1, which would be out of bounds
  // in a shorter queue.
  ASSERT_EQ(s.optimize_bet_placement.size(), 2u);
  EXPECT_EQ(std::get<std::string>(s.optimize_bet_placement[0]), "Old way");
  // std::get throws if the element holds the other alternative, so this also checks that an array
  // answer became a plan and not a text.
  const auto& plan = std::get<rotamor::PlacementPlan>(s.optimize_bet_placement[1]);
  EXPECT_EQ(plan.bets, (std::vector<double>{2, 0, 0.5}));
  EXPECT_EQ(plan.doubles, (std::vector<long long>{0, 3, 0}));

  // No key is required. A missing history stays unset, which differs from an empty list, while
  // missing spins are simply an empty queue.
  const auto empty = parse_scenario(json::object(), "test");
  EXPECT_FALSE(empty.history);
  EXPECT_TRUE(empty.spins.empty());
}

TEST(SimScenario, NamesTheWrongKeyOrValue) {
  const struct {
    const char* document;
    const char* message;
  } cases[] = {
      {R"([])", "expected a JSON object"},
      {R"({"spin": [1]})", "unknown key \"spin\""},
      {R"({"history": [1, 2, 3]})", "key \"history\": holds 3 results"},
      {R"({"spins": [3, 37]})", "key \"spins\": element 1 is 37"},
      {R"({"spins": [1.5]})", "key \"spins\": element 0 is 1.5"},
      {R"({"spins": 4})", "key \"spins\": expected an array, got a number"},
      {R"({"can_I_bet": [true, 1]})", "key \"can_I_bet\": element 1 is 1, not true or false"},
      {R"({"is_light": "no"})", "key \"is_light\": expected an array, got a text"},
      {R"({"max_bets": [100, "x"]})", "key \"max_bets\": element 1 is \"x\""},
      {R"({"base_units": {"a": 1}})", "key \"base_units\": expected an array, got an object"},
      {R"({"optimize_bet_placement": ["New way"]})", "the only text answer is \"Old way\""},
      {R"({"optimize_bet_placement": [[[1, 2], [0]]]})", "fewer doubles than bets"},
      {R"({"optimize_bet_placement": [[[1], [0.5]]]})", "doubles[0] is 0.5"},
      {R"({"optimize_bet_placement": [[[1]]]})", "not \"Old way\" or [bets, doubles]"},
  };
  // Each message is matched as a part of the error text, so wording around it may change freely.
  for (const auto& c : cases) {
    try {
      // The documents must be well-formed JSON: a parse error of the library is not a
      // std::runtime_error and would escape the handler below.
      parse_scenario(json::parse(c.document), "s.json");
      ADD_FAILURE() << "accepted " << c.document;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.document << " -> " << e.what();
      EXPECT_NE(std::string(e.what()).find("s.json"), std::string::npos) << e.what();
    }
  }
}

// Wraps `inner` in `depth` arrays: depth 2 with "1" gives [[1]].
std::string nested_arrays(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(SimScenario, RefusesDeepNestingAndNumbersOutOfRangeNamingTheFile) {
  const auto dir = std::filesystem::temp_directory_path() / "sim_scenario_limits";
  std::filesystem::create_directories(dir);
  const auto file = dir / "s.json";
  // The case with 62 arrays sits exactly on the limit: the object, the max_bets array and 62 more
  // make 64 levels. It therefore passes the depth check and is refused for its element instead.
  // 1e400 and -1e309 are well-formed numbers, but lie beyond the range of a double.
  const struct {
    std::string document;
    const char* message;
  } cases[] = {
      // Documents this deep once overflowed the stack: in the parser's message, or in one
      // that showed the wrong element whole.
      {nested_arrays(47000), "deeper than 64 levels"},
      {R"({"max_bets": )" + nested_arrays(47000) + "}", "deeper than 64 levels"},
      {R"({"max_bets": [)" + nested_arrays(62, "1") + "]}", "element 0 is an array of 1 element"},
      {R"({"max_bets": [1e400]})", "cannot be read as JSON"},
      {R"({"base_units": [-1e309]})", "cannot be read as JSON"},
      {R"({"spins": [")" + std::string(100000, 's') + R"("]})", "element 0 is \"sss"},
      {R"({")" + std::string(100000, 'k') + R"(": 1})", "unknown key"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the whole document is on disk
    // before it is loaded; trunc drops the previous case's text.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.document;
    try {
      load_scenario(file);
      ADD_FAILURE() << "accepted " << c.document.substr(0, 80);
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message.substr(0, 300);
      EXPECT_NE(message.find(file.string()), std::string::npos) << message.substr(0, 300);
      // Some documents hold around 100,000 characters, so a message that quoted the offending key
      // or value in full would exceed this bound.
      EXPECT_LT(message.size(), 1000u) << message.substr(0, 300);
    } catch (const std::exception& e) {
      // Reached by exceptions of other types, such as the JSON library's own, which derive from
      // std::exception directly.
      ADD_FAILURE() << "not a std::runtime_error: " << std::string(e.what()).substr(0, 300);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(SimScenario, FileErrorsNameTheFile) {
  const halvorn::testing::TempDir dir("sim_scenario_");
  const auto file = dir / "broken.json";
  std::ofstream(file) << R"({"spins": [1,)";
  EXPECT_THROW(
      {
        try {
          load_scenario(file);
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("broken.json: not valid JSON"), std::string::npos);
          // Rethrown so that the surrounding EXPECT_THROW still sees the exception after its text
          // was checked.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(load_scenario(dir / "missing.json"), std::runtime_error);
}

}  // namespace
}  // namespace rotamor_sim
