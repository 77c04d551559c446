// The optimal base unit over the host's candidates, with the host and the random source given.
#pragma once

#include <string>
#include <utility>

#include "host/rotamor.h"
#include "strategy/random.h"

namespace halvorn {

// Plays on a local copy of the thread's generator, so the hot loop keeps the state in
// registers, and stores the advanced state back afterwards.
template <class Body>
auto with_thread_generator(Body&& body) {
  Xoshiro256& shared = thread_generator();
  Xoshiro256 local = shared;
  auto result = body(local);
  shared = local;
  return result;
}

// Asks `host` for the candidate base units of (casino, table, currency) and answers the first
// candidate with the highest success percentage, and that percentage. A candidate above
// `goal`, `initial_balance` or `max_loss` scores 0.0 without being simulated. Throws
// halvorn::Error when the host offers no candidate.
std::pair<double, double> optimal_base_unit(rotamor::Rotamor& host, const std::string& casino,
                                            const std::string& table, const std::string& currency,
                                            double initial_balance, double goal, double max_loss,
                                            Xoshiro256& random);

}  // namespace halvorn
