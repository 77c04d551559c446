// A run state made anew for the next run, and the host's answers of every round asked in place
// where the host allows it.
#include "strategy/live/run_state.h"

#include <limits>
#include <typeinfo>
#include <utility>

namespace halvorn::live {
namespace {

// The host's in-place form of its answers, asked for once per host. The answer depends only on
// the host's address and its type, so a state made anew keeps it for the next run's host when
// both are the same.
halvorn::host::AnswersInPlace* in_place(RunState& state, rotamor::Rotamor& host) {
  const std::type_info* type = &typeid(host);
  if (state.asked_host != &host || state.asked_type != type) {
    state.asked_host = &host;
    state.asked_type = type;
    state.in_place = dynamic_cast<halvorn::host::AnswersInPlace*>(&host);
  }
  return state.in_place;
}

// Many runs of one study pass the same texts: a text already equal is left as it is.
void take_text(std::string& into, const std::string& from) {
  if (into != from) into = from;
}

void take_params(RunParams& into, const RunParams& from) {
  take_text(into.casino, from.casino);
  take_text(into.table, from.table);
  take_text(into.currency, from.currency);
  into.base_unit = from.base_unit;
  into.initial_balance = from.initial_balance;
  into.goal = from.goal;
  into.max_loss = from.max_loss;
  if (into.number != from.number) into.number = from.number;
  take_text(into.to_addr, from.to_addr);
  take_text(into.version, from.version);
  into.liveStats = from.liveStats;
}

}  // namespace

const std::string& display_name() {
  static const std::string name = kDisplayName;
  return name;
}

void renew(RunState& state, const RunParams& params) {
  take_params(state, params);
  state.betting_rule.reset();
  state.progression.reset();
  state.start = 0;
  state.progression_rule = nullptr;
  state.last_balance = 0;
  state.balance = 0;
  state.bet_amount = 0;
  start_counters(state);
  state.mute_called = false;
  state.message_told = false;
  state.live_graph.reset();
  // The choice has no value until the first round makes it; its room waits for it.
  if (state.numbers) {
    state.spare_groups = std::move(*state.numbers);
    state.numbers.reset();
  }
  state.all_numbers.clear();
  if (state.numbers_to_bet) {
    state.spare_numbers = std::move(*state.numbers_to_bet);
    state.numbers_to_bet.reset();
  }
  state.last_loop_index.reset();
  state.lying().clear();
  state.last_spun().clear();
  state.stake = 0;
  state.table_limit = std::numeric_limits<double>::infinity();
  state.result.reset();
}

void start_counters(RunState& state) {
  state.counter = 1;
  state.just_start = true;
  state.can_I_scan = true;
  state.results.clear();
  state.spin = 1;
  state.spins.clear();
  state.balances.clear();
}

const std::vector<double>& ask_limits(RunState& state, rotamor::Rotamor& host) {
  if (halvorn::host::AnswersInPlace* writer = in_place(state, host)) {
    writer->max_bets_into(state.casino, state.table, state.limits);
  } else {
    state.limits = host.max_bets(state.casino, state.table);
  }
  return state.limits;
}

const rotamor::ChipPlan& ask_chips(RunState& state, rotamor::Rotamor& host, double amount) {
  if (halvorn::host::AnswersInPlace* writer = in_place(state, host)) {
    writer->find_best_combination_into(state.casino, state.table, state.currency, amount,
                                       state.version, state.chips);
  } else {
    state.chips = host.find_best_combination(state.casino, state.table, state.currency, amount,
                                             state.version);
  }
  return state.chips;
}

}  // namespace halvorn::live
