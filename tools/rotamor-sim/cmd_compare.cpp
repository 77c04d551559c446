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
#include "tools/rotamor-sim/inputs.h"

namespace rotamor_sim::cmd {

using namespace cli;

namespace {

int compare(const Args& args) {
  expect_positional(args, 3, "BALANCE GOAL MAX_LOSS");
  GameInputs in;
  in.game = Game::kLive;
  in.balance = number(args.positional[0], "BALANCE");
  in.goal = number(args.positional[1], "GOAL");
  in.max_loss = number(args.positional[2], "MAX_LOSS");
  in.table_limit = number_option(args, "table-limit", 500);
  in.rule = rule_named(args.text("rule", kDefaultRule));
  // The base units are judged row by row: a row whose stakes no chip can place says why.
  check_game(in, kPositionalNames);
  const double balance = in.balance, goal = in.goal, max_loss = in.max_loss;
  const std::optional<double> table_limit = in.table_limit;
  std::vector<double> base_units = {0.1, 0.2, 0.5, 1, 2, 5};
  if (args.values.count("base-units")) {
    base_units = number_list(args.values.at("base-units"), "--base-units");
  }
  halvorn::odds::CompareOptions options;
  options.rule = in.rule;
  if (args.values.count("base-unit")) {
    options.own = {progression_named(args.text("progression", kDefaultProgression)),
                   number(args.values.at("base-unit"), "--base-unit")};
  }
  if (args.values.count("max-states")) {
    options.max_states = static_cast<double>(
        whole_option(args, "max-states", 0, 1, halvorn::odds::kMaxStates));
  }
  const halvorn::odds::Comparison c =
      halvorn::odds::compare(balance, goal, max_loss, base_units, table_limit, options);
  if (args.flags.count("json")) {
    nlohmann::json out = halvorn::odds::compare_json(c);
    out["input"] = input_json(in);
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }
  std::printf("live game, %s: balance %s, goal %s, loss limit %s, table limit %s\n",
              in.rule.c_str(), money(balance).c_str(), money(goal).c_str(),
              money(max_loss).c_str(), shortest(*table_limit).c_str());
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
    if (c.own == i) marks += "  yours";
    if (c.best_by_p_won == i) marks += "  best chance";
    if (c.best_by_expected_result == i) marks += "  best expected result";
    if (c.best_by_p_won_within_own_loss == i) marks += "  best chance at no more loss";
    if (c.best_by_loss_within_own_p_won == i) marks += "  least loss at no less chance";
    std::printf("%-16s %9s %9.4f %12.4f %12.4f %12s %12.2f%s\n", row.progression.c_str(),
                shortest(row.base_unit).c_str(), 100 * row.odds.of(halvorn::live::Outcome::kWon),
                row.figures.expected_result, row.figures.mean_loss,
                money(row.figures.max_stake).c_str(), row.odds.expected_spins, marks.c_str());
  }
  return 0;
}

}  // namespace

const Command kCompare = {
    "compare", "BALANCE GOAL MAX_LOSS [options]",
    "Every progression with every candidate base unit in the live game: the chance of winning, "
    "the expected result, the average loss, the largest stake and the expected spins, with the "
    "best by chance and by expected result.",
    {
        {"base-units", "X,Y,...", "the candidate base units", "0.1,0.2,0.5,1,2,5"},
        {"rule", "R", "the betting rule", kDefaultRule, rule_values()},
        {"table-limit", "L",
         "the table limit: the run stops with Table Limit before a round whose stake, over 6, is "
         "above it; above 0",
         "500"},
        {"base-unit", "U",
         "your base unit: added to the candidates when not among them, its row (with "
         "--progression) marked as yours, and the two choices that weigh risk against it"},
        {"progression", "P", "your progression, with --base-unit", kDefaultProgression,
         progression_values()},
        {"max-states", "N",
         "a row whose estimated states are above N is left out and marked, not solved"},
        {"json", "",
         "print one JSON object: input (the amounts, the rule and the table limit), rows "
         "(progression, base_unit, p_won, p_lost, p_table_limit, "
         "p_tied, expected_spins, expected_staked, expected_result, house_edge, mean_win, "
         "mean_loss, max_stake, p_max_stake, or error and over_budget), best_by_p_won, "
         "best_by_expected_result, own, best_by_p_won_within_own_loss (the highest chance "
         "among rows whose expected loss is at most yours), best_by_loss_within_own_p_won (the "
         "smallest expected loss among rows whose chance is at least yours)"},
    },
    "The average loss is over the runs that end below the balance, the largest stake the most a "
    "run places in one round with a chance above 0. A row in which no round is played (its "
    "first stake is past the loss limit) is never the best.\n" +
        std::string(kLiveOutcomes),
    compare};

}  // namespace rotamor_sim::cmd
