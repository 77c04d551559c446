// The runner's six groups of six pocket numbers, and the group of a number.
#pragma once

#include <array>
#include <cstddef>

#include "strategy/live/table_layout.h"

namespace halvorn::live {

using Group = std::array<int, 6>;

// The runner's six groups, in their significant order: it decides which groups the fill-up
// adds and the order of the numbers bet on. Each number 1..36 is in exactly one group; 0 is in
// none. Not the simulator's table, which has other members.
inline constexpr std::array<Group, 6> kGroupTable = {{
    {5, 7, 14, 25, 32, 36},
    {11, 15, 17, 24, 28, 31},
    {9, 12, 16, 19, 30, 34},
    {4, 6, 8, 22, 33, 35},
    {1, 3, 18, 21, 23, 27},
    {2, 10, 13, 20, 26, 29},
}};

// The position in kGroupTable of the group holding each pocket number; -1 for 0.
inline constexpr std::array<int, TableLayout::kPockets> kGroupOf = [] {
  std::array<int, TableLayout::kPockets> group{};
  group.fill(-1);
  for (std::size_t g = 0; g < kGroupTable.size(); ++g) {
    for (const int n : kGroupTable[g]) group[static_cast<std::size_t>(n)] = static_cast<int>(g);
  }
  return group;
}();

// The group of `number`; -1 for 0 and for a value that is no pocket number, which are in no
// group.
constexpr int group_of(int number) {
  return number >= 0 && number < TableLayout::kPockets ? kGroupOf[static_cast<std::size_t>(number)]
                                                       : -1;
}

}  // namespace halvorn::live
