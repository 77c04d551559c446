// rotamor-sim simulate, percentage and optimal: the module's entry points of the simulator's
// game.
#include <cstdio>
#include <string>
#include <vector>

#include "strategy/halvorn.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"

namespace rotamor_sim::cmd {

using cli::Args;
using cli::Command;
using cli::Field;
using cli::GameInputs;

namespace {

// Shared help text: simulate and percentage take it as it is, optimal appends its rule on
// admissible candidates.
constexpr const char* kSimulatorGame =
    "The simulator's game bets one group of six numbers a round, against uniformly drawn "
    "numbers, with a fixed progression of its own; the run reaches its goal (\"yes\") when the "
    "balance reaches BALANCE + GOAL, and stops without it (\"no\") when the next stake could "
    "take it below BALANCE - MAX_LOSS. BALANCE must be above 0, "
    "MAX_LOSS at most BALANCE. GOAL and MAX_LOSS must be above 0: with either at 0 no round "
    "is played.";

// Both simulate and percentage read their amounts through this list, so its order has to stay that
// of BASE_UNIT BALANCE GOAL MAX_LOSS in their synopses. The empty last list means that neither
// command takes an optional field.
const cli::FieldsTaken kSimulatorFields = {
    cli::Game::kSimulator, {Field::kBaseUnit, Field::kBalance, Field::kGoal, Field::kMaxLoss}, {}};
// The candidates come from the table, or from --base-units.
const cli::FieldsTaken kOptimalFields = {cli::Game::kSimulator,
                                         {Field::kBalance, Field::kGoal, Field::kMaxLoss},
                                         {Field::kCasino, Field::kTable, Field::kCurrency}};

int simulate(const Args& args) {
  const GameInputs in = cli::read_game_inputs(args, kSimulatorFields);
  // Built only after the arguments are read, so a refused command line ends before this point. It
  // has to stay in scope while run is used, because the function comes from a library it holds.
  const cli::Modules modules;
  const auto run = modules.strategy.function<halvorn::Halvorn_Simulator_fn>("Halvorn_Simulator");
  const std::string answer = run(in.base_unit, in.balance, in.goal, in.max_loss);
  std::printf("%s\n", answer.c_str());
  return 0;
}

int percentage(const Args& args) {
  const GameInputs in = cli::read_game_inputs(args, kSimulatorFields);
  const cli::Modules modules;
  const auto run = modules.strategy.function<halvorn::Halvorn_Percentage_fn>("Halvorn_Percentage");
  const double p = run(in.base_unit, in.balance, in.goal, in.max_loss);
  std::fflush(stdout);
  // One decimal is enough to show the share exactly: 674 successes in 1000 runs print as 67.4.
  std::printf("%.1f\n", p);
  return 0;
}

int optimal(const Args& args) {
  // A copy, because the shared list is constant and --base-units joins it only when it is given.
  cli::FieldsTaken taken = kOptimalFields;
  if (args.values.count("base-units")) taken.options.push_back(Field::kBaseUnits);
  const GameInputs in = cli::read_game_inputs(args, taken);
  Config config;
  // Set only for a given option; otherwise the config keeps its default and the candidates are the
  // table's own.
  if (args.values.count("base-units")) config.base_units = in.base_units;
  const cli::Modules modules;
  // The candidates have to be in place before the pick runs, since the call below passes no list
  // of base units and can get them only through this configuration.
  modules.configure(config);
  const auto run =
      modules.strategy.function<halvorn::Halvorn_Optimal_Base_Unit_fn>("Halvorn_Optimal_Base_Unit");
  const auto [unit, p] = run(in.casino, in.table, in.currency, in.balance, in.goal, in.max_loss);
  std::fflush(stdout);
  // Prints the unit in its shortest form and then its percentage, so a unit of 0.1 at 67.4 gives
  // "0.1 67.4".
  std::printf("%s %.1f\n", cli::shortest(unit).c_str(), p);
  return 0;
}

}  // namespace

const Command kSimulate = {
    "simulate",
    "BASE_UNIT BALANCE GOAL MAX_LOSS",
    "One run of the module's simulator (Halvorn_Simulator); the last line is yes or no.",
    {},
    kSimulatorGame,
    simulate};

const Command kPercentage = {
    "percentage",
    "BASE_UNIT BALANCE GOAL MAX_LOSS",
    "The module's success percentage of 1000 simulator runs (Halvorn_Percentage); the last line "
    "is the percentage, e.g. 67.4.",
    {},
    kSimulatorGame,
    percentage};

const Command kOptimal = {
    "optimal",
    "BALANCE GOAL MAX_LOSS [options]",
    "The module's pick among the table's base units (Halvorn_Optimal_Base_Unit); the last line "
    "is the base unit and its percentage.",
    cli::joined(cli::table_options(),
                {cli::field_option(Field::kBaseUnits,
                                   "the candidates the table offers, in the host's order",
                                   "the table's own")}),
    std::string(kSimulatorGame) +
        "\nA candidate is admissible when it is at most the goal, the balance and the loss limit.",
    optimal};

}  // namespace rotamor_sim::cmd
