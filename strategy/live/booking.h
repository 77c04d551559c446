// How a live run books its money: the stake of a step, the debit, the win credit and the three
// tests that decide whether another round is played. The round, placement and settlement stages
// and the exact odds engine (analysis/odds/) all call these, so that the engine's model books
// every amount with the very double expressions a live run uses.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "strategy/choices.h"
#include "strategy/live/table_layout.h"
#include "strategy/money.h"
#include "strategy/progression.h"

namespace halvorn::live::booking {

// 18 times the multiplier as a whole number, rounded once to the nearest double. Converting the
// multiplier first would round twice once it passes 2^53. Each half of the split gives a product
// below 2^37, exact as a double, so only their sum rounds.
inline double eighteen_times(std::uint64_t multiplier) noexcept {
  const double high = std::ldexp(18.0 * static_cast<double>(multiplier >> 32), 32);
  const double low = 18.0 * static_cast<double>(multiplier & 0xffffffffu);
  return high + low;
}

// The stake of the first step, and of every round after a new high.
inline double base_stake(double base_unit) noexcept { return round2(18 * base_unit); }

// The stake of a step whose progression multiplier is `multiplier`.
inline double step_stake(std::uint64_t multiplier, double base_unit) noexcept {
  return round2(eighteen_times(multiplier) * base_unit);
}

// What a fresh placement puts on each number: the stake over 18, to the cent.
inline double stake_per_number(double bet_amount) noexcept { return round2(bet_amount / 18); }

// An amount in whole hundredths, rounded to the cent. Amounts beyond what a double holds to
// the cent saturate at 2^53 hundredths: no balance can pay them, and sums of a few dozen of
// them still fit.
inline constexpr Cents kMostCents = Cents{1} << 53;
// `cents` of an amount already rounded to the cent, such as round2 answers: round2 would give
// it back unchanged, so it is not asked again.
inline Cents cents_of_rounded(double rounded) noexcept {
  constexpr double kMost = static_cast<double>(kMostCents);
  const double scaled = rounded * 100;
  if (std::isnan(scaled) || scaled >= kMost) return kMostCents;
  if (scaled <= -kMost) return -kMostCents;
  // Within a millionth of a whole number here: adding a half and cutting toward zero rounds.
  return static_cast<Cents>(scaled + (scaled < 0 ? -0.5 : 0.5));
}
inline Cents cents(double amount) noexcept { return cents_of_rounded(round2(amount)); }
// The amount of `hundredths` in the currency: the double nearest to it.
inline double amount(Cents hundredths) noexcept { return static_cast<double>(hundredths) / 100.0; }

// What a table pays for `on_number` lying on the winning number.
inline constexpr Cents kPayout = 36;
inline Cents paid(Cents on_number) noexcept { return kPayout * on_number; }

// What a fresh placement puts on each number, in hundredths (the chip plan is the exact split
// of that amount).
inline Cents fresh_per_number(double bet_amount) noexcept {
  return cents_of_rounded(stake_per_number(bet_amount));
}
// The Martingale Plus top-up on each chosen number, in hundredths: one base unit, to the cent.
inline Cents top_up(double base_unit) noexcept { return cents(base_unit); }

// The balance after the table has paid `paid_out`.
inline double credit_paid(double balance, Cents paid_out) noexcept {
  return round2(balance + amount(paid_out));
}

// The balance after a round has put `stake` on the table.
inline double debit_stake(double balance, Cents stake) noexcept {
  return round2(balance - amount(stake));
}

// Why a run with `base_unit` would book stakes that no chip can put on the table: its first
// stake per number, or the Martingale Plus top-up of one base unit per number, rounds to less
// than one cent. Later steps only stake more. None when every amount can be placed; a
// progression the module does not know (none) is judged by its first stake alone.
inline std::optional<std::string> unplaceable(double base_unit,
                                              std::optional<Progression> progression) {
  const double first = base_stake(base_unit);
  if (!(stake_per_number(first) > 0)) {
    return "the first stake, " + money_text(first) +
           ", is less than one cent per number (over 18, to the cent): no chip can be placed "
           "for it";
  }
  if (progression == Progression::kMartingalePlus && !(round2(base_unit) > 0)) {
    return "the " + std::string(name_of(Progression::kMartingalePlus)) +
           " top-up of one base unit per number is less than one cent: no chip can be placed "
           "for it";
  }
  return std::nullopt;
}

// The balance after the round's stake is taken.
inline double debit(double balance, double bet_amount) noexcept {
  return round2(balance - round2(bet_amount));
}

// The first stop test: the next stake can be paid without going below the loss line.
// `can_pay_rounded` is the same test for a stake already rounded to the cent (such as `amount`
// answers), which round2 would give back unchanged.
inline bool can_pay_rounded(double balance, double initial_balance, double max_loss,
                            double rounded_stake) noexcept {
  return balance >= (initial_balance - max_loss) + rounded_stake;
}
inline bool can_pay(double balance, double initial_balance, double max_loss,
                    double bet_amount) noexcept {
  return can_pay_rounded(balance, initial_balance, max_loss, round2(bet_amount));
}

// The second stop test: the goal is not reached yet.
inline bool below_goal(double balance, double initial_balance, double goal) noexcept {
  return balance < initial_balance + goal;
}

// The third stop test: a sixth of the stake stays within the table's limit.
inline bool within_limit(double bet_amount, double limit) noexcept {
  return round2(bet_amount / 6) <= limit;
}

// The outcome tests after the last round, each the negation of a stop test as written, as the
// run writes them.
inline bool goal_reached(double balance, double initial_balance, double goal) noexcept {
  return balance >= initial_balance + goal;
}
inline bool below_loss_line(double balance, double initial_balance, double max_loss,
                            double bet_amount) noexcept {
  return balance < (initial_balance - max_loss) + round2(bet_amount);
}
inline bool over_limit(double bet_amount, double limit) noexcept {
  return round2(bet_amount / 6) > limit;
}

// A win brings the balance back to at least the reference: the progression starts over.
inline bool new_high(double balance, double last_balance) noexcept {
  return balance >= round2(last_balance);
}

}  // namespace halvorn::live::booking
