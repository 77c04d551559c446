// The sweep's kernel: a counter's states merged and played (sweep_counter), the stops at its
// head tallied apart (stop_head), and the counters of an excursion in turn (run). Templates
// made here, once, in the forms the other sources call (listed at the end and in sweep.h).
#include "analysis/odds/live/sweep.h"

namespace halvorn::odds::engine {

template <Pass kPass, bool kRecord>
auto Sweep::run(std::int64_t base, std::size_t first, bool descending,
                const std::vector<Injected>* injected) -> Flow {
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

template <bool kRecord>
inline void Sweep::note(Recorded*& record, std::size_t& size, double* target, double mass) {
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

template <bool kCounts, bool kTallies, bool kRecord>
auto Sweep::stop_head(std::int64_t base, const Move& move, std::int64_t top, std::uint64_t span,
                      Flow& flow) -> std::size_t {
  const Entry* const from = current_.data();
  const std::size_t size = current_.size();
  const std::size_t head = head_size(from, size, move.descending, top, span);
  if (head == 0) return 0;
  Sums& acc = *acc_;
  if constexpr (kCounts) acc.end_states += head;
  if constexpr (!kTallies) {
    flow.escaped += mass_of(from, head);
  } else {
    const StopSlots slots = stop_slots(move);
    const bool split = slots.split();
    const std::int64_t goal = goal_;
    const std::int64_t threshold = move.threshold;
    const std::int64_t lost_below = std::min(goal, threshold);
    StopSums sums = slots.read(acc);
    const FinalCells finals = final_cells();
    const std::int64_t origin = base - finals.low;  // the cell of deficit d: origin - d
    double escaped = 0;
    // The balance indices base - d of the stops are in order (rising on a counter swept by
    // decreasing deficit, else falling), so they come in runs of one outcome, won or lost: each
    // run is found by a search and taken in a loop that only adds (or records) and sums. The
    // rare stops between runs, at the start balance or at or above the threshold, and every
    // stop where the final balances are not held by index, are taken one by one.
    for (std::size_t e = 0; e < head;) {
      const std::int64_t k = base - from[e].deficit;
      const bool won = k >= goal;
      const bool lost = !won && k < lost_below && k != 0;
      if (!(won || lost) || finals.size == 0) {
        const double mass = from[e++].mass;
        Recorded* record = recorded_.get();
        std::size_t record_size = recorded_size_;
        final_at<kRecord>(finals, record, record_size, k, mass);
        recorded_size_ = record_size;
        add_stop(sums, k, mass, goal, threshold, split);
        escaped += mass;
        continue;
      }
      // A run of lost stops keeps the sign of its first balance index: the start balance, 0,
      // is not lost.
      const bool positive = k > 0;
      const Entry* const end = std::partition_point(from + e, from + head, [&](const Entry& s) {
        const std::int64_t i = base - s.deficit;
        return won ? i >= goal : i < lost_below && (positive ? i > 0 : i < 0);
      });
      const auto count = static_cast<std::size_t>(end - (from + e));
      const auto first = static_cast<std::uint64_t>(origin - from[e].deficit);
      const auto last = static_cast<std::uint64_t>(origin - from[e + count - 1].deficit);
      if (std::max(first, last) >= finals.size) throw_off_lattice();
      double* const cells = finals.data;
      double a = 0, b = 0;
      std::size_t i = e;
      if constexpr (kRecord) {
        while (recorded_room_ - recorded_size_ < count) grow_record();
        Recorded* const record = recorded_.get() + recorded_size_;
        for (; i + 2 <= e + count; i += 2) {
          const Entry one = from[i], two = from[i + 1];
          record[i - e] = {cells + (origin - one.deficit), one.mass};
          record[i - e + 1] = {cells + (origin - two.deficit), two.mass};
          a += one.mass;
          b += two.mass;
        }
        if (i < e + count) {
          record[i - e] = {cells + (origin - from[i].deficit), from[i].mass};
          a += from[i].mass;
        }
        recorded_size_ += count;
      } else {
        for (; i + 2 <= e + count; i += 2) {
          const Entry one = from[i], two = from[i + 1];
          cells[origin - one.deficit] += one.mass;
          cells[origin - two.deficit] += two.mass;
          a += one.mass;
          b += two.mass;
        }
        if (i < e + count) {
          cells[origin - from[i].deficit] += from[i].mass;
          a += from[i].mass;
        }
      }
      (won ? sums.won : sums.lost) += a + b;
      escaped += a + b;
      e += count;
    }
    slots.write(acc, sums);
    flow.escaped += escaped;
  }
  return head;
}

template <Pass kPass, Kind kKind, bool kRecord>
void Sweep::sweep_counter(std::int64_t base, std::size_t counter, Flow& flow) {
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
  const std::int64_t top =
      kProfile ? std::numeric_limits<std::int64_t>::max() / 2 : base - move.threshold;
  const auto span = kProfile
                        ? std::numeric_limits<std::uint64_t>::max()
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
  auto append = [&](auto fast, StateList& list, Entry*& data, std::size_t& size, std::size_t& room,
                    const Entry& entry) __attribute__((always_inline)) {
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
      steps = std::min(
          {steps, (recorded_room_ - record_size) / 2, base_recorded_room_ - base_record_size});
    }
    if constexpr (kCounts) {
      if (state_limit - states < steps) steps = static_cast<std::size_t>(state_limit - states);
    }
    return steps;
  };

  std::size_t q = 0;
  // One state, the next in sweep order; false when there are none left.
  auto step = [&](auto fast) __attribute__((always_inline))->bool {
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

// The forms called from sweep.cpp and, through `excursion`, from solve.cpp.
template Sweep::Flow Sweep::run<Pass::kCount, false>(std::int64_t, std::size_t, bool,
                                                     const std::vector<Injected>*);
template Sweep::Flow Sweep::run<Pass::kTally, false>(std::int64_t, std::size_t, bool,
                                                     const std::vector<Injected>*);
template Sweep::Flow Sweep::run<Pass::kBoth, false>(std::int64_t, std::size_t, bool,
                                                    const std::vector<Injected>*);
template Sweep::Flow Sweep::run<Pass::kBoth, true>(std::int64_t, std::size_t, bool,
                                                   const std::vector<Injected>*);
template void Sweep::sweep_counter<Pass::kProfile, Kind::kLosing, false>(std::int64_t, std::size_t,
                                                                         Flow&);
template void Sweep::sweep_counter<Pass::kProfile, Kind::kLevel, false>(std::int64_t, std::size_t,
                                                                        Flow&);
template void Sweep::sweep_counter<Pass::kProfile, Kind::kGaining, false>(std::int64_t, std::size_t,
                                                                          Flow&);

}  // namespace halvorn::odds::engine
