// The end of a round: reading the spin, crediting a win and stepping the progression; and,
// after the last round, the closing statistics point and the outcome.
#include <algorithm>
#include <stdexcept>

#include "strategy/error.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "strategy/money.h"

namespace halvorn::live {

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
    state.balance = booking::credit(state.balance, state.bet_amount);
    if (booking::new_high(state.balance, state.last_balance)) {  // back to the base
      state.last_balance = round2(state.balance);
      state.bet_amount = booking::base_stake(state.base_unit);
      state.counter = 1;
      state.just_start = true;
    }
    return;  // a win below the reference keeps the step and the stake
  }
  ++state.counter;
  const auto multiplier = state.prog(state.counter);
  if (!multiplier) throw std::logic_error("live run: no multiplier for a step above 1");
  state.bet_amount = booking::step_stake(*multiplier, state.base_unit);
}

void close_run(RunState& state, rotamor::Rotamor& host) {
  state.spins.push_back(static_cast<double>(state.spin - 1));
  state.balances.push_back(state.balance);
  if (state.liveStats) {
    state.live_graph->update_graph(kDisplayName, state.spins, state.balances, 0);
    state.live_graph->keep_alive();
  }
  // The stop tests in reverse: the goal, the loss line (once the balance has moved), the limit.
  if (booking::goal_reached(state.balance, state.initial_balance, state.goal)) {
    state.result = Outcome::kWon;
  } else if (booking::below_loss_line(state.balance, state.initial_balance, state.max_loss,
                                      state.bet_amount) &&
             state.balance != state.initial_balance) {
    state.result = Outcome::kLost;
  } else {
    const std::vector<double> limits = host.max_bets(state.casino, state.table);
    if (limits.empty()) throw Error("live run: max_bets answered without a table limit");
    state.result = booking::over_limit(state.bet_amount, limits[0]) ? Outcome::kTableLimit : Outcome::kTied;
  }
}

}  // namespace halvorn::live
