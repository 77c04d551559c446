// The options of a live run that `play` and `study` share: the parameters of Halvorn_Strategy
// and the seed and limit of the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strategy/live/run_params.h"
#include "tools/rotamor-sim/inputs.h"

namespace rotamor_sim::cli {

struct PlayOptions {
  GameInputs in;  // as read and checked, aliases resolved
  // The parameters of the run, as the module takes them; the number holds the rule and the
  // progression, or stays 0 with --form, which has the run read them from the saved form.
  halvorn::live::RunParams run;
  std::string rule_given;         // as the command line gave it
  std::string progression_given;  // likewise
  bool form = false;              // take the rule and the progression from form_data.txt
  // The table limit given; none: the table's own, which is the inputs' default unless a
  // scenario says otherwise.
  std::optional<double> table_limit;
  // The wheel's bias given (--bias); none: the table's own (a scenario's, else none).
  std::optional<rotamor_sim::Bias> bias;
};

// The fields a live run takes, all as options.
FieldsTaken play_fields(bool form);

// The options of the live run, with their defaults; `with_form` adds --form.
std::vector<Option> play_option_table(bool with_form);
// --seed and --table-limit, which say which table a run plays on.
std::vector<Option> table_seed_options(const char* seed_help);

// Reads and checks the play options from `args`, with their defaults, aliases resolved. Throws
// UsageError for --form together with --rule or --progression, and for a value that is not
// what its option takes.
PlayOptions read_play_options(const Args& args);

// --seed: a whole number from 0.
std::uint64_t seed_option(const Args& args);

}  // namespace rotamor_sim::cli
