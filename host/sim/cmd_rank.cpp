// rotamor-sim rank: the candidate base units of a table, each with the exact chance of the
// simulator's game beside the module's 1000-run percentage, and whether the module's pick is
// the exact best.
#include <cstdio>
#include <string>
#include <vector>

#include "host/rotamor.h"
#include "host/sim/commands.h"
#include "strategy/halvorn.h"
#include "strategy/odds/odds.h"

namespace rotamor_sim::cmd {

using namespace cli;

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
  // The candidates exactly as the module gets them: from the bot.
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
          halvorn::odds::exact(halvorn::odds::SimulatorGame{unit, balance, goal, max_loss}).p_won;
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
  std::printf("%-10s %-10s %10s %14s\n", "base unit", "admissible", "exact %", "module % (1000)");
  for (const Row& row : rows) {
    if (row.admissible) {
      std::printf("%-10s %-10s %10.4f %14.1f\n", shortest(row.unit).c_str(), "yes", row.exact,
                  row.module);
    } else {
      std::printf("%-10s %-10s %10s %14s\n", shortest(row.unit).c_str(), "no", "-", "-");
    }
  }
  const bool exact_best = pick == rows[best].unit;
  std::printf("module's pick %s (%.1f %%) %s\n", shortest(pick).c_str(), pick_percentage,
              exact_best ? "is the exact best" : "is not the exact best");
  std::printf("%s %.2f\n", shortest(rows[best].unit).c_str(), rows[best].exact);
  return 0;
}

}  // namespace rotamor_sim::cmd
