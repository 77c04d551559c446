// The host's answers written in place: an interface of ours, not the host's, which a host may
// offer beside its bot (`rotamor::Rotamor`). It gives the two answers a run asks for in every
// round (the table's limits, the chips for an amount) into the caller's storage, so that a long
// series of runs takes no new memory for them; the stand-in host's table bot offers it. A run
// asks a host that does not derive from it through `Rotamor`, as before; a host that does gives
// the same answers either way, and both forms count as the same call.
//
// Thread safety: as the host's bot; the calls are synchronous on the caller's thread.
#pragma once

#include <string>
#include <vector>

#include "host/rotamor.h"

namespace halvorn::host {

class AnswersInPlace {
 public:
  virtual ~AnswersInPlace() = default;
  // rotamor::Rotamor::max_bets, into `limits`.
  virtual void max_bets_into(const std::string& casino, const std::string& table,
                             std::vector<double>& limits) = 0;
  // rotamor::Rotamor::find_best_combination, into `plan`.
  virtual void find_best_combination_into(const std::string& casino, const std::string& table,
                                          const std::string& currency, double amount,
                                          const std::string& version, rotamor::ChipPlan& plan) = 0;
};

}  // namespace halvorn::host
