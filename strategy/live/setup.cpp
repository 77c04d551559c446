// Set-up of a live run: refusal, the user's choices, the start values, the light wait and the
// statistics window.
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "strategy/error.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "strategy/money.h"
#include "strategy/progression.h"

namespace halvorn::live {
namespace {

namespace fs = std::filesystem;

void refuse(platform::Platform& platform) {
  platform.error_box(kDisplayName, kRefusalText);
  platform.sleep(1);
  platform.exit_process(0);
}

fs::path form_file(platform::Platform& platform) {
  const auto appdata = platform.env("APPDATA");
  if (!appdata) throw Error("live run: the environment variable APPDATA is not set");
  const fs::path folder = platform::path_from_utf8(*appdata) / "Brantle_Roulette";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw Error("live run: cannot create the data folder '" + platform::path_to_utf8(folder) +
                "': " + error.message());
  }
  return folder / "form_data.txt";
}

void empty_file(const fs::path& file) {
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  if (!out) {
    throw Error("live run: cannot empty the form data file '" + platform::path_to_utf8(file) + "'");
  }
}

}  // namespace

void refuse_unsupported(const RunState& state, platform::Platform& platform) {
  if (state.casino == "Stake_us") refuse(platform);
  if (state.table == "Instant Roulette") refuse(platform);
}

void take_choices(RunState& state, platform::Platform& platform, const FormReader& read_form) {
  if (const int* given = std::get_if<int>(&state.number)) {
    if (*given != 0) {
      throw Error("live run: number must be 0 or the two texts (rule, progression), not " +
                  std::to_string(*given));
    }
    const fs::path file = form_file(platform);
    auto data = read_form(file);
    empty_file(file);  // each saved form serves one run, whatever this read found
    // The host's page writes the form again when the user saves it; until then the file stays
    // empty and the run keeps reading it.
    while (!data) data = read_form(file);
    auto [rule, progression] = process_data(data);
    state.betting_rule = std::move(rule);
    state.progression = std::move(progression);
    return;
  }
  const auto& texts = std::get<std::vector<std::string>>(state.number);
  if (texts.size() < 2) {
    throw Error("live run: number must hold two texts (rule, progression), it holds " +
                std::to_string(texts.size()));
  }
  state.betting_rule = texts[0];
  state.progression = texts[1];
}

void prepare(RunState& state, platform::Platform& platform) {
  state.start = platform.now();
  state.progression_rule = state.progression ? function_map(*state.progression) : nullptr;
  // Refused here, before any bet: without a rule the first loss could not step the stake.
  if (state.progression_rule == nullptr) {
    if (!state.progression) throw Error("live run: the saved form holds no progression");
    const auto table = progression_table();
    std::string expected;
    for (std::size_t i = 0; i < table.size(); ++i) {
      expected += (i == 0                  ? ""
                   : i + 1 == table.size() ? " or "
                                           : ", ") +
                  ("\"" + std::string(table[i].name) + "\"");
    }
    throw Error("live run: unknown progression \"" + *state.progression + "\"; expected " +
                expected);
  }
  state.initial_balance = round2(state.initial_balance);
  state.last_balance = state.initial_balance;
  state.balance = state.initial_balance;
  state.max_loss = round2(state.max_loss);
  state.goal = round2(state.goal);
  state.bet_amount = booking::base_stake(state.base_unit);
  start_counters(state);
}

void wait_while_light(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  state.mute_called = false;
  state.message_told = false;
  // Polled without a pause: the host's check itself paces the loop.
  while (host.is_light(state.casino, state.table)) {
    if (!state.mute_called) {
      host.mute(state.casino, state.table);
      state.mute_called = true;
    }
    if (!state.message_told) {
      host.speak_message();
      platform.sleep(7);
      host.speak_message();
      state.message_told = true;
    }
  }
}

void open_statistics(RunState& state, const GraphFactory& make_graph) {
  if (!state.liveStats) return;
  // The window's texts, made once rather than for every run.
  static const std::string title = "Live Stats";
  static const std::string icon = "assets/Rotamor_logo.ico";
  state.live_graph = make_graph(title, display_name(), icon, state.initial_balance);
  // The starting point is drawn from series of its own; `spins` and `balances` stay empty.
  state.opening_spins.assign(1, 0);
  state.opening_balances.assign(1, state.initial_balance);
  state.live_graph->update_graph(display_name(), state.opening_spins, state.opening_balances, 0);
  state.live_graph->keep_alive();
}

void set_up(RunState& state, rotamor::Rotamor& host, const GraphFactory& make_graph,
            platform::Platform& platform, const FormReader& read_form) {
  refuse_unsupported(state, platform);
  take_choices(state, platform, read_form);
  prepare(state, platform);
  wait_while_light(state, host, platform);
  open_statistics(state, make_graph);
}

}  // namespace halvorn::live
