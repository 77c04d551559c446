// The middle of a round: placing the stake on the table by clicks, and the stake debit.
#include <cstdio>
#include <string>
#include <variant>

#include "strategy/error.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "strategy/money.h"

namespace halvorn::live {
namespace {

constexpr double kAfterNumberClick = 0.1;  // seconds
constexpr double kAfterPress = 0.2;        // after each repeat or double press
constexpr double kAfterDebit = 1;

void click_numbers(const RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
                   long long times_each) {
  for (const int n : *state.winning_numbers) {
    for (long long k = 0; k < times_each; ++k) {
      host.click_on_number(state.casino, state.table, n);
      platform.sleep(kAfterNumberClick);
    }
  }
}

void select_chip(const RunState& state, rotamor::Rotamor& host, double chip) {
  host.click_at_base_unit(state.casino, state.table, state.currency, chip, state.balance,
                          state.initial_balance, state.version);
}

void press_double(const RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  host.click_at_double(state.casino, state.table, state.initial_balance, state.version);
  platform.sleep(kAfterPress);
}

// Chip by chip in the plan's order; within a chip, number by number, each number receiving
// all its clicks before the next.
void put_down(const RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
              const rotamor::ChipPlan& plan) {
  for (const auto& [chip, count] : plan) {
    select_chip(state, host, chip);
    click_numbers(state, host, platform, count);
  }
}

std::string cents_text(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

// An amount per number that rounds to nothing cannot be placed, yet the run would book it.
// `what()` names the amount in the error; it is only composed for one.
template <class What>
void require_a_chip(double per_number, const What& what) {
  if (!(per_number > 0)) {
    throw Error("live run: " + what() + " is " + cents_text(per_number) +
                ", less than one cent; no chip can be placed for it");
  }
}

// Asks the host for the chips that make `per_number` and puts them down, but only when they
// make the whole amount: a plan that puts down less would leave the run booking a stake the
// table never got. `what()` names the amount in the error.
template <class What>
void put_down_in_full(const RunState& state, rotamor::Rotamor& host,
                      platform::Platform& platform, double per_number, const What& what) {
  require_a_chip(per_number, what);
  const rotamor::ChipPlan plan = host.find_best_combination(state.casino, state.table,
                                                            state.currency, per_number,
                                                            state.version);
  double total = 0;
  for (const auto& [chip, count] : plan) total += chip * static_cast<double>(count);
  // The chips are whole hundredths; the margin only absorbs the noise of adding doubles.
  if (!(total >= per_number - 1e-9)) {
    throw Error("live run: the chips for " + what() + " " + cents_text(per_number) +
                " add up to " + cents_text(total) + "; the table would get less than is booked");
  }
  put_down(state, host, platform, plan);
}

void place_planned(RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
                   const rotamor::PlacementPlan& plan) {
  for (std::size_t i = 0; i < plan.bets.size(); ++i) {
    if (plan.bets[i] != 0) {
      select_chip(state, host, plan.bets[i]);
      click_numbers(state, host, platform, 1);
    }
    if (i >= plan.doubles.size()) {
      throw Error("live run: the placement plan has no double count for position " +
                  std::to_string(i) + " of " + std::to_string(plan.bets.size()) + " bets");
    }
    for (long long j = 0; j < plan.doubles[i]; ++j) {
      state.j = j;  // the fill-up rule may read the last count later
      press_double(state, host, platform);
    }
  }
}

void place_fresh(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  const double stake = round2(state.bet_amount);
  const rotamor::PlacementAnswer first = host.optimize_bet_placement(
      state.casino, state.table, state.currency, 18, stake, state.version);
  if (const auto* text = std::get_if<std::string>(&first); text && *text == "Old way") {
    put_down_in_full(state, host, platform, round2(state.bet_amount / 18), [stake] {
      return "the stake per number (" + cents_text(stake) + " / 18)";
    });
    return;
  }
  // The plan to follow is the host's second answer to the same question.
  const rotamor::PlacementAnswer second = host.optimize_bet_placement(
      state.casino, state.table, state.currency, 18, stake, state.version);
  const auto* plan = std::get_if<rotamor::PlacementPlan>(&second);
  if (plan == nullptr) {
    throw Error("live run: optimize_bet_placement answered \"" + std::get<std::string>(second) +
                "\" where a placement plan was expected");
  }
  place_planned(state, host, platform, *plan);
}

// The table repeats the previous round's bets and doubles them.
void repeat_and_double(const RunState& state, rotamor::Rotamor& host,
                       platform::Platform& platform) {
  host.click_at_repeat(state.casino, state.table, state.initial_balance, state.version);
  platform.sleep(kAfterPress);
  press_double(state, host, platform);
}

}  // namespace

bool place_bets(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  if (!state.can_I_scan && state.liveStats) {
    state.live_graph->update_graph(kDisplayName, state.spins, state.balances,
                                   round2(state.bet_amount));
    state.live_graph->keep_alive();
  }
  if (state.progression == "Fibonacci" || state.counter == 1) {
    place_fresh(state, host, platform);
  } else if (state.progression == "Martingale") {
    platform.write_line("we are here");
    repeat_and_double(state, host, platform);
  } else if (state.progression == "Martingale Plus") {
    // One more base unit on every number: twice the last stake plus one unit is the next
    // step of this progression. A top-up of no chip is refused before the table repeats.
    const double top_up = round2(state.base_unit);
    const auto what = [top_up] {
      return "the top-up per number (the base unit " + cents_text(top_up) + ")";
    };
    require_a_chip(top_up, what);
    repeat_and_double(state, host, platform);
    put_down_in_full(state, host, platform, top_up, what);
  } else {
    return false;  // no way of placing applies: nothing lies on the table
  }
  return !state.winning_numbers->empty();
}

void take_stake(RunState& state, platform::Platform& platform, bool placed) {
  // A round that placed nothing risks nothing, so it costs nothing; it still keeps its pause,
  // and the opening scan stays possible until a stake has really been taken.
  if (placed) {
    state.balance = booking::debit(state.balance, state.bet_amount);
  }
  platform.sleep(kAfterDebit);
  if (placed) state.can_I_scan = false;
}

}  // namespace halvorn::live
