// The middle of a round: placing the stake on the table by clicks, and the stake debit.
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

// Each click puts one chip of `chip` on its number, and the run's layout follows it.
void click_numbers(RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
                   double chip, long long times_each) {
  const Cents value = booking::cents(chip);
  for (const int n : *state.numbers_to_bet) {
    for (long long k = 0; k < times_each; ++k) {
      host.click_on_number(state.casino, state.table, n);
      state.lying().add(n, value);
      platform.sleep(kAfterNumberClick);
    }
  }
}

void select_chip(const RunState& state, rotamor::Rotamor& host, double chip) {
  host.click_at_base_unit(state.casino, state.table, state.currency, chip, state.balance,
                          state.initial_balance, state.version);
}

void press_double(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  host.click_at_double(state.casino, state.table, state.initial_balance, state.version);
  state.lying().double_all();
  platform.sleep(kAfterPress);
}

// Chip by chip in the plan's order; within a chip, number by number, each number receiving
// all its clicks before the next.
void put_down(RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
              const rotamor::ChipPlan& plan) {
  for (const auto& [chip, count] : plan) {
    select_chip(state, host, chip);
    click_numbers(state, host, platform, chip, count);
  }
}

// Adds without passing the most hundredths a stake can hold.
Cents saturating_add(Cents a, Cents b) {
  return a > booking::kMostCents - b ? booking::kMostCents : a + b;
}

// The host's chips are only clicked when the round, with them, still passes the stop tests
// that guard the money: the balance stays at or above the loss line and a sixth of the round's
// stake within the table's limit. `more` is what the clicks would add to what lies on the
// table; `before` what lay there when the round began.
void require_affordable(const RunState& state, Cents before, Cents more) {
  const Cents round_stake = saturating_add(state.lying().total() - before, more);
  const double stake = booking::amount(round_stake);  // to the cent
  if (booking::can_pay_rounded(state.balance, state.initial_balance, state.max_loss, stake) &&
      booking::within_limit(stake, state.table_limit)) {
    return;
  }
  throw Error("live run: the host's chips would put " + money_text(stake) +
              " on the table this round, more than the balance " + money_text(state.balance) +
              " can stake above the loss line or a sixth of it over the table limit; nothing "
              "more is clicked");
}

// What a chip plan puts down on every number bet: the chips times their clicks.
Cents per_number_of(const rotamor::ChipPlan& plan) {
  Cents total = 0;
  for (const auto& [chip, count] : plan) {
    const Cents value = booking::cents(chip);
    const Cents chips =
        count > 0 && value > booking::kMostCents / count ? booking::kMostCents : value * count;
    total = saturating_add(total, chips);
  }
  return total;
}

// An amount per number that rounds to nothing cannot be placed, yet the run would book it.
// `what()` names the amount in the error; it is only composed for one.
template <class What>
void require_a_chip(double per_number, const What& what) {
  if (!(per_number > 0)) {
    throw Error("live run: " + what() + " is " + money_text(per_number) +
                ", less than one cent; no chip can be placed for it");
  }
}

// Asks the host for the chips that make `per_number` and puts them down, but only when they
// make the whole amount and the round can pay for them. `what()` names the amount in the error.
template <class What>
void put_down_in_full(RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
                      Cents before, double per_number, const What& what) {
  require_a_chip(per_number, what);
  const rotamor::ChipPlan& plan = ask_chips(state, host, per_number);
  double total = 0;
  for (const auto& [chip, count] : plan) total += chip * static_cast<double>(count);
  // The chips are whole hundredths; the margin only absorbs the noise of adding doubles.
  if (!(total >= per_number - 1e-9)) {
    throw Error("live run: the chips for " + what() + " " + money_text(per_number) + " add up to " +
                money_text(total) + "; the table would get less than is booked");
  }
  const auto numbers = static_cast<Cents>(state.numbers_to_bet->size());
  const Cents each = per_number_of(plan);
  require_affordable(
      state, before,
      numbers != 0 && each > booking::kMostCents / numbers ? booking::kMostCents : each * numbers);
  put_down(state, host, platform, plan);
}

