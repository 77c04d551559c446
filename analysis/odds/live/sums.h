// What a sweep sums as it goes: the chance of each way a run ends and the expectations, and what
// a pass over the states does besides moving them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analysis/odds/odds.h"

namespace halvorn::odds::engine {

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

}  // namespace halvorn::odds::engine
