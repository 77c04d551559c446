// rotamor-sim rank: the candidate base units of a table, each with the exact chance of the
// simulator's game (or, with --live, of the live game) beside the module's 1000-run percentage,
// and whether the module's pick is the exact best.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/odds.h"
#include "host/rotamor.h"
#include "strategy/halvorn.h"
#include "strategy/money.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"

namespace rotamor_sim::cmd {

using namespace cli;

namespace {

struct Interval {
  double low, high;  // percent
};

// The 95 % Wilson interval of a percentage of the module's 1000 runs, in percent.
Interval module_interval(double percent) {
  const auto reached = static_cast<std::uint64_t>(std::llround(percent * 10));
  const auto ci = halvorn::odds::wilson_interval(reached, 1000);
  return {100 * ci.low, 100 * ci.high};
}

std::string with_interval(double percent) {
  const Interval ci = module_interval(percent);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %% [%.1f, %.1f]", percent, ci.low, ci.high);
  return text;
}

struct Row {
  double unit = 0;
  bool admissible = false;
  std::optional<std::string> why_not;  // why the candidate is not admissible
  double exact = 0;                    // percent
  double expected_result = 0;          // live: the expected final balance less the start
  double module = 0;                   // percent of 1000 runs
};

// Why `unit` is no candidate: the module does not consider it, or no table can play it.
std::optional<std::string> inadmissible(double unit, const GameInputs& in) {
  if (!(unit <= in.goal && unit <= in.balance && unit <= in.max_loss)) {
    return "above the goal, the balance or the loss limit";
  }
  if (const auto why = unplayable_base_unit(in.game, unit, in.progression)) {
    return "the base unit" + *why;
  }
  return std::nullopt;
}

int rank(const Args& args) {
  expect_positional(args, 3, "BALANCE GOAL MAX_LOSS");
  const bool live = args.flags.count("live") != 0;
  if (!live && (args.values.count("progression") || args.values.count("table-limit") ||
                args.values.count("rule"))) {
    throw UsageError("--progression, --rule and --table-limit need --live");
  }
  GameInputs in;
  in.game = live ? Game::kLive : Game::kSimulator;
  in.balance = number(args.positional[0], "BALANCE");
  in.goal = number(args.positional[1], "GOAL");
  in.max_loss = number(args.positional[2], "MAX_LOSS");
  if (live) {
    in.progression = progression_named(args.text("progression", kDefaultProgression));
    in.rule = rule_named(args.text("rule", kDefaultRule));
    if (args.values.count("table-limit")) {
      in.table_limit = number(args.values.at("table-limit"), "--table-limit");
    }
  }
  check_game(in, kPositionalNames);
  const std::string casino = args.text("casino", kDefaultCasino);
  const std::string table = args.text("table", kDefaultTable);
  const std::string currency = args.text("currency", kDefaultCurrency);
  Config config;
  if (args.values.count("base-units")) {
    config.base_units = number_list(args.values.at("base-units"), "--base-units");
  }
  const Modules modules;
  modules.configure(config);
  // The candidates and the limit exactly as the module gets them: from the bot.
  rotamor::Rotamor& bot = modules.bot.function<bot_fn>("rotamor_sim_bot")();
  const std::vector<double> candidates = bot.get_base_units(casino, table, currency);
  if (candidates.empty()) throw std::runtime_error("rank: the table offers no base units");
  if (live && !in.table_limit) {
    const std::vector<double> limits = bot.max_bets(casino, table);
    if (limits.empty()) throw std::runtime_error("rank: the table reports no limit");
    in.table_limit = limits[0];
  }

  const auto percentage =
      modules.strategy.function<halvorn::Halvorn_Percentage_fn>("Halvorn_Percentage");
  const auto optimal =
      modules.strategy.function<halvorn::Halvorn_Optimal_Base_Unit_fn>("Halvorn_Optimal_Base_Unit");

  std::vector<Row> rows;
  for (const double unit : candidates) {
    Row row;
    row.unit = unit;
    row.why_not = inadmissible(unit, in);
    row.admissible = !row.why_not;
    if (row.admissible) {
      if (live) {
        const auto odds = halvorn::odds::exact(
            halvorn::odds::LiveGame{in.progression, unit, in.balance, in.goal, in.max_loss,
                                    in.table_limit, in.rule});
        row.exact = 100 * odds.of(halvorn::live::Outcome::kWon);
        row.expected_result = odds.expected_final_balance - halvorn::round2(in.balance);
      } else {
        row.exact = 100 * halvorn::odds::exact(
                              halvorn::odds::SimulatorGame{unit, in.balance, in.goal, in.max_loss})
                              .of(halvorn::live::Outcome::kWon);
      }
      row.module = percentage(unit, in.balance, in.goal, in.max_loss);
    }
    rows.push_back(row);
  }
  const auto [pick, pick_percentage] =
      optimal(casino, table, currency, in.balance, in.goal, in.max_loss);
  std::fflush(stdout);

  // The exact best among the admissible, first in the host's order among equals, as the
  // module breaks ties; none when no candidate is admissible.
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].admissible && (!best || rows[i].exact > rows[*best].exact)) best = i;
  }

  if (args.flags.count("json")) {
    using nlohmann::json;
    json input = input_json(in);
    input["casino"] = casino;
    input["table"] = table;
    input["currency"] = currency;
    input["base_units"] = candidates;
    json list = json::array();
    for (const Row& row : rows) {
      json item = {{"base_unit", row.unit}, {"admissible", row.admissible}};
      if (row.admissible) {
        const Interval ci = module_interval(row.module);
        item["exact"] = row.exact;
        if (live) item["expected_result"] = row.expected_result;
        item["module"] = row.module;
        item["module_interval"] = {ci.low, ci.high};
      } else {
        item["exact"] = nullptr;
        item["module"] = nullptr;
        item["module_interval"] = nullptr;
        item["not_admissible"] = *row.why_not;
      }
      list.push_back(item);
    }
    const Interval pick_ci = module_interval(pick_percentage);
    json out = {
        {"input", input},
        {"candidates", list},
        {"module_pick",
         {{"base_unit", pick},
          {"module", pick_percentage},
          {"module_interval", {pick_ci.low, pick_ci.high}}}},
        {"exact_best",
         best ? json{{"base_unit", rows[*best].unit}, {"exact", rows[*best].exact}} : json()},
        {"module_pick_is_exact_best", best ? json(pick == rows[*best].unit) : json()},
    };
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }

  if (live) {
    std::printf("live game, %s, table limit %s\n", in.progression.c_str(),
                shortest(*in.table_limit).c_str());
    std::printf("%-10s %-10s %10s %16s   %s\n", "base unit", "admissible", "exact %",
                "expected result", "module % of 1000 runs [95 % Wilson]");
  } else {
    std::printf("%-10s %-10s %10s   %s\n", "base unit", "admissible", "exact %",
                "module % of 1000 runs [95 % Wilson]");
  }
  for (const Row& row : rows) {
    if (row.admissible && live) {
      std::printf("%-10s %-10s %10.4f %16.4f   %s\n", shortest(row.unit).c_str(), "yes", row.exact,
                  row.expected_result, with_interval(row.module).c_str());
    } else if (row.admissible) {
      std::printf("%-10s %-10s %10.4f   %s\n", shortest(row.unit).c_str(), "yes", row.exact,
                  with_interval(row.module).c_str());
    } else if (live) {
      std::printf("%-10s %-10s %10s %16s   %s\n", shortest(row.unit).c_str(), "no", "-", "-",
                  row.why_not->c_str());
    } else {
      // The reason is shown where it is not the module's own test (which README's example
      // and the scripts that read the table know as a bare "-").
      std::printf("%-10s %-10s %10s   %s\n", shortest(row.unit).c_str(), "no", "-",
                  row.why_not->rfind("above", 0) == 0 ? "-" : row.why_not->c_str());
    }
  }
  if (!best) {
    std::printf(
        "no candidate is admissible: each is above the goal, the balance or the loss limit, or "
        "its stakes cannot be placed, so there is no best\n");
    std::printf("the module answers %s (%.1f %%) all the same\n", shortest(pick).c_str(),
                pick_percentage);
    return 0;
  }
  std::printf("module's pick %s (%s) %s\n", shortest(pick).c_str(),
              with_interval(pick_percentage).c_str(),
              pick == rows[*best].unit ? "is the exact best" : "is not the exact best");
  std::printf("%s %.2f\n", shortest(rows[*best].unit).c_str(), rows[*best].exact);
  return 0;
}

}  // namespace

