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
#include "strategy/live/run_seams.h"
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

// The three stop tests, for what the coming round will put on the table (kept in `stake`);
// true while the run goes on. Asks the host for the table limit only when both balance tests
// pass.
bool keep_playing(RunState& state, rotamor::Rotamor& host);

// What the coming round puts on the table when it bets `numbers` numbers: a fresh placement's
// stake per number on each, or the table's repeat and double of the last spun bets (with the
// Martingale Plus top-up on each number). Reads no host.
double coming_stake(const RunState& state, std::size_t numbers);

enum class Betting {
  kClosed,   // the host said no: no choice, no point
  kOpen,     // the choice is made and the point recorded
  kStopped,  // the opening scan chose more numbers than the balance or the limit allow
};

// Asks the host whether bets may be placed; when they may, makes or keeps the choice of
// numbers (opening scan, rebuild) and records the round's statistics point. A round that
// scanned tests its real stake once more, before any chip is placed, and stops the run when
// the loss line or the table limit does not allow it.
Betting read_spins_and_choose(RunState& state, rotamor::Rotamor& host);

// The fill-up rule, applied after a scan or a rebuild.
void fill_up(RunState& state);

// ---- placement and stake debit (placement.cpp)

// Puts the round's stake on the table and answers what its clicks put there, in hundredths.
// Chips that the host's answers would make the round stake beyond the loss line or the table
// limit are refused with an error before they are clicked.
Cents place_bets(RunState& state, rotamor::Rotamor& host, platform::Platform& platform);

// Takes what the round put on the table from the balance, then pauses 1 s.
void take_stake(RunState& state, platform::Platform& platform, Cents put_down);

// ---- settlement, closing and outcome (settlement.cpp)

// Reads the spin once the host has closed and reopened betting; when bets lay on the table,
// credits what the table pays and steps the progression.
void settle(RunState& state, rotamor::Rotamor& host);

// After the last round: the closing statistics point and the outcome in `result`.
void close_run(RunState& state, rotamor::Rotamor& host);

// ---- report (report.cpp)

// Duration, date, the saved series and record, the e-mail report and the window's last call.
void report(RunState& state, rotamor::Rotamor& host, platform::Platform& platform);

// The sender address of the e-mail report: HALVORN_FROM_ADDR when set and not empty, else
// kDefaultSenderAddress.
std::string sender_address(platform::Platform& platform);

}  // namespace halvorn::live
