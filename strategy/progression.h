// The progression map: progression name (the user's choice) to progression rule.
#pragma once

#include <string_view>

#include "strategy/rules.h"

namespace halvorn {

// The rule for `name` ("Fibonacci", "Martingale" or "Martingale Plus", exact text), or
// nullptr when the map holds no such name.
ProgressionRule function_map(std::string_view name) noexcept;

}  // namespace halvorn
