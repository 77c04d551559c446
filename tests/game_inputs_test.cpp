// The one description of the game's inputs, through both its doors: the command line and the
// odds page's engine refuse the same inputs with the same reason (one table for both), accept
// every value and label of the choices, start from the same table limit, and page.html offers
// the choices the description holds. Every --json output is JSON alone and carries its input.
#include "analysis/odds/game_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/page/engine.h"
#include "host/sim/table.h"
#include "tests/support/page_request.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_files.h"

namespace {

using halvorn::inputs::Field;
using nlohmann::json;
namespace inputs = halvorn::inputs;

using Outcome = halvorn::testing::ProgramRun;

class GameInputs : public ::testing::Test {
 protected:
  Outcome run(const std::vector<std::string>& args) const {
    return halvorn::testing::run_program(dir_.path(), ROTAMOR_SIM, args);
  }
  halvorn::testing::TempDir dir_{"game_inputs_"};
};

// The page's request with every field good, and one of them set to `text`.
json page_request(const char* id = nullptr, const std::string& text = {}) {
  json request = halvorn::testing::good_page_request();
  if (id) request[id] = text;
  return request;
}

json page_answer(const json& request, const char* part = "odds") {
  return json::parse(halvorn::page::answer(request.dump(), part));
}

// A command line that gives a field a text, and whether it gives it positionally.
struct Line {
  std::vector<std::string> args;
  bool positional;
};

// The command lines that give `field` the text `text`: one that takes it positionally, where a
// command does, and one that takes it as an option. Each is refused before anything runs.
std::vector<Line> command_lines(Field field, const std::string& text) {
  switch (field) {
    case Field::kBalance:
      return {{{"odds", "0.1", text, "5", "50", "--live"}, true},
              {{"study", "--runs", "1", "--balance", text}, false}};
    case Field::kGoal:
      return {{{"compare", "100", text, "50"}, true},
              {{"study", "--runs", "1", "--goal", text}, false}};
    case Field::kMaxLoss:
      return {{{"rank", "100", "5", text, "--live"}, true},
              {{"study", "--runs", "1", "--max-loss", text}, false}};
    case Field::kBaseUnit:
      return {{{"odds", text, "100", "5", "50", "--live"}, true},
              {{"study", "--runs", "1", "--base-unit", text}, false}};
    case Field::kTableLimit:
      return {{{"compare", "100", "5", "50", "--table-limit", text}, false},
              {{"study", "--runs", "1", "--table-limit", text}, false}};
    case Field::kRule: return {{{"study", "--runs", "1", "--rule", text}, false}};
    case Field::kProgression:
      return {{{"odds", "0.1", "100", "5", "50", "--live", "--progression", text}, false},
              {{"study", "--runs", "1", "--progression", text}, false}};
    case Field::kBaseUnits:
      return {{{"compare", "100", "5", "50", "--base-units", text}, false},
              {{"optimal", "100", "5", "50", "--base-units", text}, false}};
    default: return {};
  }
}

TEST_F(GameInputs, ThePageAndTheCommandLineRefuseTheSameInputsWithTheSameReason) {
  const std::string long_text(300, 'x');
  const struct {
    Field field;
    std::string text;
    const char* reason;  // what the reason must say
  } cases[] = {
      {Field::kBalance, "0", "must be above 0, not 0"},
      {Field::kBalance, "-5", "must be above 0"},
      {Field::kBalance, "abc", "must be a number, not \"abc\""},
      {Field::kBalance, "0x10", "must be a number"},
      {Field::kBalance, "inf", "must be a number"},
      {Field::kBalance, "", "is empty"},
      // A decimal comma is named with the number it stands for.
      {Field::kBalance, "1,5", "must be a number, not \"1,5\": use a point: 1.5"},
      {Field::kTableLimit, " 2,50 ", "use a point: 2.50"},
      {Field::kGoal, "1,000.5", "must be a number, not \"1,000.5\""},
      // Beyond exact whole-hundredth arithmetic, in every command alike.
      {Field::kBalance, "1e16", "too large for exact whole-hundredth arithmetic"},
      // No round would be played.
      {Field::kGoal, "0", "must be above 0, not 0: a run with no goal plays no round"},
      {Field::kGoal, "-5", "must not be negative"},
      {Field::kMaxLoss, "0", "must be above 0"},
      {Field::kMaxLoss, "-1", "must not be negative"},
      {Field::kMaxLoss, "150", "150 is above the balance, 100.00: the table cannot cover stakes"},
      {Field::kBaseUnit, "0.004", "is less than one cent per number"},
      {Field::kBaseUnit, "-0.1", "-0.1 must be above 0"},
      {Field::kBaseUnit, "0.0001", "gives a first stake of 0"},
      {Field::kTableLimit, "0", "must be above 0"},
      {Field::kTableLimit, "-1", "must be above 0"},
      {Field::kTableLimit, "x", "must be a number"},
      // Negative, zero and missing candidates.
      {Field::kBaseUnits, "0.1,", "must be a number, not \"\""},
      {Field::kBaseUnits, "-0.1,0.2", "every base unit must be above 0, not \"-0.1\""},
      {Field::kBaseUnits, "0", "every base unit must be above 0"},
      {Field::kRule, "Both", "must be one of \"Go against\" (or \"Follow The Loser\"), \"FTW\""},
      {Field::kRule, long_text, "must be one of"},
      {Field::kProgression, "martingale", "must be one of \"Martingale\", \"Martingale Plus\""},
  };
  for (const auto& c : cases) {
    const inputs::FieldInfo& f = inputs::info(c.field);
    SCOPED_TRACE(std::string(f.key) + " = \"" + c.text.substr(0, 20) + "\"");
    const json page = page_answer(page_request(f.page_id, c.text));
    ASSERT_TRUE(page["field_errors"].contains(f.page_id)) << page.dump();
    const std::string page_error = page["field_errors"][f.page_id];
    // The page names the field in words; what follows is the reason.
    ASSERT_EQ(page_error.rfind(std::string(f.words) + " ", 0), 0u) << page_error;
    const std::string reason = page_error.substr(std::string(f.words).size() + 1);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // The odds need every field but the candidate base units: a fault there marks the field
    // and keeps the odds.
    EXPECT_EQ(page.contains("odds"), c.field == Field::kBaseUnits) << page.dump();

    for (const Line& line : command_lines(c.field, c.text)) {
      const Outcome o = run(line.args);
      const std::string& command = line.args[0];
      EXPECT_EQ(o.status, 2) << command << ": " << o.err;
      const std::string first_line = o.err.substr(0, o.err.find('\n'));
      const std::string name = line.positional ? f.positional : "--" + std::string(f.option);
      EXPECT_EQ(first_line, "rotamor-sim: " + name + " " + reason) << command;
      // An argument is never echoed past 80 characters.
      EXPECT_LT(first_line.size(), 300u) << first_line;
      EXPECT_EQ(o.out, "") << command;
    }
  }
}

// The target chance: `target --chance` and the page engine's "target" part refuse the same
// texts with the same reason, and only that part looks at it.
TEST_F(GameInputs, TheTargetChanceIsRefusedAlikeByTargetAndThePage) {
  const inputs::FieldInfo& f = inputs::info(Field::kTargetChance);
  for (const char* text : {"0", "-5", "100.5", "ninety", "0x10"}) {
    SCOPED_TRACE(text);
    const json page = page_answer(page_request(f.page_id, text), "target");
    ASSERT_TRUE(page["field_errors"].contains(f.page_id)) << page.dump();
    EXPECT_FALSE(page.contains("target"));
    const std::string page_error = page["field_errors"][f.page_id];
    ASSERT_EQ(page_error.rfind(std::string(f.words) + " ", 0), 0u) << page_error;
    const std::string reason = page_error.substr(std::string(f.words).size() + 1);
    const Outcome o = run({"target", "100", "5", "50", "--base-units", "0.1", "--chance", text});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), "rotamor-sim: --chance " + reason);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(page_answer(page_request(f.page_id, text), "odds")["field_errors"].empty());
  }
  // Within the range the command line and the page both take it.
  const Outcome o =
      run({"target", "100", "5", "50", "--base-units", "0.1", "--chance", "100", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(json::parse(o.out)["input"][f.key], 100);
  EXPECT_EQ(page_answer(page_request(f.page_id, "100"), "target")["target"]["target_chance"], 100);
}

TEST(GameInputsQuoting, AnArgumentIsQuotedInAtMostEightyCharacters) {
  EXPECT_EQ(inputs::quoted("Both"), "\"Both\"");
  const std::string long_text(100000, 'x');
  EXPECT_EQ(inputs::quoted(long_text).size(), 80u);
  EXPECT_EQ(inputs::quoted(std::string(78, 'y')), "\"" + std::string(78, 'y') + "\"");
  EXPECT_EQ(inputs::quoted(std::string(79, 'y')).size(), 80u);
  // A cut never splits a character of several bytes.
  std::string accents;
  for (int i = 0; i < 60; ++i) accents += "\xc3\xa9";  // é
  const std::string cut = inputs::quoted(accents);
  EXPECT_LE(cut.size(), 80u);
  EXPECT_EQ(cut.substr(cut.size() - 4), "...\"");
  EXPECT_EQ((cut.size() - 5) % 2, 0u) << cut;
}

TEST(GameInputsTexts, EmptyLongAndBrokenTextsAreRefused) {
  const struct {
    Field field;
    std::string text;
    const char* reason;  // none: accepted
  } cases[] = {
      {Field::kCasino, "", "must not be empty"},
      {Field::kTable, "T\nX", "must not hold a line break"},
      {Field::kCasino, std::string(inputs::kMaxText, 'c'), nullptr},
      {Field::kCasino, std::string(inputs::kMaxText + 1, 'c'), "characters long"},
      {Field::kTo, std::string(inputs::kMaxAddress, 'a'), nullptr},
      {Field::kTo, std::string(inputs::kMaxAddress + 1, 'a'), "characters long"},
      {Field::kVersion, "", "must not be empty"},
  };
  for (const auto& c : cases) {
    inputs::GameInputs in;
    const auto problem = inputs::read_field(c.field, c.text, in);
    if (!c.reason) {
      EXPECT_FALSE(problem) << problem->reason;
      continue;
    }
    ASSERT_TRUE(problem) << inputs::info(c.field).key;
    EXPECT_NE(problem->reason.find(c.reason), std::string::npos) << problem->reason;
  }
  // The longest casino and table together still fit the report's subject line.
  EXPECT_LE(std::string("Subject: Halvorn run Table Limit at  ()").size() + 2 * inputs::kMaxText,
            998u);
}

TEST_F(GameInputs, EveryValueAndLabelOfTheChoicesIsAcceptedEverywhere) {
  for (const Field field : {Field::kRule, Field::kProgression}) {
    const inputs::FieldInfo& f = inputs::info(field);
    for (const inputs::Choice& choice : inputs::choices(field)) {
      for (const std::string text : {choice.value, choice.label}) {
        SCOPED_TRACE(std::string(f.key) + " " + text);
        const json page = page_answer(page_request(f.page_id, text));
        EXPECT_TRUE(page["field_errors"].empty()) << page.dump();
        EXPECT_EQ(page["input"][f.key], choice.value);
        std::vector<std::vector<std::string>> lines = {{"study", "--runs", "2", "--base-unit", "1",
                                                        "--json", "--" + std::string(f.option),
                                                        text}};
        const std::string option = "--" + std::string(f.option);
        lines.push_back({"odds", "0.1", "100", "5", "50", "--live", "--json", option, text});
        lines.push_back(
            {"rank", "100", "5", "50", "--live", "--base-units", "0.1", "--json", option, text});
        if (field == Field::kRule) {
          lines.push_back(
              {"compare", "100", "5", "50", "--base-units", "0.1", "--json", option, text});
          lines.push_back({"target", "100", "5", "50", "--chance", "50", "--base-units", "0.1",
                           "--json", option, text});
        }
        for (const auto& args : lines) {
          const Outcome o = run(args);
          ASSERT_EQ(o.status, 0) << args[0] << ": " << o.err;
          EXPECT_EQ(json::parse(o.out)["input"][f.key], choice.value) << args[0];
        }
      }
    }
  }
  // play takes them through the same reading: one short run given both labels.
  const Outcome o = run({"play", "--live-stats", "no", "--seed", "3", "--base-unit", "1", "--goal",
                         "1", "--max-loss", "60", "--data", "data", "--rule", "Follow The Winner",
                         "--progression", "Super Martingale"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("choices: FTW (given as \"Follow The Winner\"), Martingale Plus (given as "
                       "\"Super Martingale\")"),
            std::string::npos)
      << o.out;
}

std::string read_text(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GameInputsPage, PageHtmlOffersTheDescriptionsChoicesAndDefaults) {
  const std::string html = read_text(HALVORN_PAGE_HTML);
  ASSERT_FALSE(html.empty());
  // The menus' choices, which the page's build puts in, in the page built; in page.html, the
  // places it puts them.
#ifdef HALVORN_BUILT_PAGE
  const std::string built = read_text(HALVORN_BUILT_PAGE);
#else
  const std::string built;
#endif
  for (const Field field : {Field::kRule, Field::kProgression}) {
    EXPECT_NE(html.find("<!--CHOICES " + std::string(inputs::info(field).page_id) + "-->"),
              std::string::npos);
  }
  for (const Field field : built.empty() ? std::vector<Field>{}
                                         : std::vector<Field>{Field::kRule, Field::kProgression}) {
    const std::string id = inputs::info(field).page_id;
    const auto from = built.find("<select id=\"" + id + "\"");
    ASSERT_NE(from, std::string::npos) << id;
    const std::string select = built.substr(from, built.find("</select>", from) - from);
    std::vector<std::pair<std::string, std::string>> options;
    const std::regex option(R"re(<option value="([^"]*)"[^>]*>([^<]*)</option>)re");
    for (std::sregex_iterator it(select.begin(), select.end(), option), end; it != end; ++it) {
      options.emplace_back((*it)[1], (*it)[2]);
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const inputs::Choice& c : inputs::choices(field)) expected.emplace_back(c.value, c.label);
    EXPECT_EQ(options, expected) << id;
  }
  // Every field the page has is there, and starts from the description's default. The target
  // chance is a field of the engine's "target" part alone, which the form does not show.
  const inputs::GameInputs defaults;
  for (const inputs::FieldInfo& f : inputs::fields()) {
    if (!f.page_id || f.field == Field::kRule || f.field == Field::kProgression ||
        f.field == Field::kTargetChance) {
      continue;
    }
    const std::regex input("<input id=\"" + std::string(f.page_id) + "\"[^>]*value=\"([^\"]*)\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(html, m, input)) << f.page_id;
    inputs::GameInputs read;
    EXPECT_FALSE(inputs::read_field(f.field, m[1].str(), read)) << f.page_id;
    inputs::GameInputs from_default;
    ASSERT_FALSE(inputs::read_field(f.field, inputs::default_text(f.field), from_default));
    // Compared as the description reads them both.
    const auto value = [&](const inputs::GameInputs& g) {
      switch (f.field) {
        case Field::kBalance: return json(g.balance);
        case Field::kGoal: return json(g.goal);
        case Field::kMaxLoss: return json(g.max_loss);
        case Field::kBaseUnit: return json(g.base_unit);
        case Field::kTableLimit: return json(g.table_limit);
        case Field::kBaseUnits: return json(g.base_units);
        default: return json();
      }
    };
    EXPECT_EQ(value(read), value(from_default)) << f.page_id;
  }
}

TEST_F(GameInputs, TheDefaultTableLimitIsTheSameEverywhere) {
  const double limit = inputs::GameInputs{}.table_limit;
  EXPECT_EQ(limit, 500);
  // What the stand-in table answers when play and study give it no limit.
  EXPECT_EQ(rotamor_sim::Table::kDefaultLimit, limit);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"odds", "0.1", "100", "5", "50", "--live", "--json"},
        {"compare", "100", "5", "50", "--base-units", "0.1", "--json"},
        {"study", "--runs", "2", "--json"},
        {"target", "100", "5", "50", "--chance", "50", "--base-units", "0.1", "--json"},
        {"rank", "100", "5", "50", "--live", "--base-units", "0.1", "--json"}}) {
    const Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << args[0] << ": " << o.err;
    EXPECT_EQ(json::parse(o.out)["input"]["table_limit"], limit) << args[0];
  }
  // The page's engine, with page.html's value (checked against the default above).
  const json page = page_answer(page_request());
  EXPECT_EQ(page["input"]["table_limit"], limit);
  // And so the same settings give the same chance through odds and compare.
  const json odds = json::parse(run({"odds", "0.1", "100", "5", "50", "--live", "--json"}).out);
  const json compare =
      json::parse(run({"compare", "100", "5", "50", "--base-units", "0.1", "--json"}).out);
  EXPECT_EQ(odds["p_won"], compare["rows"][0]["p_won"]);
}

TEST_F(GameInputs, JsonIsAloneOnStandardOutputAndCarriesItsInput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"odds", "0.1", "100", "5", "50", "--json"},
        {"odds", "0.1", "100", "5", "50", "--live", "--json", "--series", "3"},
        {"rank", "100", "5", "50", "--base-units", "0.1,0.2", "--json"},
        {"rank", "100", "5", "50", "--live", "--base-units", "0.1,0.2", "--json"},
        {"compare", "100", "5", "50", "--base-units", "0.1", "--json"},
        {"target", "100", "5", "50", "--chance", "50", "--base-units", "0.1", "--json"},
        {"study", "--runs", "3", "--json"}}) {
    const Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << args[0] << ": " << o.err;
    json doc;
    ASSERT_NO_THROW(doc = json::parse(o.out)) << args[0] << ": " << o.out;
    EXPECT_TRUE(doc.contains("input")) << args[0];
    EXPECT_EQ(doc["input"]["balance"], 100) << args[0];
  }
  // The module's own lines go to the standard error then.
  const Outcome o = run({"rank", "100", "5", "50", "--base-units", "0.1", "--json"});
  EXPECT_NE(o.err.find("Please wait while calculating"), std::string::npos) << o.err;
}

