// What a live round puts on the stand-in table, group by group: the groups a rebuild bets on,
// the layout a placement leaves (fresh, repeat and double, repeat and double with the top-up),
// and the table stake it takes. The exact engine and its Monte Carlo model both build their
// rounds from these, so that they book what the table holds.
//
// Every number of a group receives the same chips in every placement (choices are whole
// groups, a double doubles everything, a top-up goes on every chosen number), so a layout is
// held as one amount per number for each of the six groups, in whole cents. The amounts come to
// the cent as the live run's booking (strategy/live/booking.h) rounds them.
#pragma once

#include <array>
#include <cstdint>

#include "strategy/choices.h"
#include "strategy/live/groups.h"

namespace halvorn::odds::table {

inline constexpr int kGroups = 6;
// A set of groups: bit g for the group at position g of the runner's group table.
using Mask = std::uint8_t;
inline constexpr Mask kAllGroups = (1u << kGroups) - 1;

// Cents per number, by group position.
using Layout = std::array<std::int64_t, kGroups>;

// The position of the group of a pocket number in the runner's group table; -1 for 0 (and for
// anything that is no pocket number), which is in no group.
inline int group_of(int number) { return live::group_of(number); }

inline int count(Mask groups) {
  int n = 0;
  for (; groups != 0; groups &= static_cast<Mask>(groups - 1)) ++n;
  return n;
}

// The groups a rebuild bets on when the readings held fewer than three groups (`seen`), the
// opening scan having read all 13 results, so that the fill-up applies: "Go against" bets every
// group not seen (the fill-up's groups stay among them); any other rule bets the groups seen
// and, with one seen, the first and the last group not seen in table order, with two, the
// first not seen; with none seen, nothing.
inline Mask rebuilt_choice(Mask seen, bool go_against) {
  if (go_against) return static_cast<Mask>(kAllGroups & ~seen);
  const int found = count(seen);
  if (found == 0 || found >= 3) return seen;
  Mask first = 0, last = 0;
  for (int g = 0; g < kGroups; ++g) {
    const Mask bit = static_cast<Mask>(1u << g);
    if (seen & bit) continue;
    if (first == 0) first = bit;
    last = bit;
  }
  return static_cast<Mask>(seen | first | (found == 1 ? last : 0));
}

// The groups bet once three different groups have been found (`found`, exactly three).
inline Mask fixed_choice(Mask found, bool go_against) {
  return go_against ? static_cast<Mask>(kAllGroups & ~found) : found;
}

enum class Way { kFresh, kRepeatDouble, kRepeatDoubleTopUp, kNone };

// How a round places, from the progression and its step.
inline Way way_of(Progression progression, long long counter) {
  if (progression == Progression::kFibonacci || counter == 1) return Way::kFresh;
  if (progression == Progression::kMartingale) return Way::kRepeatDouble;
  if (progression == Progression::kMartingalePlus) return Way::kRepeatDoubleTopUp;
  return Way::kNone;
}

// The layout on the table after a round's placement: `per_number` on each chosen group for a
// fresh placement; twice the last spun layout for a repeat and double, plus `top_up` on each
// chosen group with the top-up.
inline Layout place(Way way, Mask choice, std::int64_t per_number, std::int64_t top_up_cents,
                    const Layout& last) {
  Layout layout{};
  for (int g = 0; g < kGroups; ++g) {
    const bool chosen = (choice >> g) & 1u;
    switch (way) {
      case Way::kFresh: layout[g] = chosen ? per_number : 0; break;
      case Way::kRepeatDouble: layout[g] = 2 * last[g]; break;
      case Way::kRepeatDoubleTopUp: layout[g] = 2 * last[g] + (chosen ? top_up_cents : 0); break;
      case Way::kNone: break;
    }
  }
  return layout;
}

// The table stake of a layout: everything lying on the 36 numbers.
inline std::int64_t stake(const Layout& layout) {
  std::int64_t total = 0;
  for (const std::int64_t amount : layout) total += 6 * amount;
  return total;
}

}  // namespace halvorn::odds::table
