// The options of a live run that `play` and `study` share: the parameters of Halvorn_Strategy
// and the seed of the table.
#pragma once

#include <cstdint>
#include <string>

namespace rotamor_sim::cli {

struct Args;  // tools/rotamor-sim/cli.h

struct PlayOptions {
  std::string casino;
  std::string table;
  std::string currency;
  double base_unit = 0;
  double balance = 0;
  double goal = 0;
  double max_loss = 0;
  std::string rule;
  std::string progression;
  bool form = false;  // take the rule and the progression from form_data.txt
  std::string to_addr;
  std::string version;
  bool live_stats = true;
};

// Reads the play options from `args`, with their defaults. Throws UsageError for --form
// together with --rule or --progression, and for a value that is not what its option takes.
PlayOptions read_play_options(const Args& args);

// --seed: a whole number from 0; throws UsageError otherwise.
std::uint64_t seed_option(const Args& args, std::uint64_t fallback);

}  // namespace rotamor_sim::cli
