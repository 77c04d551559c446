// The stages of a live run, each a free function over the run state, in the order a run
// passes through them. `live_run` (strategy/live/live_run.h) strings them together; tests call
// them one by one on a state they prepared.
//
// Every host operation takes the run's `casino` and `table` first. Failures of the host, the
// window or a file are thrown unchanged; a stage that throws leaves the state as far as it got.
// The stages run on the thread that plays the run, and block it for their pauses.
#pragma once

#include <string>

#include "host/rotamor.h"
#include "platform/platform.h"
#include "strategy/live/live_run.h"
#include "strategy/live/run_state.h"

namespace halvorn::live {

// The text of the refusal box, trailing blank included.
inline constexpr const char* kRefusalText = "This strategy doesn't work on Live88 tables yet. ";

// The sender address of the e-mail report when HALVORN_FROM_ADDR is unset or empty.
inline constexpr const char* kDefaultSenderAddress = "support@halvorn.example";
inline constexpr const char* kSenderAddressVariable = "HALVORN_FROM_ADDR";

// ---- set-up (setup.cpp)

// Everything from the call to the first round: refusal, the choices, the start values, the
// light wait and the statistics window. `state` holds the call's parameters.
void set_up(RunState& state, rotamor::Rotamor& host, const GraphFactory& make_graph,
            platform::Platform& platform, const FormReader& read_form);

// The parts of `set_up`, in order.
void refuse_unsupported(const RunState& state, platform::Platform& platform);
void take_choices(RunState& state, platform::Platform& platform, const FormReader& read_form);
void prepare(RunState& state, platform::Platform& platform);
void wait_while_light(RunState& state, rotamor::Rotamor& host, platform::Platform& platform);
void open_statistics(RunState& state, const GraphFactory& make_graph);

// ---- the round: stop tests, spin reading and group choice (round.cpp)

// The three stop tests; true while the run goes on. Asks the host for the table limit only
// when both balance tests pass.
bool keep_playing(RunState& state, rotamor::Rotamor& host);

// Asks the host whether bets may be placed; when they may, makes or keeps the choice of
// numbers (opening scan, rebuild) and records the round's statistics point. Answers whether
// betting was open.
bool read_spins_and_choose(RunState& state, rotamor::Rotamor& host);

// The fill-up rule, applied after a scan or a rebuild.
void fill_up(RunState& state);

// ---- placement and stake debit (placement.cpp)

// Puts the round's stake on the table. Answers whether the round placed a bet: a way of
// placing applied and there were numbers to bet on.
bool place_bets(RunState& state, rotamor::Rotamor& host, platform::Platform& platform);

// Takes the round's stake from the balance when the round placed a bet, then pauses 1 s.
void take_stake(RunState& state, platform::Platform& platform, bool placed);

// ---- settlement, closing and outcome (settlement.cpp)

// Reads the spin once the host has closed and reopened betting; for a round that placed a bet,
// credits a win and steps the progression.
void settle(RunState& state, rotamor::Rotamor& host, bool placed);

// After the last round: the closing statistics point and the outcome in `result`.
void close_run(RunState& state, rotamor::Rotamor& host);

// ---- report (report.cpp)

// Duration, date, the saved series and record, the e-mail report and the window's last call.
void report(RunState& state, rotamor::Rotamor& host, platform::Platform& platform);

// The sender address of the e-mail report: HALVORN_FROM_ADDR when set and not empty, else
// kDefaultSenderAddress.
std::string sender_address(platform::Platform& platform);

}  // namespace halvorn::live
