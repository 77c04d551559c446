// Exact odds of the live game.
//
// A state is (balance, counter, last_balance). Write it as the base L = last_balance, the
// counter c and the deficit d = L - balance. A new-high reset puts the run on the base state
// (L', 1, 0) with L' >= L; a loss raises c; a win below the reference keeps c and moves d by
// the step's stake minus its credit, always the same way for a given c. So the bases are swept
// in increasing L, and from each base its excursion: counter by counter, and within a counter in
// the direction its wins move d. Entries into counter c + 1 come out of counter c already in
// order, so a counter is swept by merging two sorted lists, with no search and no recursion.
//
// Two kinds of step return to a state already left: a win that moves d by nothing (the credit
// equals the stake) stays on its state, and a win that ends exactly on the reference returns to
// the same base. Both are summed as geometric series.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/outcomes.h"
#include "strategy/progression.h"

namespace halvorn::odds {
namespace {

namespace booking = live::booking;
using detail::hundredths;

constexpr double kLiveLoss = 19.0 / 37.0;

struct Step {
  double bet = 0;              // bet_amount at this counter
  double per_number = 0;       // the stake per number, round2(bet / 18)
  std::int64_t stake = 0;      // the debit, in hundredths
  std::int64_t credit = 0;     // the credit of a win, in hundredths
  std::int64_t threshold = 0;  // least balance that may pay the stake
  bool within_limit = true;    // the third stop test
  bool playable = false;       // some balance below the goal passes all three tests
};

struct Model {
  double initial_balance = 0, goal = 0, max_loss = 0;
  std::optional<double> table_limit;
  std::int64_t start = 0;
  std::int64_t goal_at = 0;          // least balance that reaches the goal
  std::vector<Step> steps;           // index = counter; index 0 unused
  bool overflow_after_last = false;  // the counter after the last step has no multiplier
  std::int64_t lattice = 1;          // every balance is start + a multiple of this
};

Model make_model(const LiveGame& game) {
  detail::require_finite(game.base_unit, "base unit");
  detail::require_finite(game.initial_balance, "starting balance");
  detail::require_finite(game.goal, "goal");
  detail::require_finite(game.max_loss, "max loss");
  if (game.table_limit) detail::require_finite(*game.table_limit, "table limit");
  if (game.base_unit < 0) throw std::invalid_argument("base unit must not be negative");
  const ProgressionRule rule = function_map(game.progression);
  if (rule == nullptr) {
    throw std::invalid_argument("unknown progression \"" + game.progression +
                                "\"; expected \"Fibonacci\", \"Martingale\" or "
                                "\"Martingale Plus\"");
  }
  Model m;
  // The live run rounds the three amounts once at set-up, never the base unit.
  m.initial_balance = round2(game.initial_balance);
  m.max_loss = round2(game.max_loss);
  m.goal = round2(game.goal);
  m.table_limit = game.table_limit;
  const double floor_balance = m.initial_balance - m.max_loss;
  const double target = m.initial_balance + m.goal;
  detail::require_exact(m.initial_balance, "starting balance");
  detail::require_exact(m.max_loss, "max loss");
  detail::require_exact(m.goal, "goal");
  detail::require_exact(floor_balance, "the loss line");
  detail::require_exact(target, "the goal line");
  m.start = hundredths(m.initial_balance);
  m.goal_at = least_hundredths_at_or_above(target);

  m.steps.resize(1);
  std::int64_t lattice = 0;
  for (long long counter = 1;; ++counter) {
    double bet = 0;
    if (counter == 1) {
      bet = booking::base_stake(game.base_unit);
    } else {
      std::optional<std::uint64_t> multiplier;
      try {
        multiplier = rule(counter);
      } catch (const std::overflow_error&) {
        m.overflow_after_last = true;  // the live run ends here with that error
        break;
      }
      bet = booking::step_stake(*multiplier, game.base_unit);
    }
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
    step.per_number = round2(bet / 18);
    step.stake = hundredths(round2(bet));
    step.credit = hundredths(booking::win_credit(bet));
    step.threshold = least_hundredths_at_or_above(floor_balance + round2(bet));
    step.playable = step.threshold < m.goal_at && step.within_limit;
    m.steps.push_back(step);
    // A counter nobody can play is the last one reached.
    if (!step.playable) break;
    lattice = detail::gcd_step(detail::gcd_step(lattice, step.stake), step.credit);
  }
  // With nothing staked the balance never moves: one base, one final balance.
  m.lattice = lattice != 0 ? lattice : std::max<std::int64_t>(1, m.goal_at - m.start);
  return m;
}

// The outcomes of the stop tests; an overflow ends a run outside them (end_overflow).
enum class End { kWon, kLost, kTableLimit, kTied };

// The outcome of a run that stops on counter `counter` with `balance`: the live run's outcome
// tests, in its order, on the double balance the run holds.
End classify(const Model& m, std::int64_t balance, std::size_t counter) {
  const double value = static_cast<double>(balance) / 100.0;
  const double bet = m.steps[counter].bet;
  if (booking::goal_reached(value, m.initial_balance, m.goal)) return End::kWon;
  if (booking::below_loss_line(value, m.initial_balance, m.max_loss, bet) &&
      value != m.initial_balance) {
    return End::kLost;
  }
  if (m.table_limit && booking::over_limit(bet, *m.table_limit)) return End::kTableLimit;
  return End::kTied;
}

struct Entry {
  std::int64_t deficit;
  double mass;
};

class Sweep {
 public:
  Sweep(const Model& model, detail::FinalBalances* finals, std::vector<double>* bases)
      : m_(model), finals_(finals), bases_(bases) {}

