// The options of a live run that `play` and `study` share: the parameters of Halvorn_Strategy
// and the seed and limit of the table.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "strategy/live/run_params.h"

namespace rotamor_sim::cli {

struct Args;    // tools/rotamor-sim/cli.h
struct Option;  // tools/rotamor-sim/cli.h
struct GameInputs;  // tools/rotamor-sim/inputs.h

struct PlayOptions {
  // The parameters of the run, as the module takes them; the number holds the rule and the
  // progression below, or stays 0 with --form, which has the run read them from the saved form.
  halvorn::live::RunParams run;
  std::string rule;         // as the module compares it: an alias resolved
  std::string progression;  // likewise
  std::string rule_given;         // as the command line gave it
  std::string progression_given;  // likewise
  bool form = false;  // take the rule and the progression from form_data.txt
};

// The options of the live run, with their defaults; `with_form` adds --form.
std::vector<Option> play_option_table(bool with_form);
// --seed and --table-limit, which say which table a run plays on.
std::vector<Option> table_seed_options(const char* seed_help);

// Reads the play options from `args`, with their defaults, aliases resolved. Throws UsageError
// for --form together with --rule or --progression, and for a value that is not what its
// option takes.
PlayOptions read_play_options(const Args& args);

// The money of the run, for check_game and the JSON's "input".
GameInputs game_inputs(const PlayOptions& options, std::optional<double> table_limit);

// --seed: a whole number from 0.
std::uint64_t seed_option(const Args& args, std::uint64_t fallback);
// --table-limit: a number; none when it is not given.
std::optional<double> table_limit_option(const Args& args);

}  // namespace rotamor_sim::cli
