// The end of a round: reading the spin, crediting a win and stepping the progression; and,
// after the last round, the closing statistics point and the outcome.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "strategy/error.h"
#include "strategy/live/stages.h"
#include "strategy/money.h"

namespace halvorn::live {
namespace {

// 18 times the multiplier as a whole number, rounded once to the nearest double. Converting the
// multiplier first would round twice once it passes 2^53. Each half of the split gives a product
// below 2^37, exact as a double, so only their sum rounds.
double eighteen_times(std::uint64_t multiplier) {
  const double high = std::ldexp(18.0 * static_cast<double>(multiplier >> 32), 32);
  const double low = 18.0 * static_cast<double>(multiplier & 0xffffffffu);
  return high + low;
}

}  // namespace

void settle(RunState& state, rotamor::Rotamor& host, bool placed) {
  if (!host.bet_time_closed(state.casino, state.table)) return;
  if (!host.can_I_bet(state.casino, state.table)) return;
  ++state.spin;
  const int reading = host.result_check(state.casino, state.table, 1);
  state.results.push_front(reading);
  // Without a bet on the table there is nothing to win or lose: the spin only adds a reading.
  if (!placed) return;
  if (!state.winning_numbers) throw std::logic_error("live run: a bet without numbers");

  const auto& bet_on = *state.winning_numbers;
  if (std::find(bet_on.begin(), bet_on.end(), reading) != bet_on.end()) {
    state.balance = round2(state.balance + 36 * round2(state.bet_amount / 18));
    if (state.balance >= round2(state.last_balance)) {  // a new high: back to the base
      state.last_balance = round2(state.balance);
      state.bet_amount = round2(18 * state.base_unit);
      state.counter = 1;
      state.just_start = true;
    }
    return;  // a win below the reference keeps the step and the stake
  }
  ++state.counter;
  const auto multiplier = state.prog(state.counter);
  if (!multiplier) throw std::logic_error("live run: no multiplier for a step above 1");
  state.bet_amount = round2(eighteen_times(*multiplier) * state.base_unit);
}

void close_run(RunState& state, rotamor::Rotamor& host) {
  state.spins.push_back(static_cast<double>(state.spin - 1));
  state.balances.push_back(state.balance);
  if (state.liveStats) {
    state.live_graph->update_graph(kDisplayName, state.spins, state.balances, 0);
    state.live_graph->keep_alive();
  }
  // The stop tests in reverse: the goal, the loss line (once the balance has moved), the limit.
  if (state.balance >= state.initial_balance + state.goal) {
    state.result = "Won";
  } else if (state.balance < (state.initial_balance - state.max_loss) + round2(state.bet_amount) &&
             state.balance != state.initial_balance) {
    state.result = "Lost";
  } else {
    const std::vector<double> limits = host.max_bets(state.casino, state.table);
    if (limits.empty()) throw Error("live run: max_bets answered without a table limit");
    state.result = round2(state.bet_amount / 6) > limits[0] ? "Table Limit" : "Tied";
  }
}

}  // namespace halvorn::live
