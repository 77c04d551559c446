// rotamor-sim play: one live run of the strategy module against the simulated table.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "strategy/halvorn.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"
#include "tools/rotamor-sim/play_options.h"

namespace rotamor_sim::cmd {

using cli::Args;
using cli::Command;
using cli::money_text;
using cli::shortest;
using cli::UsageError;
namespace fs = std::filesystem;

namespace {

// Installed as `config.on_spin` by `play`, so it runs while the strategy module is still playing.
// A dash stands for the tracked balance when `tracked_before` is empty. The flush shows each line
// at once, even through a pipe and during the module's pauses.
void print_spin(const SpinReport& spin) {
  std::printf(
      "spin %d: result %d, stake %s; before the spin tracked %s, table %s; after it table %s\n",
      spin.spin, spin.result, money_text(spin.stake).c_str(),
      spin.tracked_before ? money_text(*spin.tracked_before).c_str() : "-",
      money_text(spin.table_before).c_str(), money_text(spin.table_after).c_str());
  std::fflush(stdout);
}

// Whether something of that name is there, a dangling link included.
bool is_there(const fs::path& path) {
  // `symlink_status` looks at the link itself, which is why a dangling link counts as there. A
  // status that cannot be read sets `error` and gives false, the same answer as an absent path.
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// Refuses, before anything runs, what would only fail at the end of the run (the data files,
// the e-mail), after the data files were appended or the record lost.
void refuse_runs_that_cannot_finish(const fs::path& data_dir) {
  // `is_directory` follows links, unlike `is_there`: a link to a folder is accepted as the data
  // folder, while a dangling link or a plain file is refused.
  if (is_there(data_dir) && !fs::is_directory(data_dir)) {
    throw UsageError(cli::quoted(data_dir.string()) + " exists but is not a folder");
  }

  // The data files and the outbox must be of their own, not links: what the run hands over
  // never goes elsewhere.
  const struct {
    const char* name;
    fs::file_type type;
    const char* kind;
  } own[] = {{"series.jsonl", fs::file_type::regular, "a file"},
             {"runs.jsonl", fs::file_type::regular, "a file"},
             {"outbox", fs::file_type::directory, "a folder"}};
  // Entries that do not exist yet are skipped, so an empty or new data folder passes.
  for (const auto& entry : own) {
    const fs::path path = data_dir / entry.name;
    if (!is_there(path)) continue;
    std::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    // Tested before the general type check so that a link gets its own message. A link never
    // equals the expected regular file or folder type, so the next check would otherwise report it
    // as merely the wrong kind.
    if (type == fs::file_type::symlink) {
      throw UsageError(cli::shortened(path.string()) + " is a link; it must be " + entry.kind +
                       " of its own");
    }
    if (type != entry.type) {
      throw UsageError(cli::shortened(path.string()) + " exists but is not " + entry.kind);
    }
  }
  // The folder is made at the first save: its place must allow it.
  cli::check_output_file(data_dir / "runs.jsonl", "--data");
}

// Reads the options, checks the data folder, configures the modules, plays the run and then
// reports what the bot module recorded. Bad input and failures leave by exception; the return
// value says nothing about whether the goal was reached.
int play(const Args& args) {
  if (!args.positional.empty()) throw UsageError("play takes options only");
  const cli::PlayOptions options = cli::read_play_options(args);
  const halvorn::live::RunParams& p = options.run;

  Config config;
  config.seed = cli::seed_option(args);
  config.scenario_file = cli::name_option(args, "scenario");
  config.trace_file = cli::name_option(args, "trace");
  config.data_dir = cli::name_option(args, "data", "a folder name");
  config.starting_balance = p.initial_balance;
  config.goal = p.goal;
  config.max_loss = p.max_loss;
  config.table_limit = options.table_limit;
  config.bias = options.bias;
  config.on_spin = print_spin;
  // Stands ahead of loading the modules and of the first spin, so a refusal leaves no
  // half-finished run behind.
  refuse_runs_that_cannot_finish(config.data_dir);

  // Must outlive `run` and the summary call below, since both functions are looked up in the
  // modules it holds.
  const cli::Modules modules;
  // Hands over the seed, the files, the limits and the spin callback, so it has to come before the
  // run starts.
  modules.configure(config);
  const auto run = modules.strategy.function<halvorn::Halvorn_Strategy_fn>("Halvorn_Strategy");

  std::printf("playing Halvorn at %s, %s: base unit %s %s, balance %s, goal %s, loss limit %s\n",
              p.casino.c_str(), p.table.c_str(), shortest(p.base_unit).c_str(), p.currency.c_str(),
              money_text(p.initial_balance).c_str(), money_text(p.goal).c_str(),
              money_text(p.max_loss).c_str());
  if (options.form) {
    // `getenv` gives null for an unset variable, and a path cannot be built from null, hence the
    // test before joining. The path is only shown here.
    const char* appdata = std::getenv("APPDATA");
    std::printf("choices: from %s (the run waits until the file has content)\n",
                appdata
                    ? (fs::path(appdata) / "Brantle_Roulette" / "form_data.txt").string().c_str()
                    : "form_data.txt under APPDATA, which is not set");
  } else {
    std::printf("choices: %s, %s\n", cli::shown_choice(options.in.rule, options.rule_given).c_str(),
                cli::shown_choice(options.in.progression, options.progression_given).c_str());
  }
  // Shows the heading before the run takes over, which may wait for the form file or pause for
  // long.
  std::fflush(stdout);

  try {
    run(p.casino, p.table, p.currency, p.base_unit, p.initial_balance, p.goal, p.max_loss, p.number,
        p.to_addr, p.version, p.liveStats);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the live run ended with an error: ") + e.what());
  }
  std::fflush(stdout);

  // Asked for only after the run has returned, and from the bot module, not the strategy. The
  // record, the e-mail file and the chart file are each optional and are tested before use.
  const auto summary = modules.bot.function<summary_fn>("rotamor_sim_summary")();
  std::printf("\nrun over: %s\n", summary.record ? summary.record->result.c_str() : "(no record)");
  std::printf("final balance: tracked %s, table %s\n",
              summary.record ? money_text(summary.record->balance).c_str() : "-",
              money_text(summary.table_balance).c_str());
  std::printf("spins: %d\n", summary.spins);
  std::printf("data files: %s, %s\n", summary.series_file.string().c_str(),
              summary.records_file.string().c_str());
  std::printf("e-mail: %s\n", summary.email_file ? summary.email_file->string().c_str() : "none");
  std::printf("chart: %s\n",
              summary.chart_file ? summary.chart_file->string().c_str() : "none (--live-stats no)");
  return 0;
}

}  // namespace

// The names "scenario", "trace" and "data" must match those `play` passes to `cli::name_option`.
// The last member is the function that carries out the command.
const Command kPlay = {
    "play",
    "[options]",
    "One live run of the strategy module (Halvorn_Strategy) against the simulated table, with "
    "the module's real pauses; it prints each spin, then the outcome, the final balance and "
    "the files the host was handed.",
    cli::joined(
        cli::joined(
            cli::play_option_table(true),
            cli::table_seed_options("the seed of the table's spins and past results; the run of "
                                    "seed K of a study plays again with play --seed K and the "
                                    "study's options")),
        {
            {"scenario", "FILE", "a scenario file scripting the table's answers and spins"},
            {"trace", "FILE", "write every call of the module to the host, one JSON line each"},
            {"data", "DIR", "the host's data folder: series.jsonl, runs.jsonl, outbox/, the chart",
             "rotamor-sim-data"},
        }),
    cli::kLiveOutcomes,
    play};

}  // namespace rotamor_sim::cmd
