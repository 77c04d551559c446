// One live run against a casino table, with the host, the statistics window and the platform
// passed in.
//
// `Halvorn_Strategy` binds the host's bot, the host's window maker and the real platform and
// calls `live_run`; tests pass a scripted host, a recording window maker and a platform with
// virtual time. The run executes on the calling thread and shares nothing with other runs.
#pragma once

#include <string>

#include "host/rotamor.h"
#include "platform/platform.h"
#include "strategy/halvorn.h"
#include "strategy/live/run_params.h"
#include "strategy/live/run_seams.h"
#include "strategy/live/run_state.h"

namespace halvorn::live {

// Plays one run to its end and hands its report to `host`. Never returns for an unsupported
// casino or table: `platform` shows the refusal box and ends the process. Any failure of the
// host, the window, the form file or the choices is thrown to the caller at once, without a
// report; nothing done so far is undone.
void live_run(rotamor::Rotamor& host, const GraphFactory& make_graph, platform::Platform& platform,
              const RunParams& params, const FormReader& read_form = read_data_from_file);
// The same in `state`, which is made anew for the run but keeps the room it holds: a thread
// that plays many runs passes the same state to each.
void live_run(rotamor::Rotamor& host, const GraphFactory& make_graph, platform::Platform& platform,
              const RunParams& params, const FormReader& read_form, RunState& state);
// The same, with the parameters in the order of Halvorn_Strategy.
void live_run(rotamor::Rotamor& host, const GraphFactory& make_graph, platform::Platform& platform,
              const std::string& casino, const std::string& table, const std::string& currency,
              double base_unit, double initial_balance, double goal, double max_loss,
              const Number& number, const std::string& to_addr, const std::string& version,
              bool liveStats, const FormReader& read_form = read_data_from_file);

}  // namespace halvorn::live
