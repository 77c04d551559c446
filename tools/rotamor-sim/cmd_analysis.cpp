// rotamor-sim simulate, percentage and optimal: the module's analysis entry points.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/rotamor-sim/commands.h"
#include "strategy/halvorn.h"

namespace rotamor_sim::cmd {

using namespace cli;

int simulate(const Args& args) {
  expect_positional(args, 4, "BASE_UNIT BALANCE GOAL MAX_LOSS");
  // The function pointer is looked up in the library that `modules` holds, so `modules` has to
  // stay in scope until the call has returned.
  const Modules modules;
  const auto run = modules.strategy.function<halvorn::Halvorn_Simulator_fn>("Halvorn_Simulator");
  const std::string answer =
      run(number(args.positional[0], "BASE_UNIT"), number(args.positional[1], "BALANCE"),
          number(args.positional[2], "GOAL"), number(args.positional[3], "MAX_LOSS"));
  std::printf("%s\n", answer.c_str());
  return 0;
}

int percentage(const Args& args) {
  expect_positional(args, 4, "BASE_UNIT BALANCE GOAL MAX_LOSS");
  // Braces evaluate their items from left to right, so of several bad numbers the first on the
  // command line is reported, and that happens before the libraries are loaded.
  const std::vector<double> v = {
      number(args.positional[0], "BASE_UNIT"), number(args.positional[1], "BALANCE"),
      number(args.positional[2], "GOAL"), number(args.positional[3], "MAX_LOSS")};
  const Modules modules;
  const auto run = modules.strategy.function<halvorn::Halvorn_Percentage_fn>("Halvorn_Percentage");
  const double p = run(v[0], v[1], v[2], v[3]);
  std::fflush(stdout);
  std::printf("%.1f\n", p);
  return 0;
}

int optimal(const Args& args) {
  expect_positional(args, 3, "BALANCE GOAL MAX_LOSS");
  const double balance = number(args.positional[0], "BALANCE");
  const double goal = number(args.positional[1], "GOAL");
  const double max_loss = number(args.positional[2], "MAX_LOSS");
  Config config;
  if (args.values.count("base-units")) {
    config.base_units = number_list(args.values.at("base-units"), "--base-units");
  }
  const Modules modules;
  // The settings go to the bot library, not to the strategy module, and must be in place before
  // the call below. Without --base-units a default Config is passed.
  modules.configure(config);
  const auto run =
      modules.strategy.function<halvorn::Halvorn_Optimal_Base_Unit_fn>("Halvorn_Optimal_Base_Unit");
  // The fallbacks are given here, so changing a default in the command's table alone would not
  // change what this call passes.
  const auto [unit, p] =
      run(args.text("casino", "Demo Casino"), args.text("table", "European Roulette"),
          args.text("currency", "EUR"), balance, goal, max_loss);
  std::fflush(stdout);
  std::printf("%s %.1f\n", shortest(unit).c_str(), p);
  return 0;
}

}  // namespace rotamor_sim::cmd