  struct Flow {
    double returned = 0;  // mass back on the same base
    double escaped = 0;   // mass that ended or reached a higher base
  };

  // The excursion from base `base` with `mass` on it. Without `finals_` it only counts states.
  Flow excursion(std::int64_t base, double mass, bool count) {
    Flow flow;
    current_.assign(1, Entry{0, mass});
    bool descending = true;
    for (std::size_t counter = 1; !current_.empty(); ++counter) {
      const Step& step = m_.steps[counter];
      const std::int64_t move = step.credit - step.stake;  // a win lowers d by this
      if ((move >= 0) != descending) {
        std::reverse(current_.begin(), current_.end());
        descending = !descending;
      }
      const bool last = counter + 1 == m_.steps.size();
      next_.clear();
      chain_.clear();
      std::size_t e = 0;
      std::size_t q = 0;
      while (e < current_.size() || q < chain_.size()) {
        Entry state;
        if (q == chain_.size() ||
            (e < current_.size() && (descending ? current_[e].deficit > chain_[q].deficit
                                                : current_[e].deficit < chain_[q].deficit))) {
          state = current_[e++];
        } else if (e == current_.size() || current_[e].deficit != chain_[q].deficit) {
          state = chain_[q++];
        } else {
          state = {current_[e].deficit, current_[e].mass + chain_[q].mass};
          ++e;
          ++q;
        }
        const std::int64_t balance = base - state.deficit;
        if (!(balance >= step.threshold && balance < m_.goal_at && step.within_limit)) {
          if (count) ++end_states_;
          end(balance, counter, state.mass);
          flow.escaped += state.mass;
          continue;
        }
        if (count && ++states_ > kMaxStates) {
          throw TooLarge("exact odds: more than " + std::to_string(kMaxStates) +
                         " states, the most the engine sweeps");
        }
        const std::int64_t after_win = state.deficit - move;
        const bool stays = move == 0 && after_win > 0;  // the win lands on this very state
        const double visits = stays ? state.mass / kLiveLoss : state.mass;
        if (finals_) {
          spins_ += visits;
          staked_ += visits * step.bet;
          per_number_ += visits * step.per_number;
        }
        const double lost = stays ? state.mass : visits * kLiveLoss;
        if (last) {
          // Only a step whose successor has no multiplier is both last and playable.
          if (!m_.overflow_after_last) throw std::logic_error("exact odds: a step past the table");
          if (count) ++end_states_;
          end_overflow(balance - step.stake, lost);
          flow.escaped += lost;
        } else {
          next_.push_back({state.deficit + step.stake, lost});
          check_lists(counter);
        }
        if (stays) continue;
        const double won = visits * kLiveWin;
        if (after_win > 0) {
          chain_.push_back({after_win, won});
          check_lists(counter);
        } else if (after_win == 0) {
          flow.returned += won;
        } else {
          flow.escaped += won;
          if (count && base - after_win >= m_.goal_at) ++end_states_;
          reach_base(base - after_win, won);
        }
      }
      std::swap(current_, next_);
    }
    return flow;
  }

  void reach_base(std::int64_t base, double mass) {
    if (!finals_) return;
    if (base >= m_.goal_at) {
      end(base, 1, mass);
    } else {
      (*bases_)[static_cast<std::size_t>((base - m_.start) / m_.lattice)] += mass;
    }
  }

  void end(std::int64_t balance, std::size_t counter, double mass) {
    if (!finals_) return;
    finals_->add(balance, mass);
    switch (classify(m_, balance, counter)) {
      case End::kWon:
        won_ += mass;
        break;
      case End::kLost:
        lost_ += mass;
        break;
      case End::kTableLimit:
        table_limit_ += mass;
        break;
      case End::kTied:
        tied_ += mass;
        break;
    }
  }

  void end_overflow(std::int64_t balance, double mass) {
    if (!finals_) return;
    finals_->add(balance, mass);
    overflow_ += mass;
  }

