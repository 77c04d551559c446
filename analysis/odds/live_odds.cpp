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
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/outcomes.h"
#include "strategy/progression.h"
#include "analysis/odds/table_booking.h"

namespace halvorn::odds {
namespace {

namespace booking = live::booking;
using detail::hundredths;

constexpr double kLiveLoss = 19.0 / 37.0;

struct Step {
  double bet = 0;              // the table stake of a round at this counter: 18 x per_number
  double per_number = 0;       // what lies on each of the 18 numbers
  std::int64_t stake = 0;      // the debit, in hundredths
  std::int64_t credit = 0;     // the credit of a win, in hundredths
  std::int64_t threshold = 0;  // least balance that may pay the stake
  bool within_limit = true;    // the third stop test
  bool capped = false;         // the stake is at or above the stake asked about (chance_of_stake)
  bool playable = false;       // some balance below the goal passes all three tests
};

struct Model {
  double initial_balance = 0, goal = 0, max_loss = 0;
  std::optional<double> table_limit;
  std::string progression;
  ProgressionRule rule = nullptr;
  double base_unit = 0;
  bool go_against = true;
  std::int64_t top_up = 0;  // the Martingale Plus top-up per chosen number, in hundredths
  std::optional<std::int64_t> cap;  // a round staking this much or more ends the run (capped)
  std::int64_t start = 0;
  std::int64_t goal_at = 0;          // least balance that reaches the goal
  std::vector<Step> steps;           // index = counter; index 0 unused
  bool overflow_after_last = false;  // the counter after the last step has no multiplier
  std::int64_t lattice = 1;          // every balance is start + a multiple of this
  std::int64_t normal_lattice = 0;   // the gcd of the playable steps' amounts; 0 if none
};

// bet_amount at `counter`, as the live run sets it (the base stake at 1; after a loss the
// step's stake); none past the last multiplier.
std::optional<double> bet_amount_at(const Model& m, long long counter) {
  if (counter == 1) return booking::base_stake(m.base_unit);
  try {
    return booking::step_stake(*m.rule(counter), m.base_unit);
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
  m.progression = game.progression;
  m.rule = rule;
  m.base_unit = game.base_unit;
  m.go_against = game.rule == "Go against";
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
  m.top_up = table::top_up(game.base_unit);

  // Once three groups are seen a round bets 18 numbers alike, and what lies on each follows
  // the table: a fresh placement the stake over 18, to the cent; a repeat and double twice the
  // last round's (a Martingale's step is reached by a loss, so the last round was the step
  // before); the Martingale Plus top-up one base unit more.
  m.steps.resize(1);
  std::int64_t lattice = 0;
  const bool fresh_every_step = game.progression == "Fibonacci";
  const bool tops_up = game.progression == "Martingale Plus";
  double per_number = 0;  // in hundredths, a whole number
  std::int64_t staked_before = 0;  // the stakes of the steps before, which a loss streak took
  for (long long counter = 1;; ++counter) {
    const std::optional<double> bet_amount = bet_amount_at(m, counter);
    if (!bet_amount) {
      m.overflow_after_last = true;  // the live run ends here with that error
      break;
    }
    if (counter == 1 || fresh_every_step) {
      per_number = static_cast<double>(table::fresh_per_number(*bet_amount));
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
  bool capped = false;         // a stop that would have played this step ends capped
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

// A state handed to the sweep in the middle of an excursion: counter, deficit in lattice units.
struct Injected {
  std::size_t counter;
  std::int64_t deficit;
  double mass;
};

// The outcomes and expectations summed so far. `ended` is indexed by live::index_of, and its
// last entry holds the runs that a capped round ended (chance_of_stake).
inline constexpr std::size_t kCappedEnd = live::kOutcomes;

struct Sums {
  std::array<double, live::kOutcomes + 1> ended{};
  double overflow = 0;
  double spins = 0, staked = 0, per_number = 0;
  std::uint64_t states = 0, end_states = 0;

  double& of(Outcome outcome) { return ended[live::index_of(outcome)]; }
  // Adds the amounts of `other` times `factor`, and its counts.
  void add_scaled(const Sums& other, double factor) {
    for (std::size_t i = 0; i < ended.size(); ++i) ended[i] += other.ended[i] * factor;
    overflow += other.overflow * factor;
    spins += other.spins * factor;
    staked += other.staked * factor;
    per_number += other.per_number * factor;
    states += other.states;
    end_states += other.end_states;
  }
};

// What a sweep does besides moving states: count them (and keep to the bounds), and tally the
// outcomes and expectations. The first pass over a base does both, the estimate only counts,
// and the pass for the returns to a base, where the first pass could not be recorded, only
// tallies. kProfile sweeps the excursion of one unit of mass as if no threshold cut it (see
// Sweep::build_profile).
enum class Pass { kCount, kTally, kBoth, kProfile };

// How a counter's wins move the deficit, which sets the order of its sweep: down (swept in
// decreasing deficit), not at all (a win stays on its state), or up.
enum class Kind { kGaining, kLevel, kLosing };

// Every excursion starts with one state on counter 1 at deficit 0, and its first counters are
// the same for every base as long as no threshold cuts them: a state is played when its
// balance lies in [threshold, goal), and its balance is at most the base's, below the goal. So
// the sweep follows one unit of mass through those counters once (the profile), and a base far
// enough above every threshold of them takes their result scaled by its mass: the sums, the wins
// that leave for each higher base or reach the goal, the mass that returns, and the losses that
// enter the next counter, from which the base's own sweep goes on. That rest (the tail) records
// its scattered adds, so that the returns to the base, known only at its end, scale them rather
// than sweep the base again.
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

  // The excursion from the base with index `base` and `mass` on it, and the states `injected`
  // into it (sorted by counter, then by deficit; none, or no mass on the base, may be given).
  template <Pass kPass>
  Flow excursion(std::int64_t base, double mass, const std::vector<Injected>* injected = nullptr) {
    current_.clear();
    if (mass != 0 || injected == nullptr) {
      if (current_.full()) grow(current_, 1, sums_.states);
      current_.append({0, mass});
    }
    acc_ = &sums_;
    state_limit_ = kMaxStates;
    return run<kPass, false>(base, 1, true, injected);
  }

  // Whether `recorded` may be called: the final balances are held by index, and the widest
  // excursion, `widest` states, leaves a record of bounded size.
  bool can_record(std::uint64_t widest) const {
    return !dense_finals_.empty() && bases_ != nullptr && widest <= kMostRecorded;
  }

  // Follows one unit of mass from a base through the counters that every state of it plays at a
  // base high enough (see the class comment), up to the first counter nobody plays or the last.
  void build_profile() {
    current_.clear();
    if (current_.full()) grow(current_, 1, 0);
    current_.append({0, 1.0});
    Sums profile_sums;
    acc_ = &profile_sums;
    state_limit_ = kMostProfiled;
    std::int64_t need = 0;
    Flow flow;
    bool descending = true;
    prefix_.assign(1, Prefix{});
    stride_ = m_.normal_lattice > 0 ? static_cast<std::size_t>(m_.normal_lattice / m_.lattice) : 1;
    std::size_t widest_j = 0;
    std::vector<std::uint64_t> events;  // by j: the wins that land there so far
    for (std::size_t counter = 1; current_.size() != 0; ++counter) {
      const Move& move = moves_[counter];
      if (counter + 1 >= moves_.size() || !move.playable || move.capped) break;
      if (move.descending != descending) {
        current_.reverse();
        descending = !descending;
      }
      chain_deepest_ = 0;
      const std::size_t events_before = profile_events_.size();
      try {
        if (!descending) {
          sweep_counter<Pass::kProfile, Kind::kLosing, false>(0, counter, flow);
        } else if (move.gain == 0) {
          sweep_counter<Pass::kProfile, Kind::kLevel, false>(0, counter, flow);
        } else {
          sweep_counter<Pass::kProfile, Kind::kGaining, false>(0, counter, flow);
        }
      } catch (const ProfileFull&) {
        break;  // the counters profiled so far serve
      }
      need = std::max(need, move.threshold + chain_deepest_);
      Prefix p;
      p.need = need;
      p.sums = profile_sums;
      p.flow = flow;
      p.descending = descending;
      p.entering.assign(next_.data(), next_.data() + next_.size());
      for (const Entry& entry : p.entering) p.entering_mass += entry.mass;
      if (chance_only_) {
        std::vector<Entry> rising = p.entering;
        if (descending) std::reverse(rising.begin(), rising.end());
        p.below.assign(1, 0.0);
        for (const Entry& entry : rising) {
          p.deficits.push_back(entry.deficit);
          p.below.push_back(p.below.back() + entry.mass);
        }
      }
      // Every win moves the balance by a multiple of the steps' lattice, `stride` cells of the
      // bases: the escapes are held by j / stride.
      for (std::size_t i = events_before; i < profile_events_.size(); ++i) {
        if (profile_events_[i].j % stride_ != 0) {
          throw std::logic_error("exact odds: a win off the steps' lattice");
        }
        widest_j = std::max(widest_j, profile_events_[i].j / stride_);
      }
      p.escapes.assign(widest_j + 1, 0.0);
      events.resize(widest_j + 1, 0);
      const Prefix& before = prefix_.back();
      std::copy(before.escapes.begin(), before.escapes.end(), p.escapes.begin());
      for (std::size_t i = events_before; i < profile_events_.size(); ++i) {
        p.escapes[profile_events_[i].j / stride_] += profile_events_[i].mass;
        ++events[profile_events_[i].j / stride_];
      }
      p.won_from.assign(widest_j + 2, 0.0);
      p.events_from.assign(widest_j + 2, 0);
      for (std::size_t j = widest_j + 1; j-- > 0;) {
        p.won_from[j] = p.won_from[j + 1] + p.escapes[j];
        p.events_from[j] = p.events_from[j + 1] + events[j];
      }
      // The escape as the sum of the wins the bases take, which the running sum over the
      // sweep matches only to some 1e-14: the scale of the returns would otherwise move each
      // base's mass by that much, and a run passes many bases.
      double escaped_sum = 0;
      for (const double mass : p.escapes) escaped_sum += mass;
      p.flow.escaped = escaped_sum;
      profiled_cells_ += p.escapes.size();
      prefix_.push_back(std::move(p));
      swap(current_, next_);
      if (profiled_cells_ > kMostProfiled) break;
    }
    profile_events_.clear();
    profile_events_.shrink_to_fit();
    next_.clear();
    chain_.clear();
  }

  // The excursion from the base with index `base` and `mass` on it, played through the profile
  // as far as it reaches this base, then swept on with its scattered adds recorded, and
  // everything scaled at the end by the returns to the base: the base is entered mass / (1 - r)
  // times over, r = returned / mass. The escape is summed, not taken as 1 - r, so that r near 1
  // keeps its precision. Needs can_record().
  void recorded(std::int64_t base, double mass) {
    std::size_t c = prefix_.size() - 1;
    while (c > 0 && base < prefix_[c].need) --c;
    const Prefix& p = prefix_[c];
    if (chance_only_ && c > 0 && c + 1 == prefix_.size() && c + 1 < moves_.size() &&
        moves_[c + 1].capped) {
      placing(base, mass, p, moves_[c + 1]);
      return;
    }
    current_.clear();
    if (c == 0) {
      if (current_.full()) grow(current_, 1, sums_.states);
      current_.append({0, mass});
    } else {
      while (current_.capacity() < p.entering.size()) grow(current_, c + 1, sums_.states);
      // The list and its size as locals: the stores into current_ might otherwise alias them.
      Entry* const to = current_.data();
      const Entry* const entering = p.entering.data();
      const std::size_t count = p.entering.size();
      for (std::size_t i = 0; i < count; ++i) to[i] = {entering[i].deficit, entering[i].mass * mass};
      current_.resize(count);
    }
    tail_ = Sums{};
    acc_ = &tail_;
    recorded_size_ = 0;
    base_recorded_size_ = 0;
    state_limit_ = kMaxStates - std::min<std::uint64_t>(kMaxStates, sums_.states + p.sums.states);
    cut_ = Cut{};
    const Flow tail = run<Pass::kBoth, true>(base, c + 1, c == 0 || p.descending, nullptr);
    if (followed_ != 0) follow_base(base, mass, c, p, tail);
    const double returned = mass * p.flow.returned + tail.returned;
    const double escaped = mass * p.flow.escaped + tail.escaped;
    double scale = 1;
    if (returned > 0) {
      if (!(escaped > 0)) throw std::logic_error("exact odds: a base state never left");
      scale = 1 + returned / escaped;
    }
    replay(recorded_.get(), recorded_size_, scale);
    replay(base_recorded_.get(), base_recorded_size_, scale);
    sums_.add_scaled(tail_, scale);
    if (c == 0) return;
    const double weight = mass * scale;
    sums_.add_scaled(p.sums, weight);
    const std::size_t reach = p.escapes.size();
    const std::size_t to_goal = escape_to_bases(base, weight, p);  // the first that reaches it
    if (to_goal < reach) {
      // The wins that reach the goal end there, on the final balances base + i * stride, which
      // lie in the dense final balances (a win lands at most its gain above the goal).
      double* const finals = dense_finals_.data() + (base - final_low_);
      const std::size_t stride = stride_;
      for (std::size_t i = to_goal; i < reach; ++i) finals[i * stride] += weight * p.escapes[i];
      sums_.of(Outcome::kWon) += weight * p.won_from[to_goal];
      sums_.end_states += p.events_from[to_goal];
    }
    if (mass > 0 && c > top_counter_) top_counter_ = c;
    if (sums_.states > kMaxStates) {
      throw TooLarge("exact odds: more than " + std::to_string(kMaxStates) +
                     " states, the most the engine sweeps");
    }
  }

  // The deepest counter at which the sweeps so far played a state (counted by kCount).
  std::size_t counted_top() const { return counted_top_; }

  // Follows, beside the sweep, the chance of placing the stake of `counter` (every lower
  // counter staking less, and no round before the bases staking as much): the game in which a
  // round at that counter ends the run instead. Up to that counter an excursion is the same in
  // both games, and every state that enters it leaves its base, placing the stake where its
  // balance passes the counter's threshold. So each base's excursion gives, besides its own
  // sums, the returns and escapes of its counters below that one, and the mass that places it;
  // a second array of base masses takes them, scaled by that game's own return factor.
  // `bases` holds the masses the rounds before the sweep put on the bases. Needs can_record().
  void follow_stake(std::size_t counter, const std::vector<double>& bases) {
    followed_ = counter;
    followed_bases_ = bases;
    followed_chance_ = 0;
  }

  // The chance follow_stake followed, where the sweep's highest counter played is the one
  // followed, so that its stake is the largest; else empty.
  std::optional<double> followed_chance() const {
    if (followed_ == 0 || !followed_valid_ || top_counter_ != followed_) return std::nullopt;
    return followed_chance_;
  }

  // The excursion of the states `injected` into the base `base`, which has no mass of its own
  // yet: what they bring back to the base is returned.
  Flow injected_excursion(std::int64_t base, const std::vector<Injected>& injected) {
    if (followed_ == 0) return excursion<Pass::kBoth>(base, 0.0, &injected);
    // Recorded only to find which adds come before the followed counter; the sums are taken
    // in place and the adds replayed unscaled, in their order, as the sweep makes them.
    current_.clear();
    acc_ = &sums_;
    state_limit_ = kMaxStates;
    recorded_size_ = 0;
    base_recorded_size_ = 0;
    cut_ = Cut{};
    const Flow flow = run<Pass::kBoth, true>(base, 1, true, &injected);
    replay(recorded_.get(), recorded_size_, 1.0);
    replay(base_recorded_.get(), base_recorded_size_, 1.0);
    const Cut cut =
        cut_.reached ? cut_ : Cut{true, flow.returned, flow.escaped, 0, 0, base_recorded_size_};
    followed_bases_[static_cast<std::size_t>(base)] += cut.returned;
    followed_chance_ += cut.placed;
    add_followed(cut.recorded, 1.0);
    return flow;
  }

  // Only the chance of the capped stop is asked for (chance_of_stake): the final balances and
  // the other sums may be left out.
  void set_chance_only() { chance_only_ = true; }

  // The sums of the rounds before the sweep's bases, and the largest stake they placed.
  void add(const Sums& other, double largest) {
    sums_.add_scaled(other, 1.0);
    largest_ = std::max(largest_, largest);
  }

  // A final balance, by index.
  void add_final(std::int64_t k, double mass) {
    add_final(dense_finals_.data(), dense_finals_.size(), final_low_, k, mass);
  }

  double capped() const { return sums_.ended[kCappedEnd]; }

  // A stop before a round is played, on counter 1.
  void end(std::int64_t k, double mass) {
    add_final(dense_finals_.data(), dense_finals_.size(), final_low_, k, mass);
    sums_.ended[ending(moves_[1], k)] += mass;
  }

  // Hands the final balances held by index to `finals_` and fills `odds`.
  void fill(Odds& odds) {
    for (std::size_t i = 0; i < dense_finals_.size(); ++i) {
      if (dense_finals_[i] == 0) continue;
      const std::int64_t k = final_low_ + static_cast<std::int64_t>(i);
      finals_->add(m_.start + k * m_.lattice, dense_finals_[i]);
    }
    dense_finals_.clear();
    for (const Outcome o : live::kAllOutcomes) odds.p[live::index_of(o)] = sums_.of(o);
    odds.p_overflow = sums_.overflow;
    odds.expected_spins = sums_.spins;
    odds.expected_staked = sums_.staked;
    odds.expected_per_number = sums_.per_number;
    odds.states = sums_.states;
    odds.end_states = sums_.end_states;
    odds.largest_stake = largest_;
    if (top_counter_ != 0) odds.largest_stake = std::max(largest_, moves_[top_counter_].bet);
  }

  std::uint64_t states() const { return sums_.states; }
  void note_end_state() { ++sums_.end_states; }

 private:
  static constexpr std::int64_t kDenseFinals = 1 << 22;
  static constexpr std::size_t kFirstRoom = 16;  // entries of a list's first allocation
  // The widest excursion whose scattered adds are recorded (16 bytes each).
  static constexpr std::uint64_t kMostRecorded = 1 << 22;
  // The most states, and cells of escape profiles, the profile holds.
  static constexpr std::uint64_t kMostProfiled = 1 << 22;

  // One step of the profile: what one unit of mass from a base does up to the end of counter c,
  // at a base with index at least `need`.
  struct Prefix {
    std::int64_t need = 0;
    Sums sums;                     // of those counters (the wins that reach the goal aside)
    Flow flow;                     // returned, and escaped to higher bases
    bool descending = true;        // the order of `entering`
    std::vector<Entry> entering;   // the losses of counter c, which enter counter c + 1
    double entering_mass = 0;      // their sum
    std::vector<double> escapes;   // by j: the mass won onto the base j higher
    std::vector<double> won_from;                // by j: the escapes from j on
    std::vector<std::uint64_t> events_from;      // by j: the wins that land from j on
    // `entering` by increasing deficit, and the sums of their masses up to each (chance_only).
    std::vector<std::int64_t> deficits;
    std::vector<double> below;  // below[i]: the mass of the first i of them
  };
  struct ProfileFull {};
  struct Escape {
    std::size_t j;
    double mass;
  };
  struct Recorded {
    double* target;
    double mass;
  };

  // The excursion from `base` when the profile reaches the capped counter (`capped`): every
  // entry into it either places the capped stake (at or above its threshold) or stops, so the
  // chance of placing it is a sum over the entries, found by one search in their deficits, and
  // the excursion leaves for the higher bases only the profile's wins.
  void placing(std::int64_t base, double mass, const Prefix& p, const Move& capped) {
    const double entered = p.below.back();
    const double returned = mass * p.flow.returned;
    const double escaped = mass * (p.flow.escaped + entered);
    double scale = 1;
    if (returned > 0) {
      if (!(escaped > 0)) throw std::logic_error("exact odds: a base state never left");
      scale = 1 + returned / escaped;
    }
    const double weight = mass * scale;
    if (!capped.limited) {
      // Played where base - d >= threshold: the entries with d <= base - threshold.
      const auto end = std::upper_bound(p.deficits.begin(), p.deficits.end(),
                                        base - capped.threshold);
      sums_.ended[kCappedEnd] += weight * p.below[static_cast<std::size_t>(end - p.deficits.begin())];
    }
    escape_to_bases(base, weight, p);
  }

  // Where an excursion stood when it entered the followed counter: its returns and escapes so
  // far, its adds recorded so far, the mass entering the counter and the part of it whose
  // balance passes the counter's threshold.
  struct Cut {
    bool reached = false;
    double returned = 0, escaped = 0, entered = 0, placed = 0;
    std::size_t recorded = 0;
  };

  // The sum of the masses of `count` entries, in four running sums (this sum is the followed
  // chance's alone, not the sweep's).
  static double mass_of(const Entry* from, std::size_t count) {
    double a = 0, b = 0, c = 0, d = 0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      a += from[i].mass;
      b += from[i + 1].mass;
      c += from[i + 2].mass;
      d += from[i + 3].mass;
    }
    for (; i < count; ++i) a += from[i].mass;
    return (a + b) + (c + d);
  }

  // current_ holds the states entering the followed counter, in the order of its sweep: those
  // that place its stake, deficit at most base - threshold, lie at one end.
  void cut_at(std::int64_t base, const Flow& flow, bool descending) {
    cut_.reached = true;
    cut_.returned = flow.returned;
    cut_.escaped = flow.escaped;
    cut_.recorded = base_recorded_size_;
    const std::int64_t top = base - moves_[followed_].threshold;
    const Entry* const from = current_.data();
    const std::size_t size = current_.size();
    std::size_t split = 0;  // the entries before it are those with the larger deficits
    if (descending) {
      split = static_cast<std::size_t>(
          std::partition_point(from, from + size, [&](const Entry& e) { return e.deficit > top; }) -
          from);
      cut_.placed = mass_of(from + split, size - split);
      cut_.entered = mass_of(from, split) + cut_.placed;
    } else {
      split = static_cast<std::size_t>(
          std::partition_point(from, from + size, [&](const Entry& e) { return e.deficit <= top; }) -
          from);
      cut_.placed = mass_of(from, split);
      cut_.entered = cut_.placed + mass_of(from + split, size - split);
    }
  }

  // The first `count` recorded adds onto the bases, times `factor`, onto the followed game's.
  void add_followed(std::size_t count, double factor) {
    const double* const low = bases_->data();
    double* const onto = followed_bases_.data();
    for (std::size_t i = 0; i < count; ++i) {
      onto[base_recorded_[i].target - low] += base_recorded_[i].mass * factor;
    }
  }

  // The followed game's excursion from `base` (see follow_stake), after the sweep's own, which
  // played the profile up to counter `c` (`p`) with `mass`, then the tail (`tail`).
  void follow_base(std::int64_t base, double mass, std::size_t c, const Prefix& p,
                   const Flow& tail) {
    const double own = followed_bases_[static_cast<std::size_t>(base)];
    if (own == 0) return;
    if (c >= followed_) {
      // The profile plays the followed counter whole at this base: every state entering it
      // places the stake.
      const Prefix& q = prefix_[followed_ - 1];
      const double escaped = q.flow.escaped + q.entering_mass;
      const double scale = q.flow.returned > 0 ? 1 + q.flow.returned / escaped : 1.0;
      const double weight = own * scale;
      followed_chance_ += weight * q.entering_mass;
      if (followed_ > 1) escape_to_bases(followed_bases_.data(), base, weight, q);
      return;
    }
    if (!(mass > 0)) {
      followed_valid_ = false;
      return;
    }
    const Cut cut =
        cut_.reached ? cut_ : Cut{true, tail.returned, tail.escaped, 0, 0, base_recorded_size_};
    const double returned = mass * p.flow.returned + cut.returned;
    const double escaped = mass * p.flow.escaped + cut.escaped + cut.entered;
    double scale = 1;
    if (returned > 0) {
      if (!(escaped > 0)) throw std::logic_error("exact odds: a base state never left");
      scale = 1 + returned / escaped;
    }
    const double weight = own * scale;
    const double factor = weight / mass;
    followed_chance_ += factor * cut.placed;
    add_followed(cut.recorded, factor);
    if (c > 0) escape_to_bases(followed_bases_.data(), base, weight, p);
  }

  // Adds the profile's wins from `base`, times `weight`, onto the higher bases below the goal;
  // returns the index into p.escapes of the first that reaches the goal.
  std::size_t escape_to_bases(std::int64_t base, double weight, const Prefix& p) {
    return escape_to_bases(bases_->data(), base, weight, p);
  }
  std::size_t escape_to_bases(double* onto, std::int64_t base, double weight, const Prefix& p) {
    const auto stride = static_cast<std::size_t>(stride_);
    const std::size_t to_goal = (static_cast<std::size_t>(goal_ - base) + stride - 1) / stride;
    const std::size_t below = std::min(p.escapes.size(), to_goal);
    double* const bases = onto + base;
    const double* const escapes = p.escapes.data();
    for (std::size_t i = 1; i < below; ++i) bases[i * stride] += weight * escapes[i];
    return to_goal;
  }

  // Counters from `first` on, from current_ in the order `descending`, until no state is left.
  template <Pass kPass, bool kRecord>
  Flow run(std::int64_t base, std::size_t first, bool descending,
           const std::vector<Injected>* injected) {
    Flow flow;
    std::size_t pending = 0;  // the first injected state not yet merged
    const std::size_t injections = injected != nullptr ? injected->size() : 0;
    for (std::size_t counter = first; current_.size() != 0 || pending < injections; ++counter) {
      const Move& move = moves_[counter];
      if (move.descending != descending) {
        current_.reverse();
        descending = !descending;
      }
      if (pending < injections && (*injected)[pending].counter == counter) {
        pending = merge_injected(*injected, pending, counter, descending);
      }
      if constexpr (kRecord) {
        if (counter == followed_) cut_at(base, flow, descending);
      }
      if (!descending) {
        sweep_counter<kPass, Kind::kLosing, kRecord>(base, counter, flow);
      } else if (move.gain == 0) {
        sweep_counter<kPass, Kind::kLevel, kRecord>(base, counter, flow);
      } else {
        sweep_counter<kPass, Kind::kGaining, kRecord>(base, counter, flow);
      }
      swap(current_, next_);
    }
    return flow;
  }

  // Merges the injected states of `counter`, from `first` on, into current_, which is in sweep
  // order (decreasing deficit when `descending`); returns the first injected state left.
  std::size_t merge_injected(const std::vector<Injected>& injected, std::size_t first,
                             std::size_t counter, bool descending) {
    std::size_t last = first;
    while (last < injected.size() && injected[last].counter == counter) ++last;
    std::vector<Entry> merged;
    merged.reserve(current_.size() + (last - first));
    const Entry* held = current_.data();
    std::size_t h = 0;
    // The injected states are sorted by increasing deficit; walk them backwards when the
    // counter is swept by decreasing deficit.
    std::size_t taken = 0;
    const std::size_t count = last - first;
    auto injected_at = [&](std::size_t i) -> const Injected& {
      return injected[descending ? last - 1 - i : first + i];
    };
    auto before = [&](std::int64_t a, std::int64_t b) { return descending ? a > b : a < b; };
    while (h < current_.size() || taken < count) {
      if (taken == count || (h < current_.size() && before(held[h].deficit,
                                                            injected_at(taken).deficit))) {
        merged.push_back(held[h++]);
      } else if (h == current_.size() || before(injected_at(taken).deficit, held[h].deficit)) {
        merged.push_back({injected_at(taken).deficit, injected_at(taken).mass});
        ++taken;
      } else {
        merged.push_back({held[h].deficit, held[h].mass + injected_at(taken).mass});
        ++h;
        ++taken;
      }
    }
    while (current_.capacity() < merged.size()) grow(current_, counter, sums_.states);
    current_.clear();
    for (const Entry& entry : merged) current_.append(entry);
    return last;
  }

  // The index into Sums::ended of a stop on the counter of `move` with balance index `k`: the
  // live run's outcome tests in their order. On the lattice they reduce to comparisons of
  // indices (least_hundredths_at_or_above gives the thresholds exactly as the double
  // comparisons see them).
  std::size_t ending(const Move& move, std::int64_t k) const {
    if (k >= goal_) return live::index_of(Outcome::kWon);
    if (k < move.threshold && k != 0) return live::index_of(Outcome::kLost);
    const StopSlots slots = stop_slots(move);
    return k >= move.threshold ? slots.at_or_above : slots.below;
  }

  // The sums a stop adds its mass to, picked without a branch: won, lost, and the two a
  // counter's other stops go to (at or above its threshold, and the start balance below it,
  // which differ only on a capped counter, `split`).
  struct StopSums {
    double won, lost, other, start;
  };
  [[gnu::always_inline]] static void add_stop(StopSums& sums, std::int64_t k, double mass,
                                              std::int64_t goal, std::int64_t threshold,
                                              bool split) {
    const bool won = k >= goal;
    const bool under = k < threshold;
    const bool lost = !won && under && k != 0;
    const bool other = !won && !lost;
    sums.won += won ? mass : 0.0;
    sums.lost += lost ? mass : 0.0;
    sums.other += other && !(split && under) ? mass : 0.0;
    sums.start += other && split && under ? mass : 0.0;
  }

  // Adds `mass` at `target`, or records the add when the sweep records them, into `record`
  // (recorded_'s data) at `size`.
  template <bool kRecord>
  [[gnu::always_inline]] void note(Recorded*& record, std::size_t& size, double* target,
                                   double mass) {
    if constexpr (kRecord) {
      if (size == recorded_room_) [[unlikely]] {
        recorded_size_ = size;
        grow_record();
        record = recorded_.get();
      }
      record[size++] = {target, mass};
    } else {
      *target += mass;
    }
  }

  // dense_finals_ as a sweep holds it in locals: the stores of entries and records might
  // otherwise alias the vector's own pointers, which would then be read again at every add.
  struct FinalCells {
    double* data;
    std::size_t size;
    std::int64_t low;
  };
  FinalCells final_cells() { return {dense_finals_.data(), dense_finals_.size(), final_low_}; }

  // A final balance with index `k`: its mass onto its cell, noted as note<kRecord> does.
  template <bool kRecord>
  [[gnu::always_inline]] void final_at(const FinalCells& finals, Recorded*& record,
                                       std::size_t& size, std::int64_t k, double mass) {
    const auto cell = static_cast<std::uint64_t>(k - finals.low);
    if (cell < finals.size) [[likely]] {
      note<kRecord>(record, size, finals.data + cell, mass);
    } else {
      add_sparse_final(k, mass);
    }
  }

  // Where the stops of the counter of `move` go among Sums::ended besides won and lost: at or
  // above its threshold, and below it. A sweep reads the four sums into locals and writes them
  // back.
  struct StopSlots {
    std::size_t below, at_or_above;
    bool split() const { return below != at_or_above; }
    StopSums read(const Sums& acc) const {
      return {acc.ended[live::index_of(Outcome::kWon)], acc.ended[live::index_of(Outcome::kLost)],
              acc.ended[at_or_above], split() ? acc.ended[below] : 0.0};
    }
    void write(Sums& acc, const StopSums& sums) const {
      acc.ended[live::index_of(Outcome::kWon)] = sums.won;
      acc.ended[live::index_of(Outcome::kLost)] = sums.lost;
      acc.ended[at_or_above] = sums.other;
      if (split()) acc.ended[below] = sums.start;
    }
  };
  static StopSlots stop_slots(const Move& move) {
    const std::size_t below = live::index_of(move.limited ? Outcome::kTableLimit : Outcome::kTied);
    return {below, move.capped && !move.limited ? kCappedEnd : below};
  }

  // The states at the head of a counter before the first one played, which all stop at once:
  // those below the loss line at the head of a descending counter, the wins past the goal at
  // the head of an ascending one, or every state of a counter nobody plays. In a deep game
  // they are most of the states swept. They are tallied apart from the sweep's merge, in a
  // loop whose few sums stay in registers. Returns how many there are.
  template <bool kCounts, bool kTallies, bool kRecord>
  [[gnu::noinline]] std::size_t stop_head(std::int64_t base, const Move& move, std::int64_t top,
                                          std::uint64_t span, Flow& flow) {
    Sums& acc = *acc_;
    const StopSlots slots = stop_slots(move);
    const bool split = slots.split();
    const std::int64_t goal = goal_;
    const std::int64_t threshold = move.threshold;
    StopSums sums = slots.read(acc);
    double escaped = flow.escaped;
    std::uint64_t end_states = acc.end_states;
    const FinalCells finals = final_cells();
    Recorded* record = recorded_.get();
    std::size_t record_size = recorded_size_;
    const Entry* const from = current_.data();
    const std::size_t size = current_.size();
    auto plays = [&](const Entry& state) {
      return static_cast<std::uint64_t>(top - state.deficit) < span;
    };
    std::size_t e = 0;
    for (;;) {
      // The inner loop calls nothing, so that its sums are not spilled around a call: it
      // stops where the record is full and at a final balance off the lattice, which are
      // dealt with here.
      std::size_t end = size;
      if constexpr (kRecord && kTallies) end = std::min(size, e + (recorded_room_ - record_size));
      // The stops from e on while `same` holds for their balance index, each summed into `sum`
      // alone (the other sums would only add 0).
      auto run_of = [&](double& sum, auto same) __attribute__((always_inline)) {
        for (; e < end; ++e) {
          const Entry& state = from[e];
          if (plays(state)) break;
          if constexpr (kTallies) {
            const std::int64_t k = base - state.deficit;
            const auto cell = static_cast<std::uint64_t>(k - finals.low);
            if (!same(k) || cell >= finals.size) break;
            if constexpr (kRecord) {
              record[record_size++] = {finals.data + cell, state.mass};
            } else {
              finals.data[cell] += state.mass;
            }
            sum += state.mass;
          }
          if constexpr (kCounts) ++end_states;
          escaped += state.mass;
        }
      };
      // Their balances are in order, so they come in runs of one outcome: won, lost, and
      // between them, one by one, the rare stops at the start balance or above the threshold.
      const std::int64_t lost_below = std::min(goal, threshold);
      while (e < end && !plays(from[e])) {
        if constexpr (kTallies) {
          const std::int64_t k = base - from[e].deficit;
          if (static_cast<std::uint64_t>(k - finals.low) >= finals.size) break;
          const std::size_t at = e;
          if (k >= goal) {
            run_of(sums.won, [&](std::int64_t i) { return i >= goal; });
          } else if (k < lost_below && k != 0) {
            run_of(sums.lost, [&](std::int64_t i) { return i < lost_below && i != 0; });
          }
          if (e == at) {
            const double mass = from[e++].mass;
            if constexpr (kRecord) {
              record[record_size++] = {finals.data + (k - finals.low), mass};
            } else {
              finals.data[k - finals.low] += mass;
            }
            add_stop(sums, k, mass, goal, threshold, split);
            if constexpr (kCounts) ++end_states;
            escaped += mass;
          }
        } else {
          double unused = 0;
          run_of(unused, [](std::int64_t) { return true; });
        }
      }
      if (e == size || plays(from[e])) break;
      if (e == end) {
        recorded_size_ = record_size;
        grow_record();
        record = recorded_.get();
        continue;
      }
      // A final balance off the lattice.
      const Entry& state = from[e++];
      const std::int64_t k = base - state.deficit;
      add_sparse_final(k, state.mass);
      add_stop(sums, k, state.mass, goal, threshold, split);
      if constexpr (kCounts) ++end_states;
      escaped += state.mass;
    }
    recorded_size_ = record_size;
    slots.write(acc, sums);
    acc.end_states = end_states;
    flow.escaped = escaped;
    return e;
  }

  // One counter: its states merged from the entries into it (current_, in order) and the wins
  // within it (chain_, which come out in order too). The lists, the sums and the final
  // balances are worked through local copies, which stay in registers: the stores of entries
  // might otherwise alias them.
  template <Pass kPass, Kind kKind, bool kRecord>
  [[gnu::noinline]] void sweep_counter(std::int64_t base, std::size_t counter, Flow& flow) {
    constexpr bool kDescending = kKind != Kind::kLosing;
    constexpr bool kProfile = kPass == Pass::kProfile;
    constexpr bool kCounts = kPass != Pass::kTally;
    constexpr bool kTallies = kPass != Pass::kCount;
    const Move& move = moves_[counter];
    const bool last = counter + 1 == moves_.size();
    if (last && move.playable && !m_.overflow_after_last) {
      // Only a step whose successor has no multiplier is both last and playable.
      throw std::logic_error("exact odds: a step past the table");
    }
    // A state is played when its balance index base - d lies in [threshold, goal): as one
    // unsigned comparison, base - threshold - d < span. The profile plays every state.
    const std::int64_t top = kProfile ? std::numeric_limits<std::int64_t>::max() / 2
                                      : base - move.threshold;
    const auto span = kProfile ? std::numeric_limits<std::uint64_t>::max()
                               : static_cast<std::uint64_t>(move.playable ? goal_ - move.threshold : 0);
    // Until the first state is played there are no wins to merge.
    std::size_t e = kProfile ? 0 : stop_head<kCounts, kTallies, kRecord>(base, move, top, span, flow);
    Sums& acc = *acc_;
    const std::int64_t stake = move.stake;
    const std::int64_t gain = move.gain;
    const double bet = move.bet;
    const double per_number = move.per_number;
    const std::int64_t threshold = move.threshold;
    const std::int64_t goal = goal_;
    const StopSlots slots = stop_slots(move);
    const bool split = slots.split();
    StopSums stops = slots.read(acc);
    double overflow_sum = acc.overflow;
    double played = 0;  // the visits of this counter's states, to see whether it is placed
    double spins = acc.spins, staked = acc.staked, per_numbers = acc.per_number;
    std::uint64_t states = acc.states, end_states = acc.end_states;
    const std::uint64_t state_limit = state_limit_;
    double returned = flow.returned, escaped = flow.escaped;
    double* const bases = bases_ != nullptr ? bases_->data() : nullptr;
    const FinalCells finals = final_cells();
    Recorded* record = recorded_.get();
    std::size_t record_size = recorded_size_;
    Recorded* base_record = base_recorded_.get();
    std::size_t base_record_size = base_recorded_size_;
    const Entry* const from = current_.data();
    const std::size_t from_size = current_.size();
    Entry* next = next_.data();
    std::size_t next_size = 0;
    std::size_t next_room = next_.capacity();
    Entry* chain = chain_.data();
    std::size_t chain_size = 0;
    std::size_t chain_room = chain_.capacity();
    std::int64_t deepest = chain_deepest_;
    bool off_lattice = false;

    // The states are taken in steps of two kinds: a quick step calls nothing (a call in the
    // loop would have its sums spilled around it at every state, and a function the compiler
    // cannot see into might change the room it relies on), a full step grows the lists and the
    // records, adds a final balance off the lattice and stops the sweep at its limit. Quick
    // steps are taken as long as every list is sure to have room for them, and the rest are
    // full: both do the same to the states and the sums. The helpers below take `fast` as
    // std::true_type in a quick step.
    auto final_at = [&](auto fast, std::int64_t k, double mass) __attribute__((always_inline)) {
      if constexpr (decltype(fast)::value) {
        // The lattice holds every final balance when it is held at all (see add_sparse_final).
        const auto cell = static_cast<std::uint64_t>(k - finals.low);
        if (cell < finals.size) [[likely]] {
          if constexpr (kRecord) {
            record[record_size++] = {finals.data + cell, mass};
          } else {
            finals.data[cell] += mass;
          }
        } else {
          off_lattice = true;
        }
      } else {
        this->final_at<kRecord>(finals, record, record_size, k, mass);
      }
    };
    auto append = [&](auto fast, StateList& list, Entry*& data, std::size_t& size,
                      std::size_t& room, const Entry& entry) __attribute__((always_inline)) {
      if constexpr (!decltype(fast)::value) {
        if (size == room) [[unlikely]] {
          list.resize(size);
          grow(list, counter, states);
          data = list.data();
          room = list.capacity();
        }
      }
      data[size++] = entry;
    };
    // How many quick steps are sure to find room: a step adds at most one state to each list,
    // one add onto the bases and two final balances.
    auto quick_steps = [&]() -> std::size_t {
      if constexpr (kProfile) return 0;
      if (kTallies && finals.size == 0) return 0;  // every final balance is added by a call
      std::size_t steps = chain_room - chain_size;
      if (!last) steps = std::min(steps, next_room - next_size);
      if constexpr (kRecord && kTallies) {
        steps = std::min({steps, (recorded_room_ - record_size) / 2,
                          base_recorded_room_ - base_record_size});
      }
      if constexpr (kCounts) {
        if (state_limit - states < steps) steps = static_cast<std::size_t>(state_limit - states);
      }
      return steps;
    };

    std::size_t q = 0;
    // One state, the next in sweep order; false when there are none left.
    auto step = [&](auto fast) __attribute__((always_inline)) -> bool {
      constexpr bool kFast = decltype(fast)::value;
      Entry state;
      if (q == chain_size) {
        if (e == from_size) return false;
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
        if constexpr (kTallies) {
          final_at(fast, base - state.deficit, state.mass);
          add_stop(stops, base - state.deficit, state.mass, goal, threshold, split);
        }
        escaped += state.mass;
        return true;
      }
      if constexpr (kCounts) {
        if (++states > state_limit && !kFast) [[unlikely]] {
          if constexpr (kProfile) throw ProfileFull{};
          throw TooLarge("exact odds: more than " + std::to_string(kMaxStates) +
                         " states, the most the engine sweeps");
        }
      }
      if constexpr (kProfile) deepest = std::max(deepest, state.deficit);
      const std::int64_t after_win = state.deficit - gain;
      const bool stays = kKind == Kind::kLevel && after_win > 0;  // the win lands on this state
      const double visits = stays ? state.mass / kLiveLoss : state.mass;
      if constexpr (kTallies) {
        spins += visits;
        played += visits;
        staked += visits * bet;
        per_numbers += visits * per_number;
      }
      const double lost = stays ? state.mass : visits * kLiveLoss;
      if (last) {
        if constexpr (kCounts) ++end_states;
        if constexpr (kTallies) {
          final_at(fast, base - state.deficit - stake, lost);
          overflow_sum += lost;
        }
        escaped += lost;
      } else {
        append(fast, next_, next, next_size, next_room, {state.deficit + stake, lost});
      }
      if (stays) return true;
      const double won = visits * kLiveWin;
      if (after_win > 0) {
        append(fast, chain_, chain, chain_size, chain_room, {after_win, won});
      } else if (after_win == 0) {
        returned += won;
      } else {
        escaped += won;
        if constexpr (kProfile) {
          profile_events_.push_back({static_cast<std::size_t>(-after_win), won});
        } else {
          const std::int64_t reached = base - after_win;
          if constexpr (kCounts) {
            if (reached >= goal) ++end_states;
          }
          if constexpr (kTallies) {
            if (reached >= goal) {
              final_at(fast, reached, won);
              stops.won += won;
            } else if constexpr (kRecord) {
              if (!kFast && base_record_size == base_recorded_room_) [[unlikely]] {
                base_recorded_size_ = base_record_size;
                grow_base_record();
                base_record = base_recorded_.get();
              }
              base_record[base_record_size++] = {bases + reached, won};
            } else {
              *(bases + reached) += won;
            }
          }
        }
      }
      return true;
    };
    for (bool more = true; more;) {
      for (std::size_t steps = quick_steps(); steps > 0 && more; --steps) {
        more = step(std::true_type{});
      }
      if (more) more = step(std::false_type{});
    }
    if (off_lattice) throw_off_lattice();
    next_.resize(next_size);
    chain_.resize(chain_size);
    recorded_size_ = record_size;
    base_recorded_size_ = base_record_size;
    chain_deepest_ = deepest;
    slots.write(acc, stops);
    acc.overflow = overflow_sum;
    acc.spins = spins;
    acc.staked = staked;
    acc.per_number = per_numbers;
    if constexpr (kPass == Pass::kCount) {
      if (states != acc.states && counter > counted_top_) counted_top_ = counter;
    }
    acc.states = states;
    acc.end_states = end_states;
    flow = {returned, escaped};
    if constexpr (!kProfile) {
      if (played > 0 && counter > top_counter_) top_counter_ = counter;
    }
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

  [[gnu::noinline]] void add_sparse_final(std::int64_t k, double mass) {
    if (!dense_finals_.empty()) throw_off_lattice();
    finals_->add(m_.start + k * m_.lattice, mass);
  }
  [[noreturn]] static void throw_off_lattice() {
    throw std::logic_error("exact odds: a final balance off the precomputed lattice");
  }

  // Makes the first `count` recorded adds, times `factor`. Out of line, where the loop has the
  // registers to itself.
  [[gnu::noinline]] static void replay(const Recorded* record, std::size_t count, double factor) {
    for (std::size_t i = 0; i < count; ++i) *record[i].target += record[i].mass * factor;
  }

  // Doubles the room of a record of adds, keeping its first `size` entries.
  static void double_room(std::unique_ptr<Recorded[]>& record, std::size_t size,
                          std::size_t& room) {
    const std::size_t more = room == 0 ? 1024 : 2 * room;
    std::unique_ptr<Recorded[]> data(new Recorded[more]);
    std::copy(record.get(), record.get() + size, data.get());
    record = std::move(data);
    room = more;
  }
  [[gnu::noinline]] void grow_base_record() {
    double_room(base_recorded_, base_recorded_size_, base_recorded_room_);
  }
  [[gnu::noinline]] void grow_record() { double_room(recorded_, recorded_size_, recorded_room_); }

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
  Sums tail_;                   // a recorded excursion's own sums, before they are scaled
  Sums* acc_ = &sums_;          // where sweep_counter sums
  std::uint64_t state_limit_ = kMaxStates;  // the most states acc_ may count
  std::vector<Prefix> prefix_;  // index = counter; prefix_[0] the base state alone
  std::vector<Escape> profile_events_;
  std::uint64_t profiled_cells_ = 0;
  std::size_t stride_ = 1;  // the steps' lattice in cells of the bases
  std::int64_t chain_deepest_ = 0;  // the profile: the deepest deficit played on the counter
  std::unique_ptr<Recorded[]> recorded_;
  std::size_t recorded_size_ = 0, recorded_room_ = 0;
  // The recorded adds onto the bases, apart, so that those before a counter are found alone.
  std::unique_ptr<Recorded[]> base_recorded_;
  std::size_t base_recorded_size_ = 0, base_recorded_room_ = 0;
  std::size_t top_counter_ = 0;  // the highest counter played with mass above 0
  std::size_t counted_top_ = 0;  // the highest counter at which a counting sweep played
  std::size_t followed_ = 0;     // the counter whose stake's chance is followed; 0 if none
  std::vector<double> followed_bases_;  // the followed game's mass by base
  double followed_chance_ = 0;
  bool followed_valid_ = true;
  Cut cut_;
  double largest_ = 0;           // the largest stake placed before the bases
  bool chance_only_ = false;
};

// The rounds before the sweep: the opening scan of the table's last 13 results, and every
// round while fewer than three groups have been seen, or while the table holds a layout other
// than the 18 equal amounts of a step (a repeat of a 24-number layout, say, or a Martingale Plus
// top-up on groups the repeated layout does not cover). They are propagated round by round over
// full states, the layout per group included; the readings that matter are the groups they add
// to the set seen. A state leaves for the sweep as soon as it plays like the normal game:
// Martingales on a base (counter 1, 18 numbers from then on), Fibonacci at any counter (every
// placement fresh; its wins below the reference the sweep already models). The chain of these
// states has no cycle but one: a round with nothing on the table whose spin adds no group,
// which is summed as a geometric series.
class Opening {
 public:
  Opening(const Model& m, std::size_t most_states) : most_states_(most_states), m_(m) {
    fibonacci_ = m.progression == "Fibonacci";
    tops_up_ = m.progression == "Martingale Plus";
    later_way_ = table::way_of(m.progression, 2);
  }

  struct State {
    std::int64_t balance = 0, last = 0;  // hundredths; `last` is last_balance
    long long counter = 1;
    table::Mask seen = 0;    // the groups among all readings
    table::Mask choice = 0;  // the groups bet, once fixed
    bool fixed = false;      // three groups found: the choice stays until a new high
    bool scanning = true;    // nothing put down yet: the round scans the latest 13 results
    table::Layout layout{};  // the last spun layout

    bool operator==(const State&) const = default;
  };

  // The opening scan, then every round until all mass has ended or left for the sweep.
  void run() {
    // The scan reads the results from index 1 on and stops at the third group: the set of
    // groups the 13 readings hold, where they hold fewer than three.
    std::array<double, 64> unseen{};
    unseen[0] = 1.0;
    for (int reading = 0; reading < 13; ++reading) {
      std::array<double, 64> next{};
      for (int mask = 0; mask < 64; ++mask) {
        const double mass = unseen[static_cast<std::size_t>(mask)];
        if (mass == 0) continue;
        next[static_cast<std::size_t>(mask)] += mass / 37;
        for (int g = 0; g < table::kGroups; ++g) {
          const int seen = mask | (1 << g);
          if (table::count(static_cast<table::Mask>(seen)) < 3) {
            next[static_cast<std::size_t>(seen)] += mass * 6 / 37;
          }
        }
      }
      unseen = next;
    }
    // Three groups found: 18 numbers at the first step, the stake the top of the round tested.
    // Its chance is taken as 1 less the small chances of fewer, which keeps it exact to the
    // last bit, where the sum of the stops along the scan rounds at every reading.
    double fewer = 0;
    for (const double mass : unseen) fewer += mass;
    bases[m_.start] += 1 - fewer;
    for (int mask = 0; mask < 64; ++mask) {
      State s;
      s.balance = s.last = m_.start;
      s.seen = static_cast<table::Mask>(mask);
      arrive(s, unseen[static_cast<std::size_t>(mask)]);
    }
    std::vector<Arrival> now;
    for (std::size_t rounds = 0; !arrivals_.empty(); ++rounds) {
      if (rounds > kMostRounds) throw std::logic_error("exact odds: the opening never settles");
      take_arrivals(now);
      // A deep loss line lets these rounds spread over many layouts (a Martingale layout
      // doubles on a win below the reference as on a loss): they are bounded like the sweep,
      // as each state arrives (add_arrival).
      played_ += now.size();
      for (const Arrival& a : now) play(a.state, a.mass);
    }
  }

  Sums sums;
  std::int64_t largest = 0;  // the largest stake placed, in hundredths
  std::vector<std::pair<std::int64_t, double>> finals;  // (balance, mass)
  std::map<std::int64_t, double> bases;                 // balance -> mass on that base
  // (last_balance, counter, balance) -> mass, a Fibonacci state in the middle of an excursion
  std::map<std::tuple<std::int64_t, long long, std::int64_t>, double> injected;

 private:
  static constexpr std::size_t kMostRounds = 1'000'000;
  const std::size_t most_states_;  // the most states these rounds may play

  [[noreturn]] void refuse() const {
    throw TooLarge("exact odds: the rounds before a third group is seen take more than " +
                   std::to_string(most_states_) + " states, the most the engine follows them " +
                   "over");
  }
  std::size_t played_ = 0;          // states of these rounds played so far

  // A state reached by this round's plays, with its mass.
  struct Arrival {
    State state;
    double mass = 0;
  };

  static std::uint64_t hash(const State& s) {
    std::uint64_t h = 0;
    const auto mix = [&h](std::uint64_t v) {
      h = (h ^ v) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    };
    mix(static_cast<std::uint64_t>(s.balance));
    mix(static_cast<std::uint64_t>(s.last));
    mix(static_cast<std::uint64_t>(s.counter) << 16 | std::uint64_t{s.seen} << 8 | s.choice |
        std::uint64_t{s.fixed} << 14 | std::uint64_t{s.scanning} << 15);
    for (const std::int64_t amount : s.layout) mix(static_cast<std::uint64_t>(amount));
    return h;
  }

  // Adds `mass` to the next round's `s`: each state is kept once, its masses added in the order
  // they arrive. A slot holds the high half of its state's hash beside 1 + its index, so that a
  // probe reads a state only when they match.
  std::size_t add_arrival(const State& s, double mass) {
    if (2 * (arrivals_.size() + 1) > slots_.size()) grow_slots();
    const std::uint64_t h = hash(s);
    const std::uint64_t tag = h & ~std::uint64_t{0xFFFFFFFF};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      std::uint64_t& slot = slots_[at];
      if (slot == 0) {
        // The next round would take the rounds past their most: refused now rather than once
        // the round is complete, which can take four times the states of the rounds before.
        if (played_ + arrivals_.size() + 1 > most_states_) refuse();
        arrivals_.push_back({s, mass});
        slot = tag | arrivals_.size();
        used_.push_back(at);
        return arrivals_.size() - 1;
      }
      if ((slot & ~std::uint64_t{0xFFFFFFFF}) != tag) continue;
      const std::size_t index = (slot & 0xFFFFFFFF) - 1;
      if (arrivals_[index].state == s) {
        arrivals_[index].mass += mass;
        return index;
      }
    }
  }

  void grow_slots() {
    slots_.assign(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    used_.clear();
    for (std::size_t i = 0; i < arrivals_.size(); ++i) {
      const std::uint64_t h = hash(arrivals_[i].state);
      std::size_t at = h & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = (h & ~std::uint64_t{0xFFFFFFFF}) | (i + 1);
      used_.push_back(at);
    }
  }

  // The next round's states, in the order they first arrived.
  void take_arrivals(std::vector<Arrival>& into) {
    into.swap(arrivals_);
    arrivals_.clear();
    for (const std::size_t at : used_) slots_[at] = 0;
    used_.clear();
  }

  // bet_amount_at for each counter the rounds reach, worked out once.
  std::optional<double> amount_at(long long counter) {
    const auto c = static_cast<std::size_t>(counter);
    while (amounts_.size() <= c) {
      amounts_.push_back(bet_amount_at(m_, static_cast<long long>(amounts_.size())));
    }
    return amounts_[c];
  }

  // Whether the groups bet from now on are 18 numbers whatever else is read.
  bool settled_choice(table::Mask seen) const {
    const int found = table::count(seen);
    return found >= 3 || (!m_.go_against && found >= 1 && !tops_up_);
  }

  static constexpr std::size_t kElsewhere = static_cast<std::size_t>(-1);

  // Adds `mass` to `s`: to a base, to an injected state, or to the next round's states; returns
  // the index of the last in arrivals_, kElsewhere for the others.
  std::size_t arrive(const State& s, double mass) {
    if (mass == 0) return kElsewhere;
    // A Fibonacci run whose choice is fixed bets those three groups afresh at every step, as
    // the sweep's states do.
    const bool normal = s.fixed ? fibonacci_ : settled_choice(s.seen);
    if (normal && s.balance < m_.goal_at) {
      if (s.counter == 1 && !s.fixed) {
        bases[s.last] += mass;
        return kElsewhere;
      }
      const auto c = static_cast<std::size_t>(s.counter);
      if (fibonacci_ && c < m_.steps.size() && m_.steps[c].playable) {
        injected[{s.last, s.counter, s.balance}] += mass;
        return kElsewhere;
      }
    }
    return add_arrival(canonical(s), mass);
  }

  // One state of those that play alike: every figure of a run (balances, stakes, outcomes,
  // spins) is the same for all of them, so they are followed as one.
  //
  // What a state's future does not read is cleared. The last spun layout is read only by a
  // repeat: never by a Fibonacci run (every placement fresh), never at counter 1 (the first step
  // places afresh, and a round with nothing down leaves the last layout as it was). The choice
  // is rebuilt from the groups seen at every round before it is fixed, and a plain Martingale
  // reads a fixed choice nowhere (its repeat doubles the layout, and the new high that ends the
  // choice rebuilds it).
  //
  // Then the groups are relabelled. A spin hits each group with the same chance, a placement
  // treats every group by its own amount and choice bit, and a stake adds the groups up, so a
  // permutation of the groups applied to a state's seen groups, choice and layout gives a state
  // whose runs are the permuted runs of the first, with every figure the same, as long as every
  // choice its runs make before they leave these rounds commutes with the permutation:
  // - under "Go against" every permutation (the choice is the groups not seen, or not among
  //   the three found), and under any rule once three groups are seen (the choice is the three
  //   found, or the others, until the new high that leaves these rounds);
  // - otherwise, with two groups seen, the choice is them and the first group not seen in table
  //   order, until a third is seen: the permutations that keep that group and exchange the two
  //   seen among themselves or the three others among themselves;
  // - with one seen, the choice is it and the first and the last not seen, and after a second,
  //   those two and the first not seen: the permutations that keep the order of the five not
  //   seen, so the seen one may take any label.
  // Where three or more seen groups are picked by their labels, the choice is a fresh 18
  // numbers on three groups, which puts the same money down whichever three. So such a state is
  // replaced by the representative of its class: the groups that a permutation may exchange
  // sorted by (amount per number, seen, chosen), the seen ones first.
  State canonical(State s) const {
    if (fibonacci_ || s.counter == 1) s.layout = {};
    if (!s.fixed || (!fibonacci_ && !tops_up_)) s.choice = 0;
    const int found = table::count(s.seen);
    if (found == 0) return s;  // nothing seen: nothing was ever put down
    std::array<int, table::kGroups> order{};  // the new label g is the old group order[g]
    for (int g = 0; g < table::kGroups; ++g) order[static_cast<std::size_t>(g)] = g;
    auto seen_first = [&s](int a, int b) {
      return ((s.seen >> a) & 1u) > ((s.seen >> b) & 1u);
    };
    auto by_amount = [&s, &seen_first](int a, int b) {
      const std::int64_t x = s.layout[static_cast<std::size_t>(a)];
      const std::int64_t y = s.layout[static_cast<std::size_t>(b)];
      if (x != y) return x > y;
      if (((s.seen >> a) & 1u) != ((s.seen >> b) & 1u)) return seen_first(a, b);
      return ((s.choice >> a) & 1u) > ((s.choice >> b) & 1u);
    };
    if (m_.go_against || s.fixed || found >= 3) {
      std::sort(order.begin(), order.end(), by_amount);
    } else {
      // The seen groups first, the others in table order.
      std::stable_sort(order.begin(), order.end(), seen_first);
      if (found == 2) {
        std::sort(order.begin(), order.begin() + 2, by_amount);
        std::sort(order.begin() + 3, order.end(), by_amount);
      }
    }
    const State from = s;
    s.seen = 0;
    s.choice = 0;
    for (int g = 0; g < table::kGroups; ++g) {
      const int old = order[static_cast<std::size_t>(g)];
      s.layout[static_cast<std::size_t>(g)] = from.layout[static_cast<std::size_t>(old)];
      s.seen = static_cast<table::Mask>(s.seen | (((from.seen >> old) & 1u) << g));
      s.choice = static_cast<table::Mask>(s.choice | (((from.choice >> old) & 1u) << g));
    }
    return s;
  }

  void end(std::int64_t balance, std::int64_t stake, double mass) {
    ++sums.end_states;
    finals.emplace_back(balance, mass);
    const double b = static_cast<double>(balance) / 100;
    const double t = static_cast<double>(stake) / 100;
    if (booking::goal_reached(b, m_.initial_balance, m_.goal)) {
      sums.of(Outcome::kWon) += mass;
    } else if (booking::below_loss_line(b, m_.initial_balance, m_.max_loss, t) &&
               b != m_.initial_balance) {
      sums.of(Outcome::kLost) += mass;
    } else if (m_.table_limit && booking::over_limit(t, *m_.table_limit)) {
      sums.of(Outcome::kTableLimit) += mass;
    } else {
      sums.of(Outcome::kTied) += mass;
    }
  }

  void play(const State& s, double mass) {
    table::Mask choice = s.choice;
    bool fixed = s.fixed;
    if (!fixed) {
      table::Mask found = s.seen;
      // More than three seen only after a new high, whose fresh placement on 18 numbers puts
      // the same money down whichever three groups are the first found: any three serve.
      while (table::count(found) > 3) found &= static_cast<table::Mask>(found - 1);
      if (table::count(found) == 3) {
        choice = table::fixed_choice(found, m_.go_against);
        fixed = true;
      } else {
        choice = table::rebuilt_choice(s.seen, m_.go_against);
      }
    }
    const table::Way way = s.counter == 1 ? table::Way::kFresh : later_way_;
    std::int64_t per_number = 0;
    if (way == table::Way::kFresh) {
      const std::optional<double> bet_amount = amount_at(s.counter);
      if (!bet_amount) throw std::logic_error("exact odds: a step past the table");
      per_number = table::fresh_per_number(*bet_amount);
    }
    const table::Layout layout = table::place(way, choice, per_number, m_.top_up, s.layout);
    const std::int64_t stake = table::stake(layout);
    const double b = static_cast<double>(s.balance) / 100;
    const double t = static_cast<double>(stake) / 100;
    // A round that scans was tested at its top with the stake of 18 numbers, at the very
    // balance and step of the run's first round, and passed; after the scan it is tested
    // again with what it will put down.
    if (stake != tested_stake_) {  // a stake is mostly the one the state before tested
      tested_stake_ = stake;
      stake_within_limit_ = !m_.table_limit || booking::within_limit(t, *m_.table_limit);
    }
    const bool within_limit = stake_within_limit_;
    // t is a whole number of hundredths already: can_pay would round it to itself.
    const bool plays = booking::can_pay_rounded(b, m_.initial_balance, m_.max_loss, t) &&
                       (s.scanning || booking::below_goal(b, m_.initial_balance, m_.goal)) &&
                       within_limit;
    if (!plays) {
      end(s.balance, stake, mass);
      return;
    }
    if (m_.cap && stake >= *m_.cap) {
      ++sums.end_states;
      finals.emplace_back(s.balance, mass);
      sums.ended[kCappedEnd] += mass;
      return;
    }
    ++sums.states;
    largest = std::max(largest, stake);
    if (stake == 0) {
      // Nothing lies on the table: the spin moves no money and steps nothing, and the round
      // is played again until a reading adds a group.
      const double stays = (1 + 6.0 * table::count(s.seen)) / 37;
      const double visits = mass / (1 - stays);
      sums.spins += visits;
      for (int g = 0; g < table::kGroups; ++g) {
        if ((s.seen >> g) & 1u) continue;
        State n = s;
        n.seen = static_cast<table::Mask>(s.seen | (1u << g));
        arrive(n, visits * 6 / 37);
      }
      return;
    }
    sums.spins += mass;
    sums.staked += mass * t;
    sums.per_number += mass * t / 18;
    // The outcomes that lead to one state (the same amount paid and the same groups seen: the
    // groups not bet once the choice is fixed, say) are found here rather than by the hash.
    struct Reached {
      std::int64_t pays;
      table::Mask seen;
      std::size_t index;
    };
    std::array<Reached, table::kGroups + 1> outcomes;
    std::size_t known = 0;
    for (int g = 0; g <= table::kGroups; ++g) {  // g == kGroups: the reading 0
      const bool zero = g == table::kGroups;
      const double p = zero ? 1.0 / 37 : 6.0 / 37;
      const std::int64_t pays = zero ? 0 : layout[static_cast<std::size_t>(g)];
      State n;
      n.balance = s.balance - stake + 36 * pays;
      n.last = s.last;
      n.counter = s.counter;
      n.seen = static_cast<table::Mask>(s.seen | (zero ? 0u : 1u << g));
      n.choice = choice;
      n.fixed = fixed;
      n.scanning = false;
      n.layout = layout;
      if (pays > 0) {
        if (n.balance >= s.last) {  // a new high: the progression starts over, choice anew
          n.last = n.balance;
          n.counter = 1;
          n.fixed = false;
          n.choice = 0;
        }
      } else {
        ++n.counter;
        if (!amount_at(n.counter)) {
          ++sums.end_states;
          finals.emplace_back(n.balance, mass * p);
          sums.overflow += mass * p;
          continue;
        }
      }
      if (n.fixed) n.seen = table::kAllGroups;  // no longer read: states differing in it merge
      std::size_t i = 0;
      while (i < known && (outcomes[i].pays != pays || outcomes[i].seen != n.seen)) ++i;
      if (i < known && outcomes[i].index != kElsewhere) {
        arrivals_[outcomes[i].index].mass += mass * p;
        continue;
      }
      const std::size_t index = arrive(n, mass * p);
      if (i == known) outcomes[known++] = {pays, n.seen, index};
    }
  }

  const Model& m_;
  bool fibonacci_ = false, tops_up_ = false;
  table::Way later_way_ = table::Way::kNone;  // how the steps after the first place
  std::int64_t tested_stake_ = -1;            // the last stake tested against the table limit
  bool stake_within_limit_ = false;
  std::vector<Arrival> arrivals_;  // the next round's states, each once, as they arrive
  std::vector<std::uint64_t> slots_;  // a state's tag and 1 + its index in arrivals_, by hash
  std::vector<std::size_t> used_;     // the slots taken
  std::vector<std::optional<double>> amounts_{std::nullopt};  // by counter, from 1
};

}  // namespace

namespace {

// The exact odds of `game`; with `cap`, a round that would put that much or more on the table
// ends the run instead, and `capped` receives the chance of that.
// With `estimate_only`, only the estimate of the states a solve sweeps is made, into it (0 when
// no round is played), and nothing is allocated for the sweep.
// The rows of bases an estimate takes: the 18-number lattice's own and the offsets of 24, 30
// and 36 numbers that the rounds before a third group may start.
constexpr double kMostRows = 4;
Odds solve(const LiveGame& game, std::optional<std::int64_t> cap, double* capped,
           double* estimate_only = nullptr,
           std::size_t most_opening_states = kMostOpeningStates) {
  Model m = make_model(game, cap);
  const Step& first = m.steps[1];
  // The first round's top test, with the stake of 18 numbers (the count is not known before
  // the scan).
  const bool plays = m.start >= first.threshold && m.start < m.goal_at && first.within_limit;
  if (plays && first.stake == 0) {
    throw std::invalid_argument(
        "the first stake per number (over 18, to the cent) is 0: nothing is ever put on the "
        "table, so nothing moves and the run never ends");
  }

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
    if (estimate_only != nullptr) {
      *estimate_only = 0;
      return odds;
    }
    const std::vector<Move> moves = lattice_moves(m);
    detail::FinalBalances finals(m.start, m.lattice, low, high);
    Sweep sweep(m, moves, &finals, nullptr, m.start, m.start);
    sweep.note_end_state();
    sweep.end(0, 1.0);
    sweep.fill(odds);
    finals.fill(odds);
    if (capped != nullptr) *capped = sweep.capped();
    return odds;
  }

  Opening opening(m, most_opening_states);
  // An estimate leaves out the rounds before a third group, bounded on their own, and counts
  // the rows of bases off the 18-number lattice that they may start as the most they start.
  if (estimate_only == nullptr) opening.run();
  // The lattice takes in every amount the opening rounds moved: they put 24 or 30 numbers
  // down, say, where the steps put 18.
  std::int64_t lattice = m.normal_lattice;
  for (const auto& [balance, mass] : opening.finals) {
    lattice = detail::gcd_step(lattice, balance - m.start);
    low = std::min(low, balance);
    high = std::max(high, balance);
  }
  for (const auto& [balance, mass] : opening.bases) {
    lattice = detail::gcd_step(lattice, balance - m.start);
  }
  for (const auto& [key, mass] : opening.injected) {
    lattice = detail::gcd_step(lattice, std::get<0>(key) - m.start);
    lattice = detail::gcd_step(lattice, std::get<2>(key) - m.start);
  }
  if (lattice != 0) m.lattice = lattice;
  const std::vector<Move> moves = lattice_moves(m);

  // Estimate before allocating: every base on the lattice below the goal that the runs can
  // reach (the steps move a base by whole multiples of their own lattice, so the opening's
  // bases start the only other rows), each with as many states as the widest excursion, the
  // one from the highest base.
  const std::int64_t base_count = (m.goal_at - m.start + m.lattice - 1) / m.lattice;
  std::set<std::int64_t> rows = {0};
  const std::int64_t row_step = m.normal_lattice != 0 ? m.normal_lattice : m.lattice;
  for (const auto& [balance, mass] : opening.bases) rows.insert((balance - m.start) % row_step);
  for (const auto& [key, mass] : opening.injected) {
    rows.insert((std::get<0>(key) - m.start) % row_step);
  }
  const double row_count = estimate_only != nullptr ? kMostRows : static_cast<double>(rows.size());
  const double reached_bases = static_cast<double>(base_count) * static_cast<double>(m.lattice) /
                               static_cast<double>(row_step) * row_count;
  std::uint64_t widest = 0;  // the states of the widest excursion
  std::size_t counted_top = 0;  // the deepest counter the widest excursion plays
  {
    Sweep counting(m, moves, nullptr, nullptr, low, high);
    counting.excursion<Pass::kCount>(base_count - 1, 1.0);
    widest = counting.states();
    counted_top = counting.counted_top();
    const double estimate = std::max(1.0, reached_bases) * static_cast<double>(counting.states());
    if (estimate_only != nullptr) {
      *estimate_only = estimate;
      return odds;
    }
    if (estimate > static_cast<double>(kMaxStates) ||
        base_count > static_cast<std::int64_t>(kMaxCells)) {
      throw TooLarge("exact odds: about " + detail::estimate_text(estimate) + " states (" +
                     std::to_string(base_count) + " base balances), more than the " +
                     std::to_string(kMaxStates) + " the engine sweeps");
    }
  }

  detail::FinalBalances finals(m.start, m.lattice, low, high);
  std::vector<double> bases(static_cast<std::size_t>(base_count), 0.0);
  Sweep sweep(m, moves, &finals, &bases, low, high);
  sweep.add(opening.sums, static_cast<double>(opening.largest) / 100);
  for (const auto& [balance, mass] : opening.finals) {
    sweep.add_final((balance - m.start) / m.lattice, mass);
  }
  for (const auto& [balance, mass] : opening.bases) {
    bases[static_cast<std::size_t>((balance - m.start) / m.lattice)] += mass;
  }
  // The injected states by base, each base's sorted by counter and then deficit (the map's
  // order is by base, counter and balance, so the deficits of one counter come out falling).
  std::map<std::int64_t, std::vector<Injected>> injected;
  for (const auto& [key, mass] : opening.injected) {
    const auto& [last, counter, balance] = key;
    injected[(last - m.start) / m.lattice].push_back(
        {static_cast<std::size_t>(counter), (last - balance) / m.lattice, mass});
  }
  for (auto& [base, list] : injected) {
    std::sort(list.begin(), list.end(), [](const Injected& a, const Injected& b) {
      return a.counter != b.counter ? a.counter < b.counter : a.deficit < b.deficit;
    });
  }

  if (cap && capped != nullptr) sweep.set_chance_only();
  const bool record = sweep.can_record(widest);
  if (record) sweep.build_profile();
  // The chance of the largest stake, followed beside the sweep where its counter is known
  // before: the deepest the widest excursion plays, a stake above every lower counter's and
  // above every round before the bases, and no state handed in at or past it.
  if (record && !cap && counted_top >= 2 && counted_top < m.steps.size()) {
    const Step& top = m.steps[counted_top];
    bool follows = top.playable && top.within_limit && opening.largest < top.stake;
    for (std::size_t c = 1; c < counted_top; ++c) follows = follows && m.steps[c].stake < top.stake;
    for (const auto& [key, mass] : opening.injected) {
      follows = follows && static_cast<std::size_t>(std::get<1>(key)) < counted_top;
    }
    if (follows) sweep.follow_stake(counted_top, bases);
  }
  const std::int64_t first_threshold = index_at_or_above(m, first.threshold);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const auto base = static_cast<std::int64_t>(i);
    if (const auto it = injected.find(base); it != injected.end()) {
      // What the injected states bring back to their base is more mass on it.
      bases[i] += sweep.injected_excursion(base, it->second).returned;
    }
    const double mass = bases[i];
    if (mass == 0) continue;
    if (!(base >= first_threshold && first.within_limit)) {
      sweep.note_end_state();
      sweep.end(base, mass);
      continue;
    }
    if (record) {
      sweep.recorded(base, mass);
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
  odds.p_largest_stake = sweep.followed_chance();
  if (capped != nullptr) *capped = sweep.capped();
  return odds;
}

}  // namespace

Odds exact(const LiveGame& game, std::size_t most_opening_states) {
  return solve(game, std::nullopt, nullptr, nullptr, most_opening_states);
}

double estimated_states(const LiveGame& game) {
  double estimate = 0;
  solve(game, std::nullopt, nullptr, &estimate);
  return estimate;
}

namespace detail {

double chance_of_stake(const LiveGame& game, double stake) {
  if (!(stake > 0)) return 0;
  double capped = 0;
  solve(game, hundredths(round2(stake)), &capped);
  return capped;
}

}  // namespace detail

}  // namespace halvorn::odds
