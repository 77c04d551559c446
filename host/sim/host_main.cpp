// rotamor-sim: the stand-in host program. It loads the strategy module and the installer
// module at run time by path, as the real host does, finds their entry points by name, and
// plays them against the stand-in's simulated table.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sim/loader.h"
#include "host/sim/sim_host.h"
#include "strategy/halvorn.h"

namespace {

namespace fs = std::filesystem;
using rotamor_sim::Library;

// The environment variable through which a host tells the installer where its files are.
constexpr const char* kBundleDirVariable = "ROTAMOR_BUNDLE_DIR";

constexpr const char* kUsage =
    "usage:\n"
    "  rotamor-sim install DIR\n"
    "  rotamor-sim simulate BASE_UNIT BALANCE GOAL MAX_LOSS\n"
    "  rotamor-sim percentage BASE_UNIT BALANCE GOAL MAX_LOSS\n"
    "  rotamor-sim optimal BALANCE GOAL MAX_LOSS [--casino C] [--table T] [--currency C]\n"
    "                      [--base-units 0.1,0.2,...]\n"
    "  rotamor-sim play [--casino C] [--table T] [--currency C] [--base-unit X] [--balance X]\n"
    "                   [--goal X] [--max-loss X] [--rule R --progression P | --form]\n"
    "                   [--to ADDRESS] [--version V] [--live-stats yes|no]\n"
    "                   [--seed N] [--scenario FILE] [--trace FILE] [--data DIR]\n";

// A mistake in the command line. main answers it with the usage text and exit code 2, while other
// exceptions give their message alone and exit code 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The words after the command, sorted by parse: plain words in their order, options with a value
// by name, and options without one. Names are kept without their leading "--".
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  std::string text(const std::string& key, const std::string& fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
};

// Sorts the words from argv[2] on, as argv[1] is the command. The two sets name what the command
// accepts, and an option in neither is an error. Only a leading "--" marks an option, so "-5"
// stays a positional value and reaches number(). The form "--goal=5" is refused, since "goal=5" is
// no known name.
Args parse(int argc, char** argv, const std::set<std::string>& value_options,
           const std::set<std::string>& flag_options) {
  Args args;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--", 0) != 0) {
      args.positional.push_back(word);
      continue;
    }
    const std::string key = word.substr(2);
    if (flag_options.count(key)) {
      args.flags.insert(key);
    } else if (value_options.count(key)) {
      if (i + 1 >= argc) throw UsageError("option " + word + " needs a value");
      // The next word is taken as it stands, even if it starts with "--", and the increment keeps
      // the loop from reading it again. A repeated option keeps its last value.
      args.values[key] = argv[++i];
    } else {
      throw UsageError("unknown option " + word + " for " + argv[1]);
    }
  }
  return args;
}

// Parses the whole text as one finite number, independent of the locale. from_chars stops at the
// first character that does not fit, so "5x" is caught by comparing the end; it also accepts "inf"
// and "nan", which isfinite turns away. Empty text, a leading space and a leading "+" are errors.
double number(const std::string& text, const std::string& what) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw UsageError(what + " must be a number, not \"" + text + "\"");
  }
  return value;
}

double number_option(const Args& args, const std::string& key, double fallback) {
  const auto it = args.values.find(key);
  return it == args.values.end() ? fallback : number(it->second, "--" + key);
}

// The fallback is turned into a word first, so a given value and a missing one take the same path.
// The words are case-sensitive: "Yes" is an error.
bool truth_option(const Args& args, const std::string& key, bool fallback) {
  const std::string value = args.text(key, fallback ? "yes" : "no");
  if (value == "yes" || value == "on" || value == "true" || value == "1") return true;
  if (value == "no" || value == "off" || value == "false" || value == "0") return false;
  throw UsageError("--" + key + " must be yes or no, not \"" + value + "\"");
}

// "0.1,0.2" gives two numbers. An empty item in the middle, as in "0.1,,0.2", fails in number(); a
// single comma at the end adds no item and is accepted. Empty text yields no items and throws
// below.
std::vector<double> number_list(const std::string& text, const std::string& what) {
  std::vector<double> out;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) out.push_back(number(item, what));
  if (out.empty()) throw UsageError(what + " must list at least one number");
  return out;
}

void expect_positional(const Args& args, std::size_t count, const char* names) {
  if (args.positional.size() != count) {
    throw UsageError(std::string("expected ") + names + ", got " +
                     std::to_string(args.positional.size()) + " value(s)");
  }
}