const Command kRank = {
    "rank", "BALANCE GOAL MAX_LOSS [options]",
    "The table's candidate base units, each with its exact chance of reaching the goal beside "
    "the module's percentage of 1000 simulator runs, and whether the module's pick is the "
    "exact best; the last line is the exact best and its chance, e.g. \"0.2 47.42\".",
    joined(table_options(),
           {
               {"base-units", "X,Y,...", "the candidates the table offers, in the host's order",
                "the table's own"},
               {"live", "",
                "rank by the live game's exact odds (the chosen rule and progression), "
                "with the expected result (final balance less the start) beside each"},
               {"progression", "P", "the live game's progression (with --live)",
                kDefaultProgression, progression_values()},
               {"rule", "R", "the live game's betting rule (with --live)", kDefaultRule,
                rule_values()},
               {"table-limit", "L",
                "the live game's table limit (with --live): it stops before a round whose stake, "
                "over 6, is above it",
                "the table's own"},
               {"json", "",
                "print one JSON object: input, candidates (base_unit, admissible, exact, module, "
                "module_interval, in percent), module_pick, exact_best"},
           }),
    "A candidate is admissible when it is at most the goal, the balance and the loss limit, as "
    "the module decides, and its stakes can be placed (its first stake at least one cent per "
    "number). When none is admissible, rank says so and names no best.\n" +
        std::string(kLiveOutcomes),
    rank};

}  // namespace rotamor_sim::cmd
