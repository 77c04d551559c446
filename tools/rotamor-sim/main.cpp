// rotamor-sim: the stand-in host program. It loads the strategy module and the installer
// module at run time by path, as the real host does, finds their entry points by name, and
// plays them against the stand-in's simulated table. Each command lives in its own file and
// declares itself there; this file lists them and prints the usage from that list.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/rotamor-sim/commands.h"

namespace {

using rotamor_sim::cli::Command;
using rotamor_sim::cli::UsageError;

const std::vector<const Command*> kCommands = {
    &rotamor_sim::cmd::kInstall,    &rotamor_sim::cmd::kUninstall, &rotamor_sim::cmd::kSimulate,
    &rotamor_sim::cmd::kPercentage, &rotamor_sim::cmd::kOptimal,   &rotamor_sim::cmd::kPlay,
    &rotamor_sim::cmd::kOdds,       &rotamor_sim::cmd::kRank,      &rotamor_sim::cmd::kCompare,
    &rotamor_sim::cmd::kStudy,      &rotamor_sim::cmd::kTarget,    &rotamor_sim::cmd::kCheck,
};

// A fault in the command line: one line with the reason, then where the help is.
int refuse(const std::string& reason, const std::string& help) {
  std::fflush(stdout);
  std::fprintf(stderr, "rotamor-sim: %s\ntry '%s'\n", reason.c_str(), help.c_str());
  return 2;
}

int fail(const std::exception& e) {
  std::fflush(stdout);
  std::fprintf(stderr, "rotamor-sim: %s\n", e.what());
  return 1;
}

int run_command(const Command& command, int argc, char** argv) {
  try {
    const rotamor_sim::cli::Args args = rotamor_sim::cli::parse(argc, argv, command);
    if (args.help) {
      std::fputs(rotamor_sim::cli::help_text(command).c_str(), stdout);
      return 0;
    }
    return command.run(args);
  } catch (const UsageError& e) {
    return refuse(e.what(), "rotamor-sim " + command.name + " --help");
  } catch (const std::exception& e) {
    return fail(e);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return refuse("no command given", "rotamor-sim --help");
  const std::string name = argv[1];
  for (const Command* command : kCommands) {
    if (name == command->name) return run_command(*command, argc, argv);
  }
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(rotamor_sim::cli::usage_text(kCommands).c_str(), stdout);
    return 0;
  }
  if (name == "--version") {
    if (argc > 2) {
      return refuse("--version takes no arguments, not " + halvorn::inputs::quoted(argv[2]),
                    "rotamor-sim --help");
    }
    std::puts("rotamor-sim (Halvorn) " HALVORN_VERSION);
    return 0;
  }
  return refuse("unknown command " + halvorn::inputs::quoted(name), "rotamor-sim --help");
}
