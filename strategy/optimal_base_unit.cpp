// The optimal base unit over the host's candidates, with the host given, and the two entry points
// it is built on that need no host: one simulated run and the success percentage.
#include "strategy/optimal_base_unit.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "strategy/error.h"
#include "strategy/halvorn.h"
#include "strategy/simulator.h"

namespace halvorn {
// Scores each candidate into `percentages` at the same index it has in `base_units`, so the
// winner's position leads back to its unit. `random` is one stream used by all simulations in
// turn, so a candidate's score also depends on how many draws the ones before it took.
std::pair<double, double> optimal_base_unit(rotamor::Rotamor& host, const std::string& casino,
                                            const std::string& table, const std::string& currency,
                                            double initial_balance, double goal, double max_loss,
                                            Xoshiro256& random) {
  std::puts("Please wait while calculating the optimal base unit ...");
  std::fflush(stdout);
  const std::vector<double> base_units = host.get_base_units(casino, table, currency);
  // An empty list has to stop here: max_element would return the end iterator, which must not be
  // dereferenced.
  if (base_units.empty()) {
    throw Error("optimal base unit: the host offered no candidate base unit for table '" + table +
                "' of casino '" + casino + "'");
  }
  std::vector<double> percentages;
  percentages.reserve(base_units.size());
  for (double candidate : base_units) {
    // With a goal of 5, a candidate of 10 fails the first test and scores 0.0. It still gets an
    // entry, because skipping it would shift the later indices. If no candidate passes, the host's
    // first one is returned with 0.0.
    const bool admissible =
        candidate <= goal && candidate <= initial_balance && candidate <= max_loss;
    percentages.push_back(admissible ? simulator::success_percentage(
                                           {candidate, initial_balance, goal, max_loss}, random)
                                     : 0.0);
  }
  // max_element keeps the first of equal values: the host's order decides ties.
  const auto best = std::max_element(percentages.begin(), percentages.end());
  return {base_units[best - percentages.begin()], *best};
}

}  // namespace halvorn

// Plays a single run, in whole hundredths when a plan can be made and in doubles otherwise.
std::string Halvorn_Simulator(double base_unit, double initial_balance, double goal,
                              double max_loss) {
  const halvorn::simulator::Inputs in{base_unit, initial_balance, goal, max_loss};
  const bool reached = halvorn::with_thread_generator([&](halvorn::Xoshiro256& random) {
    const auto plan = halvorn::simulator::Plan::make(in);
    return plan ? plan->run(random).reached
                : halvorn::simulator::simulate_plain(in, random).reached;
  });
  return reached ? "yes" : "no";
}

double Halvorn_Percentage(double base_unit, double initial_balance, double goal, double max_loss) {
  // Flushed because a buffered line could otherwise appear only after the 1000 runs.
  std::puts("Please wait while calculating the probability ...");
  std::fflush(stdout);
  return halvorn::with_thread_generator([&](halvorn::Xoshiro256& random) {
    return halvorn::simulator::success_percentage({base_unit, initial_balance, goal, max_loss},
                                                  random);
  });
}
