// The exported entry points that reach the host's libraries: live play with the host's bot,
// window and the real platform, and the optimal base unit over the host's candidates. In a
// file of their own, so that the core (the live run, the rules, the simulator) links without
// the host libraries.
#include "strategy/halvorn.h"
#include "strategy/live/live_run.h"
#include "strategy/optimal_base_unit.h"

void Halvorn_Strategy(const std::string& casino, const std::string& table,
                      const std::string& currency, double base_unit, double initial_balance,
                      double goal, double max_loss, const halvorn::Number& number,
                      const std::string& to_addr, const std::string& version, bool liveStats) {
  halvorn::live::live_run(rotamor::bot(), live_graph::make_live_graph,
                          halvorn::platform::default_platform(), casino, table, currency, base_unit,
                          initial_balance, goal, max_loss, number, to_addr, version, liveStats);
}

std::pair<double, double> Halvorn_Optimal_Base_Unit(const std::string& casino,
                                                    const std::string& table,
                                                    const std::string& currency,
                                                    double initial_balance, double goal,
                                                    double max_loss) {
  return halvorn::with_thread_generator([&](halvorn::Xoshiro256& random) {
    return halvorn::optimal_base_unit(rotamor::bot(), casino, table, currency, initial_balance,
                                      goal, max_loss, random);
  });
}
