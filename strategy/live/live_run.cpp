// A live run from the call to the report.
#include "strategy/live/live_run.h"

#include "strategy/live/stages.h"

namespace halvorn::live {

void live_run(rotamor::Rotamor& host, const GraphFactory& make_graph, platform::Platform& platform,
              const RunParams& params, const FormReader& read_form) {
  // Lives only for this call, so no buffers carry over to a later run.
  RunState state;
  live_run(host, make_graph, platform, params, read_form, state);
}

void live_run(rotamor::Rotamor& host, const GraphFactory& make_graph, platform::Platform& platform,
              const RunParams& params, const FormReader& read_form, RunState& state) {
  renew(state, params);
  set_up(state, host, make_graph, platform, read_form);
  while (keep_playing(state, host)) {
    const Betting betting = read_spins_and_choose(state, host);
    // Leaves before any click or debit of this round, yet the run is still closed and reported.
    if (betting == Betting::kStopped) break;
    // A round that is neither stopped nor open passes 0: take_stake then only pauses, leaving the
    // balance and can_I_scan alone.
    const Cents put_down = betting == Betting::kOpen ? place_bets(state, host, platform) : 0;
    // Debits what the clicks added: a 0.10 chip on 18 numbers gives 180 hundredths, so 100.00
    // becomes 98.20.
    take_stake(state, platform, put_down);
    settle(state, host);
  }
  // Must precede report, which throws while state.result is empty.
  close_run(state, host);
  report(state, host, platform);
}

void live_run(rotamor::Rotamor& host, const GraphFactory& make_graph, platform::Platform& platform,
              const std::string& casino, const std::string& table, const std::string& currency,
              double base_unit, double initial_balance, double goal, double max_loss,
              const Number& number, const std::string& to_addr, const std::string& version,
              bool liveStats, const FormReader& read_form) {
  // Filled by position: swapping two of the neighbouring doubles would still compile.
  live_run(host, make_graph, platform,
           RunParams{casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
                     to_addr, version, liveStats},
           read_form);
}

}  // namespace halvorn::live
