// One run of the live game's model, played spin by spin in doubles: betting open every round,
// 18 numbers bet (the draws 1 to 18 win), the table limit the same every time, and every amount
// booked with the live run's own formulas. The Monte Carlo beside the exact odds, and the link
// by which the tests tie the exact engine to the live run's stages.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "analysis/odds/odds.h"
#include "strategy/progression.h"

namespace halvorn::odds {

// How a model run ends: one of the live run's outcomes, at the same index, or one of the two
// ends that the live run reports no outcome for.
enum class LiveEnd {
  kWon = live::index_of(live::Outcome::kWon),
  kLost = live::index_of(live::Outcome::kLost),
  kTableLimit = live::index_of(live::Outcome::kTableLimit),
  kTied = live::index_of(live::Outcome::kTied),
  kOverflow = live::kOutcomes,  // the progression's overflow error
  kUnfinished,                  // still playing after the most spins a run may take
};

struct LiveSample {
  LiveEnd end = LiveEnd::kUnfinished;
  double balance = 0;
  std::uint64_t spins = 0;
  double staked = 0;
};

// Plays until a stop test ends the run, the progression overflows, or `max_spins` spins have
// been played (kUnfinished). `draw()` yields a pocket number, 0..36.
template <class Draw>
LiveSample play_live(const LiveGame& game, Draw&& draw, std::uint64_t max_spins) {
  namespace booking = live::booking;
  const ProgressionRule rule = function_map(game.progression);
  if (rule == nullptr)
    throw std::invalid_argument("unknown progression \"" + game.progression + "\"");
  const double initial_balance = round2(game.initial_balance);
  const double max_loss = round2(game.max_loss);
  const double goal = round2(game.goal);
  LiveSample run;
  run.balance = initial_balance;
  double last_balance = initial_balance;
  long long counter = 1;
  double bet_amount = booking::base_stake(game.base_unit);
  // What lies on each of the 18 numbers at a spin, as the table's clicks make it: a fresh
  // placement puts the stake over 18 to the cent, Martingale repeats and doubles the last
  // spin's bets, Martingale Plus adds one base unit to the cent on top.
  const bool fibonacci = game.progression == "Fibonacci";
  const bool plus = game.progression == "Martingale Plus";
  live::Cents per_number = 0;
  auto coming = [&] {
    if (fibonacci || counter == 1) {
      return live::booking::cents(booking::stake_per_number(bet_amount));
    }
    return 2 * per_number + (plus ? live::booking::cents(game.base_unit) : 0);
  };
  live::Cents next = coming();
  double stake = booking::amount(18 * next);
  auto within_limit = [&] {
    return !game.table_limit || booking::within_limit(stake, *game.table_limit);
  };
  while (booking::can_pay(run.balance, initial_balance, max_loss, stake) &&
         booking::below_goal(run.balance, initial_balance, goal) && within_limit()) {
    if (run.spins == max_spins) return run;
    ++run.spins;
    per_number = next;
    run.balance = booking::debit_stake(run.balance, 18 * per_number);
    run.staked += stake;
    const int number = draw();
    if (number >= 1 && number <= 18) {
      run.balance = booking::credit_paid(run.balance, booking::paid(per_number));
      if (booking::new_high(run.balance, last_balance)) {
        last_balance = round2(run.balance);
        bet_amount = booking::base_stake(game.base_unit);
        counter = 1;
      }
    } else {
      ++counter;
      std::optional<std::uint64_t> multiplier;
      try {
        multiplier = rule(counter);
      } catch (const std::overflow_error&) {
        run.end = LiveEnd::kOverflow;
        return run;
      }
      bet_amount = booking::step_stake(*multiplier, game.base_unit);
    }
    next = coming();
    stake = booking::amount(18 * next);
  }
  if (booking::goal_reached(run.balance, initial_balance, goal)) {
    run.end = LiveEnd::kWon;
  } else if (booking::below_loss_line(run.balance, initial_balance, max_loss, stake) &&
             run.balance != initial_balance) {
    run.end = LiveEnd::kLost;
  } else if (game.table_limit && booking::over_limit(stake, *game.table_limit)) {
    run.end = LiveEnd::kTableLimit;
  } else {
    run.end = LiveEnd::kTied;
  }
  return run;
}

}  // namespace halvorn::odds
