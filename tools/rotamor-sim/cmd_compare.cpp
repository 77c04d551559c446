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

using cli::Args;
using cli::Command;
using cli::Field;
using cli::money_text;
using cli::shortest;
using cli::UsageError;

namespace {

// The fields compare takes; the player's own base unit and progression only when --base-unit
// is given.
cli::FieldsTaken taken_by(const Args& args) {
  cli::FieldsTaken taken = {cli::Game::kLive,
                            {Field::kBalance, Field::kGoal, Field::kMaxLoss},
                            {Field::kBaseUnits, Field::kRule, Field::kTableLimit}};
  if (args.values.count("base-unit")) {
    taken.options.push_back(Field::kBaseUnit);
    taken.options.push_back(Field::kProgression);
  }
  return taken;
}

int compare(const Args& args) {
  // The player's progression is marked beside the player's base unit; alone it would be
  // ignored.
  if (args.values.count("progression") && !args.values.count("base-unit")) {
    throw UsageError(
        "--progression names your progression, which compare marks with your base "
        "unit: give --base-unit too");
  }
  // The candidate base units are judged row by row: a row whose stakes no chip can place says
  // why. The player's own base unit is checked with the other inputs.
  const cli::FieldsTaken taken = taken_by(args);
  const cli::GameInputs in = cli::read_game_inputs(args, taken);
  halvorn::odds::CompareOptions options;
  options.rule = in.rule;
  if (args.values.count("base-unit")) options.own = {{in.progression, in.base_unit}};
  if (args.values.count("max-states")) {
    options.max_states =
        static_cast<double>(cli::whole_option(args, "max-states", 1, halvorn::odds::kMaxStates));
  }
  const halvorn::odds::Comparison c = halvorn::odds::compare(
      in.balance, in.goal, in.max_loss, in.base_units, in.table_limit, options);
  if (args.flags.count("json")) {
    nlohmann::json out = halvorn::odds::compare_json(c);
    out["input"] = cli::input_json(in, taken);
    if (options.max_states) out["input"]["max_states"] = *options.max_states;
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }
  std::printf("live game, %s: balance %s, goal %s, loss limit %s, table limit %s\n",
              halvorn::inputs::text(in.rule), money_text(in.balance).c_str(),
              money_text(in.goal).c_str(), money_text(in.max_loss).c_str(),
              shortest(in.table_limit).c_str());
  std::printf("%-16s %9s %9s %12s %12s %12s %12s\n", "progression", "base unit", "P(Won) %",
              "exp. result", "avg. loss", "max stake", "exp. spins");
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const halvorn::odds::CompareRow& row = c.rows[i];
    if (!row.error.empty()) {
      std::printf("%-16s %9s   %s\n", halvorn::inputs::text(row.progression),
                  shortest(row.base_unit).c_str(), row.error.c_str());
      continue;
    }
    std::string marks;
    if (c.own == i) marks += "  yours";
    if (c.best_by_p_won == i) marks += "  best chance";
    if (c.best_by_expected_result == i) marks += "  best expected result";
    if (c.best_by_p_won_within_own_loss == i) marks += "  best chance at no more loss";
    if (c.best_by_loss_within_own_p_won == i) marks += "  least loss at no less chance";
    // A row whose first stake is past the loss limit plays no round: its figures are those of
    // a run that ends at once, and it is never the best.
    if (row.odds.expected_spins == 0) {
      marks += "  no round is played: the first stake, " + money_text(row.figures.first_stake) +
               ", is past the loss limit";
    }
    std::printf("%-16s %9s %9.4f %12.4f %12.4f %12s %12.2f%s\n",
                halvorn::inputs::text(row.progression), shortest(row.base_unit).c_str(),
                100 * row.odds.of(halvorn::live::Outcome::kWon), row.figures.expected_result,
                row.figures.mean_loss, money_text(row.figures.max_stake).c_str(),
                row.odds.expected_spins, marks.c_str());
  }
  return 0;
}

}  // namespace

const Command kCompare = {
    "compare",
    "BALANCE GOAL MAX_LOSS [options]",
    "Every progression with every candidate base unit in the live game: the chance of winning, "
    "the expected result, the average loss, the largest stake and the expected spins, with the "
    "best by chance and by expected result.",
    {
        cli::field_option(Field::kBaseUnits),
        cli::field_option(Field::kRule),
        cli::field_option(Field::kTableLimit),
        // No default: without it there is no row of the player's own.
        cli::field_option_without_default(
            Field::kBaseUnit,
            "your base unit: added to the candidates when not among them, its row (with "
            "--progression) marked as yours, and the two choices that weigh risk against it"),
        cli::field_option(Field::kProgression, "your progression, with --base-unit"),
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
        std::string(cli::kLiveOutcomes),
    compare};

}  // namespace rotamor_sim::cmd
