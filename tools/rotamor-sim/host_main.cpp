// rotamor-sim: the stand-in host program. It loads the strategy module and the installer
// module at run time by path, as the real host does, finds their entry points by name, and
// plays them against the stand-in's simulated table. Each command lives in its own file.
#include <cstdio>
#include <exception>
#include <set>
#include <string>

#include "tools/rotamor-sim/commands.h"

namespace {

using rotamor_sim::cli::UsageError;

// The text is one literal built from adjacent strings, so each piece needs its own "\n". It is
// kept apart from kCommands: an option added to a command's row shows up in the help only when it
// is added here too.
constexpr const char* kUsage =
    "usage:\n"
    "  rotamor-sim install DIR\n"
    "  rotamor-sim uninstall DIR\n"
    "  rotamor-sim simulate BASE_UNIT BALANCE GOAL MAX_LOSS\n"
    "  rotamor-sim percentage BASE_UNIT BALANCE GOAL MAX_LOSS\n"
    "  rotamor-sim optimal BALANCE GOAL MAX_LOSS [--casino C] [--table T] [--currency C]\n"
    "                      [--base-units 0.1,0.2,...]\n"
    "  rotamor-sim play [--casino C] [--table T] [--currency C] [--base-unit X] [--balance X]\n"
    "                   [--goal X] [--max-loss X] [--rule R --progression P | --form]\n"
    "                   [--to ADDRESS] [--version V] [--live-stats yes|no]\n"
    "                   [--seed N] [--scenario FILE] [--trace FILE] [--data DIR]\n"
    "  rotamor-sim odds BASE_UNIT BALANCE GOAL MAX_LOSS [--live --progression P\n"
    "                   --table-limit L] [--runs N] [--seed N] [--json] [--chart FILE]\n"
    "  rotamor-sim rank BALANCE GOAL MAX_LOSS [--casino C] [--table T] [--currency C]\n"
    "                   [--base-units 0.1,0.2,...]\n"
    "  rotamor-sim study [the play options but --form] [--runs N] [--jobs J] [--seed S]\n"
    "                    [--table-limit L] [--json] [--chart FILE] [--runs-out FILE]\n"
    "  rotamor-sim --version\n";

// One row of the command table. Option names are stored without their leading dashes, and the two
// sets are handed to the parser for this command alone.
struct Command {
  const char* name;
  std::set<std::string> value_options;
  std::set<std::string> flag_options;
  int (*run)(const rotamor_sim::cli::Args&);
};

// dispatch takes the first row whose name matches, so a second row with the same name would never
// run. The sets allocate, so the table is built at start-up, before main and outside its try
// block.
const Command kCommands[] = {
    {"install", {}, {}, rotamor_sim::cmd::install},
    {"uninstall", {}, {}, rotamor_sim::cmd::uninstall},
    {"simulate", {}, {}, rotamor_sim::cmd::simulate},
    {"percentage", {}, {}, rotamor_sim::cmd::percentage},
    {"optimal", {"casino", "table", "currency", "base-units"}, {}, rotamor_sim::cmd::optimal},
    {"play",
     {"casino", "table", "currency", "base-unit", "balance", "goal", "max-loss", "rule",
      "progression", "to", "version", "live-stats", "seed", "scenario", "trace", "data"},
     {"form"},
     rotamor_sim::cmd::play},
    {"odds",
     {"progression", "table-limit", "runs", "seed", "chart"},
     {"live", "json"},
     rotamor_sim::cmd::odds},
    {"rank", {"casino", "table", "currency", "base-units"}, {}, rotamor_sim::cmd::rank},
    {"study",
     {"casino", "table", "currency", "base-unit", "balance", "goal", "max-loss", "rule",
      "progression", "to", "version", "live-stats", "runs", "jobs", "seed", "table-limit", "chart",
      "runs-out"},
     {"json"},
     rotamor_sim::cmd::study},
};

// The value returned here becomes the exit status of the process. Mistakes in the command line
// leave as UsageError instead, for main to print.
int dispatch(int argc, char** argv) {
  // This must come before argv[1] is read: with argc 1 that entry is null, and a std::string
  // cannot be built from it.
  if (argc < 2) throw UsageError("no command given");
  const std::string command = argv[1];
  for (const Command& c : kCommands) {
    if (command == c.name) {
      // Parsing waits until the row is known, because the same option can be valid for one command
      // and not for another: "form" is a flag of play, but study's row does not have it.
      return c.run(rotamor_sim::cli::parse(argc, argv, c.value_options, c.flag_options));
    }
  }
  // Help that was asked for goes to standard output with status 0, while the same text after a
  // mistake goes to standard error with status 2.
  if (command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    // The two strings are joined at compile time, so HALVORN_VERSION has to be a macro that
    // expands to a string literal.
    std::puts("rotamor-sim (Halvorn) " HALVORN_VERSION);
    return 0;
  }
  throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

// Status 2 means a faulty command line and 1 any other failure. Handlers are tried in order, so
// the one for UsageError has to stay ahead of the general one.
int main(int argc, char** argv) {
  try {
    return dispatch(argc, argv);
  } catch (const UsageError& e) {
    // Flushing first keeps output already written ahead of the message when both streams go to the
    // same place.
    std::fflush(stdout);
    std::fprintf(stderr, "rotamor-sim: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "rotamor-sim: %s\n", e.what());
    return 1;
  }
}
