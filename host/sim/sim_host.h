// The stand-in host's own settings and report, beside the bot interface of `host/rotamor.h`.
//
// The stand-in `Rotamor` library plays a simulated European table. A host program configures
// it once before it calls the strategy (`rotamor_sim_configure`), and reads what the run left
// behind afterwards (`rotamor_sim_summary`). Both are plain C-linkage functions so that a
// program which loads the library at run time finds them by name.
//
// Thread safety: the stand-in serialises every call with one lock; the callback `on_spin` is
// called with that lock held and must not call back into the stand-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/rotamor.h"
#include "host/sim/scenario.h"
#include "platform/export.h"

namespace rotamor_sim {

// One settled spin, as the table saw it.
struct SpinReport {
  int spin = 0;      // 1 for the first spin of the run
  int result = 0;    // the pocket number that came up
  double stake = 0;  // what lay on the table and was taken
  // The balance the strategy reported to the host since the previous spin (its chip selection
  // or its statistics window), i.e. its tracked balance before this spin's stake; none when it
  // reported nothing.
  std::optional<double> tracked_before;
  double table_before = 0;  // the table's balance before the stake was taken
  double table_after = 0;   // after the stake was taken and any win paid
  int numbers_bet = 0;      // how many pocket numbers had chips on them
};

struct Config {
  std::uint64_t seed = 1;                               // random spins and history
  std::filesystem::path scenario_file;                  // empty: no scenario
  std::filesystem::path trace_file;                     // empty: no trace
  std::filesystem::path data_dir = "rotamor-sim-data";  // saved data, outbox, chart
  // The table's real balance at the start. None: taken from the starting balance the strategy
  // passes with its first chip selection, double or repeat.
  std::optional<double> starting_balance;
  // Lines of the chart: the goal and the loss limit, counted from the starting balance.
  std::optional<double> goal;
  std::optional<double> max_loss;
  // The table's limit, the answer of max_bets; none: the scenario's, else the table's own.
  std::optional<double> table_limit;
  // Candidate base units of every table; empty: the scenario's, else the table's own.
  std::vector<double> base_units;
  // The wheel's bias; none: the scenario's, else none.
  std::optional<Bias> bias;
  std::function<void(const SpinReport&)> on_spin;  // called after every settled spin
};

// What a run left with the host.
struct Summary {
  int spins = 0;
  double table_balance = 0;                         // the table's own balance now
  std::optional<rotamor::RunRecord> record;         // the last record handed to save_data
  std::filesystem::path series_file;                // save_balance lines
  std::filesystem::path records_file;               // save_data lines
  std::optional<std::filesystem::path> email_file;  // the last message written to the outbox
  std::optional<std::filesystem::path> chart_file;  // the chart, once the window drew it
};

}  // namespace rotamor_sim

extern "C" {

// Starts a fresh table with `config`. Throws std::runtime_error naming the scenario key (or
// the file) when the scenario cannot be read, and when the trace file cannot be opened.
ROTAMOR_SIM_API void rotamor_sim_configure(const rotamor_sim::Config& config);

ROTAMOR_SIM_API rotamor_sim::Summary rotamor_sim_summary();

// The bot, as rotamor::bot() gives it to the strategy, for a program that loads the library at
// run time and asks the bot what the strategy would ask it.
ROTAMOR_SIM_API rotamor::Rotamor& rotamor_sim_bot();

}  // extern "C"

namespace rotamor_sim {

// For the stand-in's statistics window, which shares the table's trace and settings.
ROTAMOR_SIM_API void trace_call(const std::string& op, const nlohmann::json& args);
// The strategy's own balance as it showed it to the host.
ROTAMOR_SIM_API void note_tracked_balance(double balance);
struct ChartSettings {
  std::filesystem::path file;
  std::optional<double> goal, max_loss;
  std::optional<double> table_limit;  // the table's limit per number
};
ROTAMOR_SIM_API ChartSettings chart_settings();
ROTAMOR_SIM_API void note_chart(const std::filesystem::path& file);

using configure_fn = decltype(&rotamor_sim_configure);
using summary_fn = decltype(&rotamor_sim_summary);
using bot_fn = decltype(&rotamor_sim_bot);
}  // namespace rotamor_sim
