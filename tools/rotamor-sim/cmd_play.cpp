// rotamor-sim play: one live run of the strategy module against the simulated table.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/play_options.h"
#include "strategy/halvorn.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"

namespace rotamor_sim::cmd {

using namespace cli;
namespace fs = std::filesystem;

namespace {

void print_spin(const SpinReport& spin) {
  std::printf(
      "spin %d: result %d, stake %s; before the spin tracked %s, table %s; after it table %s\n",
      spin.spin, spin.result, money(spin.stake).c_str(),
      spin.tracked_before ? money(*spin.tracked_before).c_str() : "-",
      money(spin.table_before).c_str(), money(spin.table_after).c_str());
  std::fflush(stdout);
}

// Whether something of that name is there, a dangling link included.
bool is_there(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// Refuses, before anything runs, what would only fail at the e-mail at the very end of the run
// (after the data files were appended), and a run that can never end.
void refuse_runs_that_cannot_finish(const Args& args, const std::string& to_addr,
                                    const fs::path& data_dir, double base_unit,
                                    const std::string& progression) {
  if (to_addr.empty()) throw UsageError("--to must not be empty");
  // Each of these texts goes into the message unchanged.
  for (const char* key : {"to", "casino", "table", "currency"}) {
    if (args.text(key, "").find_first_of("\r\n") != std::string::npos) {
      throw UsageError(std::string("--") + key + " must not hold a line break");
    }
  }
  // The address stands on the message's "To: " line, which may hold at most 998 characters.
  constexpr std::size_t kMaxAddress = 998 - 4;
  if (to_addr.size() > kMaxAddress) {
    throw UsageError("--to is " + std::to_string(to_addr.size()) +
                     " characters long; the message's To line allows at most " +
                     std::to_string(kMaxAddress));
  }
  if (is_there(data_dir) && !fs::is_directory(data_dir)) {
    throw UsageError(data_dir.string() + " exists but is not a folder");
  }
  // The outbox itself must be a folder, not a link: the messages never go elsewhere.
  const fs::path outbox = data_dir / "outbox";
  if (is_there(outbox)) {
    std::error_code error;
    const fs::file_type type = fs::symlink_status(outbox, error).type();
    if (type == fs::file_type::symlink) {
      throw UsageError(outbox.string() + " is a link; the outbox must be a folder of its own");
    }
    if (type != fs::file_type::directory) {
      throw UsageError(outbox.string() + " exists but is not a folder");
    }
  }
  // Every progression starts at a multiplier of 1 on 18 numbers.
  if (halvorn::round2(18 * base_unit) == 0) {
    throw UsageError("--base-unit " + args.text("base-unit", shortest(base_unit)) +
                     " gives a first stake of 0 (18 times the base unit, to the cent); such a "
                     "run never ends");
  }
  if (const auto why = halvorn::live::booking::unplaceable(base_unit, progression)) {
    throw UsageError("--base-unit " + args.text("base-unit", shortest(base_unit)) + ": " + *why);
  }
}

}  // namespace

int play(const Args& args) {
  if (!args.positional.empty()) throw UsageError("play takes options only");
  const PlayOptions options = read_play_options(args);
  const std::string& casino = options.casino;
  const std::string& table = options.table;
  const std::string& currency = options.currency;
  const double base_unit = options.base_unit;
  const double balance = options.balance;
  const double goal = options.goal;
  const double max_loss = options.max_loss;
  const std::string& rule = options.rule;
  const std::string& progression = options.progression;
  const std::string& to_addr = options.to_addr;
  const std::string& version = options.version;
  const bool live_stats = options.live_stats;
  const bool form = options.form;

  Config config;
  config.seed = seed_option(args, 1);
  config.scenario_file = args.text("scenario", "");
  config.trace_file = args.text("trace", "");
  config.data_dir = args.text("data", "rotamor-sim-data");
  config.starting_balance = balance;
  config.goal = goal;
  config.max_loss = max_loss;
  config.on_spin = print_spin;
  refuse_runs_that_cannot_finish(args, to_addr, config.data_dir, base_unit,
                                 options.form ? std::string() : progression);

  const Modules modules;
  modules.configure(config);
  const auto run = modules.strategy.function<halvorn::Halvorn_Strategy_fn>("Halvorn_Strategy");

  std::printf("playing Halvorn at %s, %s: base unit %s %s, balance %s, goal %s, loss limit %s\n",
              casino.c_str(), table.c_str(), shortest(base_unit).c_str(), currency.c_str(),
              money(balance).c_str(), money(goal).c_str(), money(max_loss).c_str());
  if (form) {
    const char* appdata = std::getenv("APPDATA");
    std::printf("choices: from %s (the run waits until the file has content)\n",
                appdata
                    ? (fs::path(appdata) / "Brantle_Roulette" / "form_data.txt").string().c_str()
                    : "form_data.txt under APPDATA, which is not set");
  } else {
    std::printf("choices: %s, %s\n", rule.c_str(), progression.c_str());
  }
  std::fflush(stdout);

  const halvorn::Number number =
      form ? halvorn::Number(0) : halvorn::Number(std::vector<std::string>{rule, progression});
  try {
    run(casino, table, currency, base_unit, balance, goal, max_loss, number, to_addr, version,
        live_stats);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the live run ended with an error: ") + e.what());
  }
  std::fflush(stdout);

  const auto summary = modules.bot.function<summary_fn>("rotamor_sim_summary")();
  std::printf("\nrun over: %s\n", summary.record ? summary.record->result.c_str() : "(no record)");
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

}  // namespace rotamor_sim::cmd
