// A live game as the engine sweeps it: its amounts in whole hundredths, and the steps of the
// progression once three groups are seen (what a round at each counter stakes and a win credits,
// the least balance that may pay it, and whether it is played at all), then the same steps on the
// lattice of balances that every run stays on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"
#include "strategy/live/booking.h"
#include "strategy/progression.h"

namespace halvorn::odds::engine {

namespace booking = live::booking;

inline constexpr double kLiveLoss = 19.0 / 37.0;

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
  Progression progression = Progression::kMartingale;
  ProgressionRule progression_rule = nullptr;
  double base_unit = 0;
  bool go_against = true;
  std::int64_t top_up = 0;          // the Martingale Plus top-up per chosen number, in hundredths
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
std::optional<double> bet_amount_at(const Model& m, long long counter);

Model make_model(const LiveGame& game, std::optional<std::int64_t> cap);

// A step as the sweep sees it, with every amount in lattice units (balance = start + k *
// lattice), so that no state needs a division.
struct Move {
  std::int64_t threshold = 0;  // least balance index that may pay the stake
  std::int64_t stake = 0;      // the debit; 0 on a step nobody plays
  std::int64_t gain = 0;       // credit - stake: what a win lowers the deficit by
  bool playable = false;
  bool descending = true;  // credit >= stake: the counter is swept in decreasing deficit
  bool limited = false;    // the stake is over the table limit: a stop that is not won or
                           // lost ends at the table limit
  bool capped = false;     // a stop that would have played this step ends capped
  double bet = 0, per_number = 0;
};

// The least index k with start + k * lattice >= balance.
inline std::int64_t index_at_or_above(const Model& m, std::int64_t balance) {
  return -detail::floor_div(m.start - balance, m.lattice);
}

std::vector<Move> lattice_moves(const Model& m);
}  // namespace halvorn::odds::engine
