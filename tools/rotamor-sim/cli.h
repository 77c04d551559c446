// Shared pieces of the rotamor-sim commands: argument parsing, number and money texts, and
// loading the modules from the program's own folder.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/rotamor-sim/loader.h"
#include "host/sim/sim_host.h"

namespace rotamor_sim::cli {

// A fault in the command line: the program prints it with the usage and exits with status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  std::string text(const std::string& key, const std::string& fallback) const;
  bool has(const std::string& key) const { return values.count(key) || flags.count(key); }
};

// Parses argv[2...] (argv[1] is the command): `--key value` for `value_options`, `--key` for
// `flag_options`, anything else not starting with "--" as a positional value.
Args parse(int argc, char** argv, const std::set<std::string>& value_options,
           const std::set<std::string>& flag_options);

// A finite number written in full; throws UsageError naming `what` otherwise.
double number(const std::string& text, const std::string& what);
double number_option(const Args& args, const std::string& key, double fallback);
bool truth_option(const Args& args, const std::string& key, bool fallback);
// A comma-separated list of at least one number.
std::vector<double> number_list(const std::string& text, const std::string& what);
void expect_positional(const Args& args, std::size_t count, const char* names);

// The shortest text that reads back as `value`.
std::string shortest(double value);
// `value` with two decimals.
std::string money(double value);

std::filesystem::path library_file(const char* name);
std::string read_file(const std::filesystem::path& file);

// Loads the strategy module, which brings the host libraries it links against; then the
// stand-in bot, for its settings and its report.
struct Modules {
  Library strategy{library_file(STRATEGY_MODULE_FILE), "strategy module"};
  Library bot{library_file(BOT_LIBRARY_FILE), "host library"};

  void configure(const Config& config) const {
    bot.function<configure_fn>("rotamor_sim_configure")(config);
  }
};

}  // namespace rotamor_sim::cli
