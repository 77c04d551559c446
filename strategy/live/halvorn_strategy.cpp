// The exported entry point of live play: the live run with the host's bot, the host's window
// and the real platform. In a file of its own, so that a program that plays live runs on
// hosts of its own links the run without the host libraries.
#include "strategy/live/live_run.h"

void Halvorn_Strategy(const std::string& casino, const std::string& table,
                      const std::string& currency, double base_unit, double initial_balance,
                      double goal, double max_loss, const halvorn::Number& number,
                      const std::string& to_addr, const std::string& version, bool liveStats) {
  halvorn::live::live_run(rotamor::bot(), live_graph::make_live_graph,
                          halvorn::platform::default_platform(), casino, table, currency, base_unit,
                          initial_balance, goal, max_loss, number, to_addr, version, liveStats);
}
