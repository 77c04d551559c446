// The progression map: progression name (the user's choice) to progression rule, and the
// module's table of the user's choices as the host's form saves them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "strategy/choices.h"
#include "strategy/rules.h"

namespace halvorn {

// One entry of the map: the name, exact text, and what it stands for.
struct ProgressionEntry {
  std::string_view name;
  Progression progression;
  ProgressionRule rule;
};
// The map's entries, in the order the map is built ("Fibonacci", "Martingale",
// "Martingale Plus").
std::span<const ProgressionEntry> progression_table() noexcept;

// The rule for `name` (one of the table's names, exact text), or nullptr when the map holds no
// such name.
ProgressionRule function_map(std::string_view name) noexcept;
// The progression `name` stands for, by the same exact lookup; none for any other text.
std::optional<Progression> progression_named(std::string_view name) noexcept;
// The rule and the name of a progression.
ProgressionRule rule_of(Progression progression) noexcept;
std::string_view name_of(Progression progression) noexcept;

// The betting rule the text `option` selects: "Go against", exact text, bets the groups not
// seen; any other text bets the groups seen.
Rule rule_named(std::string_view option) noexcept;

}  // namespace halvorn
