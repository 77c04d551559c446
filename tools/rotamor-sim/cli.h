// The argument layer of rotamor-sim: each command declares itself as a `Command` (its name,
// synopsis, options with their defaults and allowed values, and its function) in its own file;
// the usage and each command's help are printed from those declarations, and `parse` reads a
// command line against them. The number parsers here are the only ones the commands use.
//
// Every fault in a command line is a UsageError: the program prints its reason on one line and
// a pointer to the command's help, and exits with status 2.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "host/sim/sim_host.h"
#include "strategy/money.h"
#include "tools/rotamor-sim/loader.h"

namespace rotamor_sim::cli {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Command;

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool help = false;                 // --help or -h was given
  const Command* command = nullptr;  // whose options these are: their defaults

  std::string text(const std::string& key, const std::string& fallback) const;
  // The option's value, or its default as the command's table gives it.
  std::string text(const std::string& key) const;
  bool has(const std::string& key) const { return values.count(key) || flags.count(key); }
};

struct Option {
  std::string name;                       // without the leading "--"
  std::string value;                      // what the value stands for, e.g. "X"; empty for a flag
  std::string help;                       // what the option does
  std::string fallback = {};              // the default as shown; empty: none
  std::vector<std::string> allowed = {};  // the values it takes, as shown; empty: any
};

struct Command {
  std::string name;
  std::string synopsis;  // what follows the name in the usage
  std::string summary;   // one line, for the usage
  std::vector<Option> options;
  std::string details;  // further paragraphs of the help; may be empty
  int (*run)(const Args&);
};

// The options of `a` followed by those of `b`.
std::vector<Option> joined(std::vector<Option> a, const std::vector<Option>& b);

// Reads argv[2...] (argv[1] is the command) against `command`'s options: `--key value` for an
// option with a value, `--key` for a flag, `--help` and `-h` anywhere, and anything else not
// starting with "--" as a positional value. Throws UsageError for an option the command does
// not have, for a missing value and for an option given twice.
Args parse(int argc, char** argv, const Command& command);

// The help of one command, and the usage of all of them.
std::string help_text(const Command& command);
std::string usage_text(const std::vector<const Command*>& commands);

// A whole number from `low` to `high`, written in digits only: "1.5", "-0.5", "2.0", "1e3" and
// "+3" are refused. Throws UsageError naming `what` and the range.
std::uint64_t whole_number(const std::string& text, const std::string& what, std::uint64_t low,
                           std::uint64_t high);
// The option's whole number, or its default from the command's table.
std::uint64_t whole_option(const Args& args, const std::string& key, std::uint64_t low,
                           std::uint64_t high);
// The option's yes or no, or its default from the command's table.
bool truth_option(const Args& args, const std::string& key);
// A text option that, when given, must not be empty (a file or folder name), or its default.
// `kind` says what the option names, for the message: "a file name". A name with a line break,
// or longer than file systems allow (a part over 255 bytes, or over 4095 bytes in all), is
// refused before any work.
std::string name_option(const Args& args, const std::string& key, const char* kind = "a file name");
void expect_positional(const Args& args, std::size_t count, const char* names);

using halvorn::money_text;
using halvorn::inputs::quoted;
using halvorn::inputs::shortened;
using halvorn::inputs::shortest;

// Refuses with UsageError, before any work, an output file that cannot be written: a path that
// is a folder, or one whose nearest existing folder is not a folder this process may write in
// (the missing folders to it are made when the file is written).
void check_output_file(const std::filesystem::path& file, const std::string& what);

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
