#include "analysis/odds/live/model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "analysis/odds/table_booking.h"
#include "strategy/money.h"

namespace halvorn::odds::engine {

using detail::hundredths;

std::optional<double> bet_amount_at(const Model& m, long long counter) {
  if (counter == 1) return booking::base_stake(m.base_unit);
  try {
    return booking::step_stake(*m.progression_rule(counter), m.base_unit);
  } catch (const std::overflow_error&) {
    return std::nullopt;
  }
}

Model make_model(const LiveGame& game, std::optional<std::int64_t> cap) {
  detail::require_finite(game.base_unit, "base unit");
  detail::require_finite(game.initial_balance, "starting balance");
  detail::require_finite(game.goal, "goal");
  detail::require_finite(game.max_loss, "max loss");
  if (game.table_limit) detail::require_finite(*game.table_limit, "table limit");
  if (game.base_unit < 0) throw std::invalid_argument("base unit must not be negative");
  Model m;
  // The live run rounds the three amounts once at set-up, never the base unit.
  m.initial_balance = round2(game.initial_balance);
  m.max_loss = round2(game.max_loss);
  m.goal = round2(game.goal);
  m.table_limit = game.table_limit;
  m.progression = game.progression;
  m.progression_rule = rule_of(game.progression);
  m.base_unit = game.base_unit;
  m.go_against = game.rule == Rule::kGoAgainst;
  m.cap = cap;
  const double floor_balance = m.initial_balance - m.max_loss;
  const double target = m.initial_balance + m.goal;
  detail::require_exact(m.initial_balance, "starting balance");
  detail::require_exact(m.max_loss, "max loss");
  detail::require_exact(m.goal, "goal");
  detail::require_exact(floor_balance, "the loss line");
  detail::require_exact(target, "the goal line");
  m.start = hundredths(m.initial_balance);
  m.goal_at = least_hundredths_at_or_above(target);
  m.top_up = booking::top_up(game.base_unit);

  // Once three groups are seen a round bets 18 numbers alike, and what lies on each follows
  // the table: a fresh placement the stake over 18, to the cent; a repeat and double twice the
  // last round's (a Martingale's step is reached by a loss, so the last round was the step
  // before); the Martingale Plus top-up one base unit more.
  m.steps.resize(1);
  std::int64_t lattice = 0;
  const bool fresh_every_step = game.progression == Progression::kFibonacci;
  const bool tops_up = game.progression == Progression::kMartingalePlus;
  double per_number = 0;           // in hundredths, a whole number
  std::int64_t staked_before = 0;  // the stakes of the steps before, which a loss streak took
  for (long long counter = 1;; ++counter) {
    const std::optional<double> bet_amount = bet_amount_at(m, counter);
    if (!bet_amount) {
      m.overflow_after_last = true;  // the live run ends here with that error
      break;
    }
    if (counter == 1 || fresh_every_step) {
      per_number = static_cast<double>(booking::fresh_per_number(*bet_amount));
    } else {
      per_number = 2 * per_number + (tops_up ? static_cast<double>(m.top_up) : 0);
    }
    const double bet = 18 * per_number / 100;
    Step step;
    step.bet = bet;
    step.within_limit = !m.table_limit || booking::within_limit(bet, *m.table_limit);
    if (!(std::fabs(bet) < detail::kExactLimit)) {
      // A stake this large is refused by the first stop test at every balance the run can
      // hold below the goal; anything else would need more than exact hundredths.
      const double highest = static_cast<double>(m.goal_at - 1) / 100.0;
      if (booking::can_pay(highest, m.initial_balance, m.max_loss, bet)) {
        throw std::invalid_argument("the stake at step " + std::to_string(counter) +
                                    " is too large for exact whole-hundredth arithmetic");
      }
      step.threshold = m.goal_at;
      m.steps.push_back(step);
      break;
    }
    step.per_number = per_number / 100;
    step.stake = 18 * static_cast<std::int64_t>(per_number);
    step.credit = 36 * static_cast<std::int64_t>(per_number);
    step.threshold = least_hundredths_at_or_above(floor_balance + bet);
    step.capped = m.cap && step.stake >= *m.cap;
    step.playable = step.threshold < m.goal_at && step.within_limit && !step.capped;
    m.steps.push_back(step);
    // A counter nobody can play is the last one reached.
    if (!step.playable) break;
    // The sweep takes a Martingale's win for a new high, which it is when the step's win
    // covers every stake lost before it.
    if (!fresh_every_step && step.stake > 0 && !(step.stake > staked_before)) {
      throw std::logic_error("exact odds: a Martingale win below the reference");
    }
    staked_before += step.stake;
    lattice = detail::gcd_step(detail::gcd_step(lattice, step.stake), step.credit);
  }
  m.normal_lattice = lattice;
  // With nothing staked the balance never moves: one base, one final balance.
  m.lattice = lattice != 0 ? lattice : std::max<std::int64_t>(1, m.goal_at - m.start);
  return m;
}

std::vector<Move> lattice_moves(const Model& m) {
  std::vector<Move> moves(m.steps.size());
  for (std::size_t c = 1; c < m.steps.size(); ++c) {
    const Step& step = m.steps[c];
    Move& move = moves[c];
    move.threshold = index_at_or_above(m, step.threshold);
    move.playable = step.playable;
    move.descending = step.credit >= step.stake;
    move.limited = !step.within_limit;
    move.capped = step.capped;
    move.bet = step.bet;
    move.per_number = step.per_number;
    // The lattice divides the stake and the credit of every playable step; the others only
    // stop runs, by their threshold.
    if (step.playable) {
      move.stake = step.stake / m.lattice;
      move.gain = (step.credit - step.stake) / m.lattice;
    }
  }
  return moves;
}

}  // namespace halvorn::odds::engine
