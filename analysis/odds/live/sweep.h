// The sweep of the live game's states once three groups are seen: base by base in increasing
// reference balance, and from each base its excursion, counter by counter (see model.h for the
// state). What it answers: the chances, expectations and final balances of the mass put on the
// bases, and of states handed in. The bodies of the kernel's templates are in sweep_kernel.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "analysis/odds/live/model.h"
#include "analysis/odds/live/state_list.h"
#include "analysis/odds/live/sums.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"

namespace halvorn::odds::engine {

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
  void build_profile();

  // The excursion from the base with index `base` and `mass` on it, played through the profile
  // as far as it reaches this base, then swept on with its scattered adds recorded, and
  // everything scaled at the end by the returns to the base: the base is entered mass / (1 - r)
  // times over, r = returned / mass. The escape is summed, not taken as 1 - r, so that r near 1
  // keeps its precision. Needs can_record().
  void recorded(std::int64_t base, double mass);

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
  Flow injected_excursion(std::int64_t base, const std::vector<Injected>& injected);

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
  void fill(Odds& odds);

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
    std::vector<double> won_from;  // by j: the escapes from j on
    std::vector<std::uint64_t> events_from;  // by j: the wins that land from j on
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
  void placing(std::int64_t base, double mass, const Prefix& p, const Move& capped);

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
  void cut_at(std::int64_t base, const Flow& flow, bool descending);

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
                   const Flow& tail);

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
           const std::vector<Injected>* injected);

  // Merges the injected states of `counter`, from `first` on, into current_, which is in sweep
  // order (decreasing deficit when `descending`); returns the first injected state left.
  std::size_t merge_injected(const std::vector<Injected>& injected, std::size_t first,
                             std::size_t counter, bool descending);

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
                                   double mass);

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
  // they are most of the states swept. They are tallied apart from the sweep's merge, in runs
  // of one outcome found by searches, each summed in a loop that does nothing else. Returns how
  // many there are.
  template <bool kCounts, bool kTallies, bool kRecord>
  [[gnu::noinline]] std::size_t stop_head(std::int64_t base, const Move& move, std::int64_t top,
                                          std::uint64_t span, Flow& flow);

  // How many of the `size` states at `from`, in sweep order (`descending`: by decreasing
  // deficit), come before the first one played, where a state is played when top - deficit,
  // unsigned, is below `span`. The played deficits are one interval, so two searches find it:
  // the states before it in sweep order, then, if none is played, all.
  static std::size_t head_size(const Entry* from, std::size_t size, bool descending,
                               std::int64_t top, std::uint64_t span) {
    auto plays = [&](const Entry& s) { return static_cast<std::uint64_t>(top - s.deficit) < span; };
    const Entry* const end = from + size;
    const Entry* const first =
        descending
            ? std::partition_point(from, end, [&](const Entry& s) { return s.deficit > top; })
            : std::partition_point(from, end, [&](const Entry& s) {
                return s.deficit <= top && static_cast<std::uint64_t>(top - s.deficit) >= span;
              });
    return first != end && plays(*first) ? static_cast<std::size_t>(first - from) : size;
  }

  // One counter: its states merged from the entries into it (current_, in order) and the wins
  // within it (chain_, which come out in order too). The lists, the sums and the final
  // balances are worked through local copies, which stay in registers: the stores of entries
  // might otherwise alias them.
  template <Pass kPass, Kind kKind, bool kRecord>
  [[gnu::noinline]] void sweep_counter(std::int64_t base, std::size_t counter, Flow& flow);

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
  Sums tail_;           // a recorded excursion's own sums, before they are scaled
  Sums* acc_ = &sums_;  // where sweep_counter sums
  std::uint64_t state_limit_ = kMaxStates;  // the most states acc_ may count
  std::vector<Prefix> prefix_;              // index = counter; prefix_[0] the base state alone
  std::vector<Escape> profile_events_;
  std::uint64_t profiled_cells_ = 0;
  std::size_t stride_ = 1;          // the steps' lattice in cells of the bases
  std::int64_t chain_deepest_ = 0;  // the profile: the deepest deficit played on the counter
  std::unique_ptr<Recorded[]> recorded_;
  std::size_t recorded_size_ = 0, recorded_room_ = 0;
  // The recorded adds onto the bases, apart, so that those before a counter are found alone.
  std::unique_ptr<Recorded[]> base_recorded_;
  std::size_t base_recorded_size_ = 0, base_recorded_room_ = 0;
  std::size_t top_counter_ = 0;         // the highest counter played with mass above 0
  std::size_t counted_top_ = 0;         // the highest counter at which a counting sweep played
  std::size_t followed_ = 0;            // the counter whose stake's chance is followed; 0 if none
  std::vector<double> followed_bases_;  // the followed game's mass by base
  double followed_chance_ = 0;
  bool followed_valid_ = true;
  Cut cut_;
  double largest_ = 0;  // the largest stake placed before the bases
  bool chance_only_ = false;
};

// The kernel's templates are made in sweep_kernel.cpp, in the forms the sources call.
extern template Sweep::Flow Sweep::run<Pass::kCount, false>(std::int64_t, std::size_t, bool,
                                                            const std::vector<Injected>*);
extern template Sweep::Flow Sweep::run<Pass::kTally, false>(std::int64_t, std::size_t, bool,
                                                            const std::vector<Injected>*);
extern template Sweep::Flow Sweep::run<Pass::kBoth, false>(std::int64_t, std::size_t, bool,
                                                           const std::vector<Injected>*);
extern template Sweep::Flow Sweep::run<Pass::kBoth, true>(std::int64_t, std::size_t, bool,
                                                          const std::vector<Injected>*);
extern template void Sweep::sweep_counter<Pass::kProfile, Kind::kLosing, false>(std::int64_t,
                                                                                std::size_t, Flow&);
extern template void Sweep::sweep_counter<Pass::kProfile, Kind::kLevel, false>(std::int64_t,
                                                                               std::size_t, Flow&);
extern template void Sweep::sweep_counter<Pass::kProfile, Kind::kGaining, false>(std::int64_t,
                                                                                 std::size_t,
                                                                                 Flow&);

}  // namespace halvorn::odds::engine