  void fill(Odds& odds) const {
    odds.p[live::index_of(Outcome::kWon)] = won_;
    odds.p[live::index_of(Outcome::kLost)] = lost_;
    odds.p[live::index_of(Outcome::kTableLimit)] = table_limit_;
    odds.p[live::index_of(Outcome::kTied)] = tied_;
    odds.p_overflow = overflow_;
    odds.expected_spins = spins_;
    odds.expected_staked = staked_;
    odds.expected_per_number = per_number_;
    odds.states = states_;
    odds.end_states = end_states_;
  }

  // The lists of one counter grow inside the sweep of that counter, so they are bounded as
  // they grow: a deep loss line can put hundreds of millions of states on one counter. What
  // they hold allocated counts, since cleared lists keep their room for the next counter.
  void check_lists(std::size_t counter) const {
    if (current_.capacity() + next_.capacity() + chain_.capacity() <= kMaxCells) return;
    throw TooLarge("exact odds: more than " + std::to_string(kMaxCells) +
                   " states held at once at step " + std::to_string(counter) + ", after " +
                   detail::estimate_text(static_cast<double>(states_)) +
                   " states swept; the engine holds at most that many");
  }

  std::uint64_t states() const { return states_; }
  void note_end_state() { ++end_states_; }

 private:
  const Model& m_;
  detail::FinalBalances* finals_;
  std::vector<double>* bases_;
  std::vector<Entry> current_, next_, chain_;
  double won_ = 0, lost_ = 0, table_limit_ = 0, tied_ = 0, overflow_ = 0;
  double spins_ = 0, staked_ = 0, per_number_ = 0;
  std::uint64_t states_ = 0;
  std::uint64_t end_states_ = 0;
};

}  // namespace

Odds exact(const LiveGame& game) {
  const Model m = make_model(game);
  const Step& first = m.steps[1];
  const bool plays = m.start >= first.threshold && m.start < m.goal_at && first.within_limit;

  // The final balances: at least what a played state leaves after its debit, at most a win from
  // just below the goal.
  std::int64_t low = m.start;
  std::int64_t high = m.start;
  for (std::size_t c = 1; c < m.steps.size(); ++c) {
    const Step& step = m.steps[c];
    if (!step.playable) continue;
    low = std::min(low, step.threshold - step.stake);
    high = std::max(high, m.goal_at - 1 + std::max<std::int64_t>(0, step.credit - step.stake));
  }

  Odds odds;
  if (!plays) {
    detail::FinalBalances finals(m.start, m.lattice, low, high);
    Sweep sweep(m, &finals, nullptr);
    sweep.note_end_state();
    sweep.end(m.start, 1, 1.0);
    sweep.fill(odds);
    finals.fill(odds);
    return odds;
  }

  // Estimate before allocating: every base on the lattice below the goal, each with as many
  // states as the widest excursion, the one from the highest base.
  const std::int64_t base_count = (m.goal_at - m.start + m.lattice - 1) / m.lattice;
  {
    Sweep counting(m, nullptr, nullptr);
    counting.excursion(m.start + (base_count - 1) * m.lattice, 1.0, true);
    const double estimate =
        static_cast<double>(base_count) * static_cast<double>(counting.states());
    if (estimate > static_cast<double>(kMaxStates) ||
        base_count > static_cast<std::int64_t>(kMaxCells)) {
      throw TooLarge("exact odds: about " + detail::estimate_text(estimate) + " states (" +
                     std::to_string(base_count) + " base balances), more than the " +
                     std::to_string(kMaxStates) + " the engine sweeps");
    }
  }

  detail::FinalBalances finals(m.start, m.lattice, low, high);
  std::vector<double> bases(static_cast<std::size_t>(base_count), 0.0);
  bases[0] = 1.0;
  Sweep sweep(m, &finals, &bases);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const double mass = bases[i];
    if (mass == 0) continue;
    const std::int64_t base = m.start + static_cast<std::int64_t>(i) * m.lattice;
    if (!(base >= first.threshold && first.within_limit)) {
      sweep.note_end_state();
      sweep.end(base, 1, mass);
      continue;
    }
    const Sweep::Flow flow = sweep.excursion(base, mass, true);
    if (flow.returned > 0) {
      // The base is entered mass / (1 - r) times over, r = returned / mass; the first pass
      // played it once. The escape is summed, not taken as 1 - r, so that r near 1 keeps its
      // precision.
      if (!(flow.escaped > 0)) throw std::logic_error("exact odds: a base state never left");
      sweep.excursion(base, mass * (flow.returned / flow.escaped), false);
    }
  }
  sweep.fill(odds);
  finals.fill(odds);
  return odds;
}

}  // namespace halvorn::odds
