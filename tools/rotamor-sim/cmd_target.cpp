// rotamor-sim target: what a target chance of winning needs in the live game, for every
// progression with every candidate base unit: the largest goal at the loss limit given, and the
// smallest loss limit at the goal given.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/planning_json.h"
#include "analysis/odds/target.h"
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

// Serves twice: it tells the reader which fields to take from the command line and the JSON output
// which ones to list under input, so the two cannot drift apart.
const cli::FieldsTaken kTaken = {
    cli::Game::kLive,
    {Field::kBalance, Field::kGoal, Field::kMaxLoss},
    {Field::kTargetChance, Field::kBaseUnits, Field::kRule, Field::kTableLimit}};

std::string cell(const halvorn::odds::TargetAnswer& a) {
  if (!a.value) return a.note;
  char text[160];
  std::snprintf(text, sizeof text, "%12s %9.4f %12.4f %12s", money_text(*a.value).c_str(),
                100 * a.p_won, a.expected_result, money_text(a.max_stake).c_str());
  return text;
}

// One call makes the whole table, a row for each progression and base unit; the rest only prints
// it, as JSON or as aligned text.
int target(const Args& args) {
  // The command line names its target: no chance stands in for one not given.
  if (!args.values.count("chance")) throw UsageError("--chance T is required");
  const cli::GameInputs in = cli::read_game_inputs(args, kTaken);
  const std::uint64_t budget = cli::whole_option(args, "state-budget", 1, 1'000'000'000'000);
  // The chance is given in percent and the search wants a fraction, so 45 goes in as 0.45. The
  // budget holds for each row, not for the table as a whole.
  const halvorn::odds::TargetTable table =
      halvorn::odds::target(in.balance, in.goal, in.max_loss, in.base_units, in.table_limit,
                            in.target_chance / 100, budget, {}, in.rule);
  if (args.flags.count("json")) {
    nlohmann::json out = halvorn::odds::target_json(table, budget);
    // The input is added here because target_json gets only the table and the budget, not the
    // command line.
    out["input"] = cli::input_json(in, kTaken);
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }
  std::printf(
      "live game, %s: balance %s, goal %s, loss limit %s, table limit %s; target "
      "P(Won) >= %s %%\n",
      halvorn::inputs::text(in.rule), money_text(in.balance).c_str(), money_text(in.goal).c_str(),
      money_text(in.max_loss).c_str(), shortest(in.table_limit).c_str(),
      shortest(in.target_chance).c_str());
  // The two empty columns take up 16 + 1 + 9 + 2 = 28 characters, the part of a row that holds
  // progression and base unit. The indents of 28 further down rest on the same sum.
  std::printf("%-16s %9s  %-48s  %s\n", "", "", "largest goal at this loss limit",
              "smallest loss limit at this goal");
  std::printf("%-16s %9s  %12s %9s %12s %12s  %12s %9s %12s %12s\n", "progression", "base unit",
              "goal", "P(Won) %", "exp. result", "max stake", "loss limit", "P(Won) %",
              "exp. result", "max stake");
  for (const halvorn::odds::TargetRow& row : table.rows) {
    std::printf("%-16s %9s  ", halvorn::inputs::text(row.progression),
                shortest(row.base_unit).c_str());
    // A row that failed shows its error in place of both answers, and the loop goes on: one
    // failure does not hide the other rows.
    if (!row.error.empty()) {
      std::printf("%s\n", row.error.c_str());
      continue;
    }
    const std::string goal = cell(row.largest_goal);
    // Only two real amounts fit side by side. As soon as one answer is a note, whose length is not
    // fixed, the columns could no longer line up.
    if (row.largest_goal.value && row.smallest_max_loss.value) {
      std::printf("%s  %s\n", goal.c_str(), cell(row.smallest_max_loss).c_str());
    } else {
      // A row with a note gives each answer a line of its own.
      std::printf("goal: %s\n%-28sloss limit: %s\n", goal.c_str(), "",
                  cell(row.smallest_max_loss).c_str());
    }
    // A loss limit found past the balance: the balance it needs, under the row.
    if (row.smallest_max_loss.value && !row.smallest_max_loss.note.empty()) {
      // Needed because cell() leaves out the note of an answer that has an amount. An answer
      // without an amount has already shown its note, so the test on the value keeps it from
      // appearing twice.
      std::printf("%-28s%s\n", "", row.smallest_max_loss.note.c_str());
    }
  }
  return 0;
}

}  // namespace

// The chance stands among the options but has no default, and target() refuses to run without it.
// The default of the state budget is taken from the search's own constant, so the help follows
// when that changes.
const Command kTarget = {
    "target",
    "BALANCE GOAL MAX_LOSS --chance T [options]",
    "What a target chance of winning needs in the live game, for every progression with every "
    "candidate base unit: the largest goal with P(Won) >= T at the loss limit given, and the "
    "smallest loss limit with P(Won) >= T at the goal given, each with its chance, expected "
    "result and largest stake.",
    {
        cli::field_option_without_default(Field::kTargetChance),
        cli::field_option(Field::kBaseUnits),
        cli::field_option(Field::kRule),
        cli::field_option(Field::kTableLimit),
        {"state-budget", "N",
         "the most states the solves of one row may sweep; a search that would need more stops "
         "and its row says how far it got",
         std::to_string(halvorn::odds::kTargetStates)},
        {"json", "",
         "print one JSON object: input, chance (a fraction), state_budget and rows "
         "(progression, base_unit, largest_goal, p_won_at_largest_goal, "
         "expected_result_at_largest_goal, max_stake_at_largest_goal, "
         "p_won_one_cent_more_goal, largest_goal_note, largest_goal_beyond_budget, "
         "largest_goal_known_good, largest_goal_known_bad, largest_goal_best_p_won, "
         "largest_goal_best_at, largest_goal_best_at_p_won, "
         "largest_goal_best_at_beyond_budget, largest_goal_no_round, the same for "
         "smallest_max_loss with "
         "p_won_one_cent_less_max_loss and smallest_max_loss_balance_needed, states and "
         "solves; or error)"},
    },
    "Both are exact searches over whole cents: P(Won) reaches T at each answer and falls below "
    "it one cent further (one cent more goal, one cent less loss limit). They rest on P(Won) "
    "not rising as the goal grows and not falling as the loss limit grows. The goal is searched "
    "from 0.01 up, the loss limit from 0 up, past the balance where needed (a loss limit above "
    "the balance is that of a player who brings a balance as large, and the row says so). Where "
    "no amount reaches T the row gives the best chance there is: at most P, at goals up to G "
    "(the largest goal within 0.01 % of P), or at loss limits from L (the smallest).\n" +
        std::string(cli::kLiveOutcomes),
    target};

}  // namespace rotamor_sim::cmd