// The shortest text that reads back as the same double, so 0.1 prints as "0.1" and a base unit
// keeps digits that money() would round off. to_chars writes no terminating null, hence the string
// is built from the two pointers.
std::string shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string money(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

fs::path library_file(const char* name) { return rotamor_sim::program_dir() / name; }

// Loads the strategy module, which brings the host libraries it links against; then the
// stand-in bot, for its settings and its report.
struct Modules {
  // Members are built in the order they are declared, so this one loads before the bot; swapping
  // the two lines would swap the loading order.
  Library strategy{library_file(STRATEGY_MODULE_FILE), "strategy module"};
  Library bot{library_file(BOT_LIBRARY_FILE), "host library"};
};

// Hands the settings to the bot through its own entry point. Call it before the strategy function
// that depends on them, as optimal and play do.
void configure(const Modules& modules, const rotamor_sim::Config& config) {
  modules.bot.function<rotamor_sim::configure_fn>("rotamor_sim_configure")(config);
}

// Binary mode keeps the bytes as they are, so a change in line ends alone counts as a change. A
// file that cannot be opened reads as empty and raises no error.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int install(const Args& args) {
  expect_positional(args, 1, "DIR");
  const fs::path dir = fs::absolute(args.positional[0]);
  if (!fs::is_directory(dir)) throw UsageError(dir.string() + " is not a folder");
  const std::vector<fs::path> files = {dir / "index.html", dir / "scripts.js"};
  // The contents must be read before the installer module is loaded, as they are what the files
  // are compared with afterwards.
  std::vector<std::string> before;
  for (const fs::path& file : files) before.push_back(read_file(file));

  // Must come before the library is loaded: no function of the installer is called below, so
  // loading it is the one step in which it can act on the folder. The path was made absolute above
  // and so does not depend on the working directory.
  rotamor_sim::set_env(kBundleDirVariable, dir.string());
  std::printf("running the installer on the host files in %s\n", dir.string().c_str());
  std::fflush(stdout);
  const Library installer(library_file(INSTALLER_MODULE_FILE), "installer module");
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::printf("%s: %s\n", files[i].string().c_str(),
                read_file(files[i]) == before[i] ? "unchanged" : "changed");
  }
  return 0;
}

int simulate(const Args& args) {
  expect_positional(args, 4, "BASE_UNIT BALANCE GOAL MAX_LOSS");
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
  // A braced list is evaluated from left to right, so the first bad value is the one reported, and
  // that happens before a module is loaded.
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
  rotamor_sim::Config config;
  // Without the option the Config keeps its own default for the base units. With it, the list has
  // to be in the bot before the strategy is asked for its pick.
  if (args.values.count("base-units")) {
    config.base_units = number_list(args.values.at("base-units"), "--base-units");
  }
  const Modules modules;
  configure(modules, config);
  const auto run =
      modules.strategy.function<halvorn::Halvorn_Optimal_Base_Unit_fn>("Halvorn_Optimal_Base_Unit");
  const auto [unit, p] =
      run(args.text("casino", "Demo Casino"), args.text("table", "European Roulette"),
          args.text("currency", "EUR"), balance, goal, max_loss);
  std::fflush(stdout);
  // The unit is printed in full rather than to two decimals, so it can be passed back as BASE_UNIT
  // unchanged; the percentage gets one decimal.
  std::printf("%s %.1f\n", shortest(unit).c_str(), p);
  return 0;
}

// Set as the on_spin callback by play. A spin with no tracked balance before it shows "-" in that
// place, and the flush makes each line appear at once even when the output goes to a pipe or a
// file.
void print_spin(const rotamor_sim::SpinReport& spin) {
  std::printf(
      "spin %d: result %d, stake %s; before the spin tracked %s, table %s; after it table %s\n",
      spin.spin, spin.result, money(spin.stake).c_str(),
      spin.tracked_before ? money(*spin.tracked_before).c_str() : "-",
      money(spin.table_before).c_str(), money(spin.table_after).c_str());
  std::fflush(stdout);
}