TEST_F(GameInputs, EveryCommandRefusesAnOptionGivenTwiceAndTextsItCannotCarry) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"study", "--runs", "5", "--runs", "6"}, "option --runs is given twice"},
      {{"odds", "0.1", "100", "5", "50", "--chart", "a.svg", "--chart", "b.svg"},
       "option --chart is given twice"},
      {{"play", "--casino", ""}, "--casino must not be empty"},
      {{"play", "--casino", std::string(2000, 'c')}, "--casino is 2000 characters long"},
      {{"play", "--data", ""}, "--data needs a folder name"},
      {{"play", "--scenario", ""}, "--scenario needs a file name"},
      {{"play", "--trace", ""}, "--trace needs a file name"},
      {{"play", "--table", ""}, "--table must not be empty"},
      {{"play", "--currency", ""}, "--currency must not be empty"},
      {{"play", "--version", ""}, "--version must not be empty"},
      {{"install", ""}, "DIR must not be empty"},
      {{"install", std::string(5000, 'd')}, "DIR is 5000 characters long"},
      {{"percentage", "0.1", "100", "0", "50"}, "GOAL must be above 0"},
      {{"optimal", "100", "5", "50", "--base-units", "-0.1,0.2"},
       "every base unit must be above 0"},
      {{"study", "--runs", "1000000001"}, "from 1 to 1000000000"},
      {{"--version", "extra"}, "--version takes no arguments"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 2) << c.args[0] << " " << c.reason << ": " << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
    EXPECT_EQ(o.out, "") << c.reason;
  }
}

}  // namespace
