// rotamor-sim compare: every progression with every candidate base unit in the live game, with
// the chance of winning, the expected result, the average loss, the largest stake and the
// expected spins, and the best by chance and by expected result.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/figures_json.h"
#include "tools/rotamor-sim/commands.h"

namespace rotamor_sim::cmd {

using namespace cli;

int compare(const Args& args) {
  expect_positional(args, 3, "BALANCE GOAL MAX_LOSS");
  const double balance = number(args.positional[0], "BALANCE");
  const double goal = number(args.positional[1], "GOAL");
  const double max_loss = number(args.positional[2], "MAX_LOSS");
  std::vector<double> base_units = {0.1, 0.2, 0.5, 1, 2, 5};
  if (args.values.count("base-units")) {
    base_units = number_list(args.values.at("base-units"), "--base-units");
  }
  std::optional<double> table_limit = 500;
  if (args.values.count("table-limit")) {
    table_limit = number(args.values.at("table-limit"), "--table-limit");
  }
  const halvorn::odds::Comparison c =
      halvorn::odds::compare(balance, goal, max_loss, base_units, table_limit);
  if (args.flags.count("json")) {
    std::printf("%s\n", halvorn::odds::compare_json(c).dump().c_str());
    return 0;
  }
  std::printf("live game: balance %s, goal %s, loss limit %s, table limit %s\n",
              money(balance).c_str(), money(goal).c_str(), money(max_loss).c_str(),
              table_limit ? shortest(*table_limit).c_str() : "none");
  std::printf("%-16s %9s %9s %12s %12s %12s %12s\n", "progression", "base unit", "P(Won) %",
              "exp. result", "avg. loss", "max stake", "exp. spins");
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const halvorn::odds::CompareRow& row = c.rows[i];
    if (!row.error.empty()) {
      std::printf("%-16s %9s   %s\n", row.progression.c_str(), shortest(row.base_unit).c_str(),
                  row.error.c_str());
      continue;
    }
    std::string marks;
    if (c.best_by_p_won == i) marks += "  best chance";
    if (c.best_by_expected_result == i) marks += "  best expected result";
    std::printf("%-16s %9s %9.4f %12.4f %12.4f %12s %12.2f%s\n", row.progression.c_str(),
                shortest(row.base_unit).c_str(), 100 * row.odds.p_won,
                row.figures.expected_result, row.figures.mean_loss,
                money(row.figures.max_stake).c_str(), row.odds.expected_spins, marks.c_str());
  }
  return 0;
}

}  // namespace rotamor_sim::cmd
