// The parameters of one live run, as `Halvorn_Strategy` receives them.
//
// One value serves the entry point, `live_run`, the run's state (which starts from it) and the
// study, which plays many runs of the same parameters. Money amounts are as the caller gave
// them; set-up rounds them in the run's state.
#pragma once

#include <string>

#include "strategy/halvorn.h"

namespace halvorn::live {

struct RunParams {
  std::string casino;
  std::string table;
  std::string currency;
  double base_unit = 0;
  double initial_balance = 0;
  double goal = 0;
  double max_loss = 0;
  // The two choices (rule, progression), or a whole number: read them from the saved form.
  Number number = 0;
  std::string to_addr;
  std::string version;
  bool liveStats = false;
};

}  // namespace halvorn::live