int play(const Args& args) {
  if (!args.positional.empty()) throw UsageError("play takes options only");
  const bool form = args.flags.count("form") != 0;
  // Both sources at once would be ambiguous, so the mix is refused rather than one silently
  // winning. The check looks at what was typed, before the defaults for the rule and the
  // progression are filled in.
  if (form && (args.values.count("rule") || args.values.count("progression"))) {
    throw UsageError(
        "--form takes the rule and the progression from form_data.txt; drop "
        "--rule and --progression");
  }
  const std::string casino = args.text("casino", "Demo Casino");
  const std::string table = args.text("table", "European Roulette");
  const std::string currency = args.text("currency", "EUR");
  const double base_unit = number_option(args, "base-unit", 0.1);
  const double balance = number_option(args, "balance", 100);
  const double goal = number_option(args, "goal", 5);
  const double max_loss = number_option(args, "max-loss", 50);
  const std::string rule = args.text("rule", "Go against");
  const std::string progression = args.text("progression", "Martingale");
  const std::string to_addr = args.text("to", "player@example.com");
  const std::string version = args.text("version", "1.0");
  const bool live_stats = truth_option(args, "live-stats", true);

  rotamor_sim::Config config;
  const std::string seed = args.text("seed", "1");
  // Parsed straight into the field, so its type sets the range: a number too large for it sets the
  // error, and "17x" stops short of the end. Both are refused.
  const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), config.seed);
  if (error != std::errc() || end != seed.data() + seed.size()) {
    throw UsageError("--seed must be a whole number from 0, not \"" + seed + "\"");
  }
  config.scenario_file = args.text("scenario", "");
  config.trace_file = args.text("trace", "");
  config.data_dir = args.text("data", "rotamor-sim-data");
  // The same three amounts also go to the strategy as arguments below. The bot gets its own copy
  // here, so the two must be kept in step.
  config.starting_balance = balance;
  config.goal = goal;
  config.max_loss = max_loss;
  config.on_spin = print_spin;

  const Modules modules;
  configure(modules, config);
  const auto run = modules.strategy.function<halvorn::Halvorn_Strategy_fn>("Halvorn_Strategy");

  std::printf("playing Halvorn at %s, %s: base unit %s %s, balance %s, goal %s, loss limit %s\n",
              casino.c_str(), table.c_str(), shortest(base_unit).c_str(), currency.c_str(),
              money(balance).c_str(), money(goal).c_str(), money(max_loss).c_str());
  if (form) {
    const char* appdata = std::getenv("APPDATA");
    // This path is built for the message alone; what selects the form is the 0 passed as the
    // number further down. A missing APPDATA is reported here and does not stop the command.
    std::printf("choices: from %s (the run waits until the file has content)\n",
                appdata
                    ? (fs::path(appdata) / "Brantle_Roulette" / "form_data.txt").string().c_str()
                    : "form_data.txt under APPDATA, which is not set");
  } else {
    std::printf("choices: %s, %s\n", rule.c_str(), progression.c_str());
  }
  // Flushed before the run starts, so that the lines above are visible while it waits for the form
  // or plays.
  std::fflush(stdout);

  // One parameter carries either choice: the number 0 for the form, or the two texts, with the
  // rule first and the progression second.
  const halvorn::Number number =
      form ? halvorn::Number(0) : halvorn::Number(std::vector<std::string>{rule, progression});
  try {
    run(casino, table, currency, base_unit, balance, goal, max_loss, number, to_addr, version,
        live_stats);
  } catch (const std::exception& e) {
    // The prefix tells a failure during play from one while loading or configuring. The new
    // exception is a plain std::runtime_error, so main ends with exit code 1.
    throw std::runtime_error(std::string("the live run ended with an error: ") + e.what());
  }
  std::fflush(stdout);

  // Asked for once the run has returned, so it describes the finished run. The record is optional,
  // and each use of it below has a text for its absence.
  const auto summary = modules.bot.function<rotamor_sim::summary_fn>("rotamor_sim_summary")();
  std::printf("\nrun over: %s\n", summary.record ? summary.record->result.c_str() : "(no record)");
  // The first figure is the balance in the run's record, the second the table's own; side by side,
  // a difference between them shows.
  std::printf("final balance: tracked %s, table %s\n",
              summary.record ? money(summary.record->balance).c_str() : "-",
              money(summary.table_balance).c_str());
  std::printf("spins: %d\n", summary.spins);
  std::printf("data files: %s, %s\n", summary.series_file.string().c_str(),
              summary.records_file.string().c_str());
  std::printf("e-mail: %s\n", summary.email_file ? summary.email_file->string().c_str() : "none");
  std::printf("chart: %s\n",
              summary.chart_file ? summary.chart_file->string().c_str() : "none (--live-stats no)");
  return 0;
}

// Picks the command and gives parse the options that command knows, so "simulate --casino X" is
// refused as unknown. Parsing comes before the command starts, and thus before a module is loaded.
// A new option of play has to be added to its set here as well as read in play.
int dispatch(int argc, char** argv) {
  if (argc < 2) throw UsageError("no command given");
  const std::string command = argv[1];
  if (command == "install") return install(parse(argc, argv, {}, {}));
  if (command == "simulate") return simulate(parse(argc, argv, {}, {}));
  if (command == "percentage") return percentage(parse(argc, argv, {}, {}));
  if (command == "optimal") {
    return optimal(parse(argc, argv, {"casino", "table", "currency", "base-units"}, {}));
  }
  if (command == "play") {
    return play(
        parse(argc, argv,
              {"casino", "table", "currency", "base-unit", "balance", "goal", "max-loss", "rule",
               "progression", "to", "version", "live-stats", "seed", "scenario", "trace", "data"},
              {"form"}));
  }
  // Help that was asked for goes to stdout with exit code 0, unlike the same text after a mistake,
  // which main sends to stderr.
  if (command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return dispatch(argc, argv);
  } catch (const UsageError& e) {
    // UsageError is caught first because it is a std::exception too; in the other order the
    // general handler would take it. Flushing stdout before writing to stderr keeps the lines in
    // order when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "rotamor-sim: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "rotamor-sim: %s\n", e.what());
    return 1;
  }
}