// What following `plan` adds to the table: its chips on every number bet, and its doubles of
// everything lying by then.
Cents added_by(const RunState& state, const rotamor::PlacementPlan& plan) {
  const auto numbers = static_cast<Cents>(state.numbers_to_bet->size());
  Cents lying = state.lying().total();
  for (std::size_t i = 0; i < plan.bets.size() && i < plan.doubles.size(); ++i) {
    const Cents chip = booking::cents(plan.bets[i]);
    lying = saturating_add(lying,
                           chip > booking::kMostCents / 37 ? booking::kMostCents : chip * numbers);
    for (long long j = 0; j < plan.doubles[i] && lying < booking::kMostCents; ++j) {
      lying = saturating_add(lying, lying);
    }
  }
  return lying - state.lying().total();
}

void place_planned(RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
                   Cents before, const rotamor::PlacementPlan& plan) {
  require_affordable(state, before, added_by(state, plan));
  for (std::size_t i = 0; i < plan.bets.size(); ++i) {
    if (plan.bets[i] != 0) {
      select_chip(state, host, plan.bets[i]);
      click_numbers(state, host, platform, plan.bets[i], 1);
    }
    if (i >= plan.doubles.size()) {
      throw Error("live run: the placement plan has no double count for position " +
                  std::to_string(i) + " of " + std::to_string(plan.bets.size()) + " bets");
    }
    for (long long j = 0; j < plan.doubles[i]; ++j) {
      state.last_loop_index = j;  // the fill-up rule may read the last count later
      press_double(state, host, platform);
    }
  }
}

void place_fresh(RunState& state, rotamor::Rotamor& host, platform::Platform& platform,
                 Cents before) {
  const double stake = round2(state.bet_amount);
  const rotamor::PlacementAnswer first = host.optimize_bet_placement(
      state.casino, state.table, state.currency, 18, stake, state.version);
  if (const auto* text = std::get_if<std::string>(&first); text && *text == "Old way") {
    put_down_in_full(state, host, platform, before, round2(state.bet_amount / 18),
                     [stake] { return "the stake per number (" + money_text(stake) + " / 18)"; });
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
  place_planned(state, host, platform, before, *plan);
}

// The table repeats the previous round's bets and doubles them.
void repeat_and_double(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  host.click_at_repeat(state.casino, state.table, state.initial_balance, state.version);
  state.lying().add(state.last_spun());
  platform.sleep(kAfterPress);
  press_double(state, host, platform);
}

}  // namespace

Cents place_bets(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  if (!state.can_I_scan && state.liveStats) {
    state.live_graph->update_graph(display_name(), state.spins, state.balances,
                                   round2(state.bet_amount));
    state.live_graph->keep_alive();
  }
  const Cents before = state.lying().total();
  if (places_fibonacci(state) || state.counter == 1) {
    place_fresh(state, host, platform, before);
  } else if (places_martingale(state)) {
    platform.write_line("we are here");
    repeat_and_double(state, host, platform);
  } else if (places_martingale_plus(state)) {
    // One more base unit on every number: twice the last stake plus one unit is the next
    // step of this progression. A top-up of no chip is refused before the table repeats.
    const double top_up = round2(state.base_unit);
    const auto what = [top_up] {
      return "the top-up per number (the base unit " + money_text(top_up) + ")";
    };
    require_a_chip(top_up, what);
    repeat_and_double(state, host, platform);
    put_down_in_full(state, host, platform, before, top_up, what);
  }
  return state.lying().total() - before;
}

void take_stake(RunState& state, platform::Platform& platform, Cents put_down) {
  // The debit is what the round's clicks put on the table: nothing for a round that placed
  // nothing, which keeps its pause, and leaves the opening scan possible until a stake has
  // really been taken.
  if (put_down != 0) {
    state.balance = booking::debit_stake(state.balance, put_down);
    state.can_I_scan = false;
  }
  platform.sleep(kAfterDebit);
}

}  // namespace halvorn::live
