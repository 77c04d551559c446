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
#include <memory>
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

// A step as the sweep sees it, with every amount in lattice units (balance = start + k *
// lattice), so that no state needs a division.
struct Move {
  std::int64_t threshold = 0;  // least balance index that may pay the stake
  std::int64_t stake = 0;      // the debit; 0 on a step nobody plays
  std::int64_t gain = 0;       // credit - stake: what a win lowers the deficit by
  bool playable = false;
  bool descending = true;      // credit >= stake: the counter is swept in decreasing deficit
  bool limited = false;        // the stake is over the table limit: a stop that is not won or
                               // lost ends at the table limit
  double bet = 0, per_number = 0;
};

// The least index k with start + k * lattice >= balance.
std::int64_t index_at_or_above(const Model& m, std::int64_t balance) {
  return -detail::floor_div(m.start - balance, m.lattice);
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

struct Entry {
  std::int64_t deficit;  // in lattice units
  double mass;
};

// The states of one counter, in sweep order. Appends are inline; growth, which doubles the
// room, goes through the sweep so that the bound on what all lists hold is checked only then.
class StateList {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool full() const { return size_ == capacity_; }
  Entry* data() { return data_.get(); }
  void resize(std::size_t size) { size_ = size; }  // within the capacity
  void clear() { size_ = 0; }
  void append(const Entry& entry) { data_[size_++] = entry; }  // after a check of full()
  void reverse() { std::reverse(data_.get(), data_.get() + size_); }
  void reallocate(std::size_t capacity) {
    std::unique_ptr<Entry[]> data(new Entry[capacity]);  // left uninitialized, as it is written
    std::copy(data_.get(), data_.get() + size_, data.get());
    data_ = std::move(data);
    capacity_ = capacity;
  }
  friend void swap(StateList& a, StateList& b) noexcept {
    std::swap(a.data_, b.data_);
    std::swap(a.size_, b.size_);
    std::swap(a.capacity_, b.capacity_);
  }

 private:
  std::unique_ptr<Entry[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// What a sweep does besides moving states: count them (and keep to the bounds), and tally the
// outcomes and expectations. The first pass over a base does both, the estimate only counts,
// and the pass for the returns to a base only tallies.
enum class Pass { kCount, kTally, kBoth };

// How a counter's wins move the deficit, which sets the order of its sweep: down (swept in
// decreasing deficit), not at all (a win stays on its state), or up.
enum class Kind { kGaining, kLevel, kLosing };

class Sweep {
 public:
  // `moves` are the lattice_moves of `model`. `finals` and `bases` may be null for a sweep that
  // only counts.
  Sweep(const Model& model, const std::vector<Move>& moves, detail::FinalBalances* finals,
        std::vector<double>* bases, std::int64_t low, std::int64_t high)
      : m_(model), moves_(moves), finals_(finals), bases_(bases) {
    goal_ = index_at_or_above(m_, m_.goal_at);
    // Final balances are held by index while they are few enough, else handed over one by one.
    final_low_ = detail::floor_div(low - m_.start, m_.lattice);
    const std::int64_t cells = detail::floor_div(high - m_.start, m_.lattice) - final_low_ + 1;
    if (finals_ != nullptr && cells <= kDenseFinals) {
      dense_finals_.assign(static_cast<std::size_t>(cells), 0.0);
    }
  }

  struct Flow {
    double returned = 0;  // mass back on the same base
    double escaped = 0;   // mass that ended or reached a higher base
  };

  // The excursion from the base with index `base` and `mass` on it.
  template <Pass kPass>
  Flow excursion(std::int64_t base, double mass) {
    Flow flow;
    current_.clear();
    if (current_.full()) grow(current_, 1, sums_.states);
    current_.append({0, mass});
    bool descending = true;
    for (std::size_t counter = 1; current_.size() != 0; ++counter) {
      const Move& move = moves_[counter];
      if (move.descending != descending) {
        current_.reverse();
        descending = !descending;
      }
      if (!descending) {
        sweep_counter<kPass, Kind::kLosing>(base, counter, flow);
      } else if (move.gain == 0) {
        sweep_counter<kPass, Kind::kLevel>(base, counter, flow);
      } else {
        sweep_counter<kPass, Kind::kGaining>(base, counter, flow);
      }
      swap(current_, next_);
    }
    return flow;
  }

  // A stop before a round is played, on counter 1.
  void end(std::int64_t k, double mass) {
    add_final(dense_finals_.data(), dense_finals_.size(), final_low_, k, mass);
    add_outcome(outcome(moves_[1], k), mass, sums_.won, sums_.lost, sums_.table_limit,
                sums_.tied);
  }

  // Hands the final balances held by index to `finals_` and fills `odds`.
  void fill(Odds& odds) {
    for (std::size_t i = 0; i < dense_finals_.size(); ++i) {
      if (dense_finals_[i] == 0) continue;
      const std::int64_t k = final_low_ + static_cast<std::int64_t>(i);
      finals_->add(m_.start + k * m_.lattice, dense_finals_[i]);
    }
    dense_finals_.clear();
    odds.p[live::index_of(Outcome::kWon)] = sums_.won;
    odds.p[live::index_of(Outcome::kLost)] = sums_.lost;
    odds.p[live::index_of(Outcome::kTableLimit)] = sums_.table_limit;
    odds.p[live::index_of(Outcome::kTied)] = sums_.tied;
    odds.p_overflow = sums_.overflow;
    odds.expected_spins = sums_.spins;
    odds.expected_staked = sums_.staked;
    odds.expected_per_number = sums_.per_number;
    odds.states = sums_.states;
    odds.end_states = sums_.end_states;
  }

  std::uint64_t states() const { return sums_.states; }
  void note_end_state() { ++sums_.end_states; }

 private:
  static constexpr std::int64_t kDenseFinals = 1 << 22;
  static constexpr std::size_t kFirstRoom = 16;  // entries of a list's first allocation

  // The outcomes and expectations summed so far.
  struct Sums {
    double won = 0, lost = 0, table_limit = 0, tied = 0, overflow = 0;
    double spins = 0, staked = 0, per_number = 0;
    std::uint64_t states = 0, end_states = 0;
  };

  enum class End { kWon, kLost, kTableLimit, kTied };

  // The outcome of a stop on the counter of `move` with balance index `k`: the live run's
  // outcome tests in its order. On the lattice they reduce to comparisons of indices
  // (least_hundredths_at_or_above gives the thresholds exactly as the double comparisons see
  // them).
  End outcome(const Move& move, std::int64_t k) const {
    if (k >= goal_) return End::kWon;
    if (k < move.threshold && k != 0) return End::kLost;
    return move.limited ? End::kTableLimit : End::kTied;
  }

  // One counter: its states merged from the entries into it (current_, in order) and the wins
  // within it (chain_, which come out in order too). The lists, the sums and the final
  // balances are worked through local copies, which stay in registers: the stores of entries
  // might otherwise alias them.
  template <Pass kPass, Kind kKind>
  [[gnu::noinline]] void sweep_counter(std::int64_t base, std::size_t counter, Flow& flow) {
    constexpr bool kDescending = kKind != Kind::kLosing;
    constexpr bool kCounts = kPass != Pass::kTally;
    constexpr bool kTallies = kPass != Pass::kCount;
    const Move& move = moves_[counter];
    const bool last = counter + 1 == moves_.size();
    if (last && move.playable && !m_.overflow_after_last) {
      // Only a step whose successor has no multiplier is both last and playable.
      throw std::logic_error("exact odds: a step past the table");
    }
    // A state is played when its balance index base - d lies in [threshold, goal): as one
    // unsigned comparison, base - threshold - d < span.
    const std::int64_t top = base - move.threshold;
    const auto span = static_cast<std::uint64_t>(move.playable ? goal_ - move.threshold : 0);
    const std::int64_t stake = move.stake;
    const std::int64_t gain = move.gain;
    const double bet = move.bet;
    const double per_number = move.per_number;
    double won_sum = sums_.won, lost_sum = sums_.lost, table_limit_sum = sums_.table_limit;
    double tied_sum = sums_.tied, overflow_sum = sums_.overflow;
    double spins = sums_.spins, staked = sums_.staked, per_numbers = sums_.per_number;
    std::uint64_t states = sums_.states, end_states = sums_.end_states;
    double returned = flow.returned, escaped = flow.escaped;
    double* const finals = dense_finals_.data();
    const std::size_t final_cells = dense_finals_.size();
    const std::int64_t final_low = final_low_;
    const std::int64_t goal = goal_;
    double* const bases = bases_ != nullptr ? bases_->data() : nullptr;
    auto stop = [&](std::int64_t k, const Move& at, double mass) {
      add_final(finals, final_cells, final_low, k, mass);
      add_outcome(outcome(at, k), mass, won_sum, lost_sum, table_limit_sum, tied_sum);
    };

    const Entry* const from = current_.data();
    const std::size_t from_size = current_.size();
    Entry* next = next_.data();
    std::size_t next_size = 0;
    std::size_t next_room = next_.capacity();
    Entry* chain = chain_.data();
    std::size_t chain_size = 0;
    std::size_t chain_room = chain_.capacity();
    auto append = [&](StateList& list, Entry*& data, std::size_t& size, std::size_t& room,
                      const Entry& entry) {
      if (size == room) [[unlikely]] {
        list.resize(size);
        grow(list, counter, states);
        data = list.data();
        room = list.capacity();
      }
      data[size++] = entry;
    };

    // Until the first state is played there are no wins to merge: the run of entries that stop
    // at once (below the loss line, at the head of a descending counter, or all of a counter
    // nobody plays) is tallied on its own.
    std::size_t e = 0;
    for (; e < from_size; ++e) {
      const Entry& state = from[e];
      if (static_cast<std::uint64_t>(top - state.deficit) < span) break;
      if constexpr (kCounts) ++end_states;
      if constexpr (kTallies) stop(base - state.deficit, move, state.mass);
      escaped += state.mass;
    }
    std::size_t q = 0;
    for (;;) {
      Entry state;
      if (q == chain_size) {
        if (e == from_size) break;
        state = from[e++];
      } else if (e == from_size) {
        state = chain[q++];
      } else {
        const std::int64_t entered = from[e].deficit;
        const std::int64_t won = chain[q].deficit;
        if (kDescending ? entered > won : entered < won) {
          state = from[e++];
        } else if (entered != won) {
          state = chain[q++];
        } else {
          state = {entered, from[e].mass + chain[q].mass};
          ++e;
          ++q;
        }
      }
      if (!(static_cast<std::uint64_t>(top - state.deficit) < span)) {
        if constexpr (kCounts) ++end_states;
        if constexpr (kTallies) stop(base - state.deficit, move, state.mass);
        escaped += state.mass;
        continue;
      }
      if constexpr (kCounts) {
        if (++states > kMaxStates) [[unlikely]] {
          throw TooLarge("exact odds: more than " + std::to_string(kMaxStates) +
                         " states, the most the engine sweeps");
        }
      }
      const std::int64_t after_win = state.deficit - gain;
      const bool stays = kKind == Kind::kLevel && after_win > 0;  // the win lands on this state
      const double visits = stays ? state.mass / kLiveLoss : state.mass;
      if constexpr (kTallies) {
        spins += visits;
        staked += visits * bet;
        per_numbers += visits * per_number;
      }
      const double lost = stays ? state.mass : visits * kLiveLoss;
      if (last) {
        if constexpr (kCounts) ++end_states;
        if constexpr (kTallies) {
          add_final(finals, final_cells, final_low, base - state.deficit - stake, lost);
          overflow_sum += lost;
        }
        escaped += lost;
      } else {
        append(next_, next, next_size, next_room, {state.deficit + stake, lost});
      }
      if (stays) continue;
      const double won = visits * kLiveWin;
      if (after_win > 0) {
        append(chain_, chain, chain_size, chain_room, {after_win, won});
      } else if (after_win == 0) {
        returned += won;
      } else {
        escaped += won;
        const std::int64_t reached = base - after_win;
        if constexpr (kCounts) {
          if (reached >= goal) ++end_states;
        }
        if constexpr (kTallies) {
          if (reached >= goal) {
            stop(reached, moves_[1], won);
          } else {
            bases[reached] += won;
          }
        }
      }
    }
    next_.resize(next_size);
    chain_.resize(chain_size);
    sums_ = {won_sum, lost_sum, table_limit_sum, tied_sum, overflow_sum,
             spins, staked, per_numbers, states, end_states};
    flow = {returned, escaped};
  }

  // Adds a final balance with index `k` into `finals` (dense_finals_, or a counter's local
  // copy of its data, size and origin), or when they are not held by index into `finals_`.
  [[gnu::always_inline]] void add_final(double* finals, std::size_t cells, std::int64_t low,
                                        std::int64_t k, double mass) {
    const auto cell = static_cast<std::uint64_t>(k - low);
    if (cell < cells) [[likely]] {
      finals[cell] += mass;
    } else {
      add_sparse_final(k, mass);
    }
  }

  // Adds `mass` to the sum of its outcome.
  [[gnu::always_inline]] static void add_outcome(End end, double mass, double& won, double& lost,
                                                 double& table_limit, double& tied) {
    switch (end) {
      case End::kWon:
        won += mass;
        break;
      case End::kLost:
        lost += mass;
        break;
      case End::kTableLimit:
        table_limit += mass;
        break;
      case End::kTied:
        tied += mass;
        break;
    }
  }

  [[gnu::noinline]] void add_sparse_final(std::int64_t k, double mass) {
    if (!dense_finals_.empty()) {
      throw std::logic_error("exact odds: a final balance off the precomputed lattice");
    }
    finals_->add(m_.start + k * m_.lattice, mass);
  }

  // The lists of one counter grow inside the sweep of that counter, so they are bounded as
  // they grow: a deep loss line can put hundreds of millions of states on one counter. What
  // they hold allocated counts, since cleared lists keep their room for the next counter; the
  // room is refused before it is taken.
  [[gnu::noinline]] void grow(StateList& list, std::size_t counter, std::uint64_t swept) {
    const std::size_t room = list.capacity() == 0 ? kFirstRoom : 2 * list.capacity();
    const std::size_t held =
        current_.capacity() + next_.capacity() + chain_.capacity() - list.capacity() + room;
    if (held > kMaxCells) {
      throw TooLarge("exact odds: more than " + std::to_string(kMaxCells) +
                     " states held at once at step " + std::to_string(counter) + ", after " +
                     detail::estimate_text(static_cast<double>(swept)) +
                     " states swept; the engine holds at most that many");
    }
    list.reallocate(room);
  }

  const Model& m_;
  const std::vector<Move>& moves_;  // index = counter; index 0 unused
  detail::FinalBalances* finals_;
  std::vector<double>* bases_;
  std::int64_t goal_ = 0;  // least balance index that reaches the goal
  std::int64_t final_low_ = 0;
  std::vector<double> dense_finals_;  // mass by final balance index - final_low_
  StateList current_, next_, chain_;
  Sums sums_;
};

// The final balances' range: at least what a played state leaves after its debit, at most a win
// from just below the goal.
std::pair<std::int64_t, std::int64_t> final_range(const Model& m) {
  std::int64_t low = m.start;
  std::int64_t high = m.start;
  for (std::size_t c = 1; c < m.steps.size(); ++c) {
    const Step& step = m.steps[c];
    if (!step.playable) continue;
    low = std::min(low, step.threshold - step.stake);
    high = std::max(high, m.goal_at - 1 + std::max<std::int64_t>(0, step.credit - step.stake));
  }
  return {low, high};
}

bool plays(const Model& m) {
  const Step& first = m.steps[1];
  return m.start >= first.threshold && m.start < m.goal_at && first.within_limit;
}

// Every base on the lattice below the goal, each with as many states as the widest excursion,
// the one from the highest base.
std::int64_t base_count(const Model& m) { return (m.goal_at - m.start + m.lattice - 1) / m.lattice; }

double estimate(const Model& m, const std::vector<Move>& moves, std::int64_t low,
                std::int64_t high) {
  Sweep counting(m, moves, nullptr, nullptr, low, high);
  counting.excursion<Pass::kCount>(base_count(m) - 1, 1.0);
  return static_cast<double>(base_count(m)) * static_cast<double>(counting.states());
}

}  // namespace

double estimated_states(const LiveGame& game) {
  const Model m = make_model(game);
  if (!plays(m)) return 0;
  const auto [low, high] = final_range(m);
  return estimate(m, lattice_moves(m), low, high);
}

Odds exact(const LiveGame& game) {
  const Model m = make_model(game);
  const Step& first = m.steps[1];
  const auto [low, high] = final_range(m);
  const std::vector<Move> moves = lattice_moves(m);
  Odds odds;
  if (!plays(m)) {
    detail::FinalBalances finals(m.start, m.lattice, low, high);
    Sweep sweep(m, moves, &finals, nullptr, m.start, m.start);
    sweep.note_end_state();
    sweep.end(0, 1.0);
    sweep.fill(odds);
    finals.fill(odds);
    return odds;
  }

  // Estimate before allocating.
  {
    const double states = estimate(m, moves, low, high);
    if (states > static_cast<double>(kMaxStates) ||
        base_count(m) > static_cast<std::int64_t>(kMaxCells)) {
      throw TooLarge("exact odds: about " + detail::estimate_text(states) + " states (" +
                     std::to_string(base_count(m)) + " base balances), more than the " +
                     std::to_string(kMaxStates) + " the engine sweeps");
    }
  }

  detail::FinalBalances finals(m.start, m.lattice, low, high);
  std::vector<double> bases(static_cast<std::size_t>(base_count(m)), 0.0);
  bases[0] = 1.0;
  Sweep sweep(m, moves, &finals, &bases, low, high);
  const std::int64_t first_threshold = index_at_or_above(m, first.threshold);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const double mass = bases[i];
    if (mass == 0) continue;
    const auto base = static_cast<std::int64_t>(i);
    if (!(base >= first_threshold && first.within_limit)) {
      sweep.note_end_state();
      sweep.end(base, mass);
      continue;
    }
    const Sweep::Flow flow = sweep.excursion<Pass::kBoth>(base, mass);
    if (flow.returned > 0) {
      // The base is entered mass / (1 - r) times over, r = returned / mass; the first pass
      // played it once. The escape is summed, not taken as 1 - r, so that r near 1 keeps its
      // precision.
      if (!(flow.escaped > 0)) throw std::logic_error("exact odds: a base state never left");
      sweep.excursion<Pass::kTally>(base, mass * (flow.returned / flow.escaped));
    }
  }
  sweep.fill(odds);
  finals.fill(odds);
  return odds;
}

}  // namespace halvorn::odds
