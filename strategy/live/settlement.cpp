// The end of a round: reading the spin, crediting a win and stepping the progression; and,
// after the last round, the closing statistics point and the outcome.
#include <algorithm>
#include <stdexcept>

#include "strategy/error.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "strategy/money.h"

namespace halvorn::live {

void settle(RunState& state, rotamor::Rotamor& host) {
  if (!host.bet_time_closed(state.casino, state.table)) return;
  // The betting time closed: the table has spun and taken what lay on it, which its repeat
  // puts down again.
  const bool had_bets = !state.lying().empty();
  if (had_bets) {
    state.lying_room ^= 1;  // what lay there is now the last spun bets
    state.lying().clear();
  }
  if (!host.can_I_bet(state.casino, state.table)) return;
  ++state.spin;
  const int reading = host.result_check(state.casino, state.table, 1);
  state.results.push_front(reading);
  // Without a bet on the table there is nothing to win or lose: the spin only adds a reading.
  if (!had_bets) return;

  // A round is won when the table pays: 36 times what lies on the winning number, which after
  // a repeat need not be one of the numbers chosen this round.
  const Cents paid = booking::paid(state.last_spun().on(reading));
  if (paid > 0) {
    state.balance = booking::credit_paid(state.balance, paid);
    if (booking::new_high(state.balance, state.last_balance)) {  // back to the base
      state.last_balance = state.balance;  // credit_paid rounded it to the cent
      state.bet_amount = booking::base_stake(state.base_unit);
      state.counter = 1;
      state.just_start = true;
    }
    return;  // a win below the reference keeps the step and the stake
  }
  ++state.counter;
  const auto multiplier = state.progression_rule(state.counter);
  if (!multiplier) throw std::logic_error("live run: no multiplier for a step above 1");
  state.bet_amount = booking::step_stake(*multiplier, state.base_unit);
}

void close_run(RunState& state, rotamor::Rotamor& host) {
  state.spins.push_back(static_cast<double>(state.spin - 1));
  state.balances.push_back(state.balance);
  if (state.liveStats) {
    state.live_graph->update_graph(display_name(), state.spins, state.balances, 0);
    state.live_graph->keep_alive();
  }
  // The stop tests in reverse, for the stake the next round would have put down: the goal,
  // the loss line (once the balance has moved), the limit.
  if (booking::goal_reached(state.balance, state.initial_balance, state.goal)) {
    state.result = Outcome::kWon;
  } else if (booking::below_loss_line(state.balance, state.initial_balance, state.max_loss,
                                      state.stake) &&
             state.balance != state.initial_balance) {
    state.result = Outcome::kLost;
  } else {
    const std::vector<double>& limits = ask_limits(state, host);
    if (limits.empty()) throw Error("live run: max_bets answered without a table limit");
    state.result =
        booking::over_limit(state.stake, limits[0]) ? Outcome::kTableLimit : Outcome::kTied;
  }
}

}  // namespace halvorn::live
