// How long a run of the live game lasts: the chance that a run is over by spin n, by outcome,
// cumulative, from spin 0 until less than kStillPlaying of the runs is still playing.
//
// The exact engine sweeps states in an order that follows the balances, not the spins, so it
// cannot say when a run ends. This walks the same model forward a spin at a time instead: the
// chance of each state at the top of a round, every round's stop tests, opening scan, choice of
// groups, placement and spin as the model plays them (analysis/odds/live_model.h). While a run
// still depends on the groups it has read (before it has found three groups, or while the table
// holds a layout other than 18 equal amounts), its state holds the groups, the choice and the
// layout; from then on it plays like every such run, and its state is the balance, the last
// high, the counter and the amount on each number.
//
// Refused with std::invalid_argument as exact refuses the game, and with TooLarge when the walk
// would step more than kMostSpinSteps states in all. A pure function of its input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/odds.h"

namespace halvorn::odds {

// The share of runs still playing below which the walk stops.
inline constexpr double kStillPlaying = 1e-9;
// The most states the walk steps, over all its spins.
inline constexpr std::uint64_t kMostSpinSteps = 10'000'000;
// The figures' callers walk a game only when the states its exact solve swept, times its
// expected spins, are at most this: the walk steps each state about once for every spin it may
// be played at, and its cost grows about so.
inline constexpr double kMostDurationWork = 2e6;

struct SpinPoint {
  std::uint64_t spin = 0;
  // The chance that a run has ended by this spin with each outcome, and with the progression's
  // overflow error.
  double p_won = 0, p_lost = 0, p_table_limit = 0, p_tied = 0, p_overflow = 0;
};

// One point a spin, from spin 0 (the runs that stop before their first round) to the first spin
// after which less than kStillPlaying is still playing.
std::vector<SpinPoint> by_spin(const LiveGame& game);

// by_spin for the figures (`odds --live`, the odds page), whose exact odds are `odds`: none, and
// why in `why`, for a game beyond kMostDurationWork or a walk past its bound.
std::optional<std::vector<SpinPoint>> by_spin_within_bounds(const LiveGame& game, const Odds& odds,
                                                            std::string& why);

}  // namespace halvorn::odds
