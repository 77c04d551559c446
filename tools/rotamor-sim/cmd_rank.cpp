// rotamor-sim rank: the candidate base units of a table, each with the exact chance of the
// simulator's game beside the module's 1000-run percentage, and whether the module's pick is
// the exact best.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/rotamor.h"
#include "tools/rotamor-sim/commands.h"
#include "strategy/halvorn.h"
#include "analysis/odds/odds.h"

namespace rotamor_sim::cmd {

using namespace cli;

namespace {

// A percentage of the module's 1000 runs with its 95 % Wilson interval, in percent.
std::string with_interval(double percent) {
  const auto reached = static_cast<std::uint64_t>(std::llround(percent * 10));
  const auto ci = halvorn::odds::wilson_interval(reached, 1000);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %% [%.1f, %.1f]", percent, 100 * ci.low, 100 * ci.high);
  return text;
}

}  // namespace

int rank(const Args& args) {
  expect_positional(args, 3, "BALANCE GOAL MAX_LOSS");
  const double balance = number(args.positional[0], "BALANCE");
  const double goal = number(args.positional[1], "GOAL");
  const double max_loss = number(args.positional[2], "MAX_LOSS");
  const std::string casino = args.text("casino", "Demo Casino");
  const std::string table = args.text("table", "European Roulette");
  const std::string currency = args.text("currency", "EUR");
  Config config;
  if (args.values.count("base-units")) {
    config.base_units = number_list(args.values.at("base-units"), "--base-units");
  }
  const Modules modules;
  modules.configure(config);
  // The candidates exactly as the module gets them: from the bot, whose library exports
  // rotamor::bot() under its C++ name (the same on both systems' toolchains).
  using bot_fn = rotamor::Rotamor& (*)();
  const auto bot = modules.bot.function<bot_fn>("_ZN7rotamor3botEv");
  const std::vector<double> candidates = bot().get_base_units(casino, table, currency);
  if (candidates.empty()) throw std::runtime_error("rank: the table offers no base units");

  const auto percentage =
      modules.strategy.function<halvorn::Halvorn_Percentage_fn>("Halvorn_Percentage");
  const auto optimal =
      modules.strategy.function<halvorn::Halvorn_Optimal_Base_Unit_fn>("Halvorn_Optimal_Base_Unit");

  struct Row {
    double unit;
    bool admissible;
    double exact = 0;   // percent
    double module = 0;  // percent, 1000 runs
  };
  std::vector<Row> rows;
  for (const double unit : candidates) {
    Row row{unit, unit <= goal && unit <= balance && unit <= max_loss};
    if (row.admissible) {
      row.exact =
          100 *
          halvorn::odds::exact(halvorn::odds::SimulatorGame{unit, balance, goal, max_loss}).of(halvorn::live::Outcome::kWon);
      row.module = percentage(unit, balance, goal, max_loss);
    }
    rows.push_back(row);
  }
  const auto [pick, pick_percentage] = optimal(casino, table, currency, balance, goal, max_loss);
  std::fflush(stdout);

  // The exact best, first in the host's order among equals, as the module breaks ties.
  std::size_t best = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].exact > rows[best].exact) best = i;
  }
  std::printf("%-10s %-10s %10s   %s\n", "base unit", "admissible", "exact %",
              "module % of 1000 runs [95 % Wilson]");
  for (const Row& row : rows) {
    if (row.admissible) {
      std::printf("%-10s %-10s %10.4f   %s\n", shortest(row.unit).c_str(), "yes", row.exact,
                  with_interval(row.module).c_str());
    } else {
      std::printf("%-10s %-10s %10s   %s\n", shortest(row.unit).c_str(), "no", "-", "-");
    }
  }
  const bool exact_best = pick == rows[best].unit;
  std::printf("module's pick %s (%s) %s\n", shortest(pick).c_str(),
              with_interval(pick_percentage).c_str(),
              exact_best ? "is the exact best" : "is not the exact best");
  std::printf("%s %.2f\n", shortest(rows[best].unit).c_str(), rows[best].exact);
  return 0;
}

}  // namespace rotamor_sim::cmd
