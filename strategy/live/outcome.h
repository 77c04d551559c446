// The four outcomes of a live run, and their texts.
//
// The live run ends in exactly one of them (once its stop tests have failed); the host stores
// and e-mails the text. The exact odds give a probability for each, held in an array indexed
// by the outcome, and a study counts them the same way. The order is the order in which they
// are shown.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace halvorn::live {

enum class Outcome { kWon, kLost, kTableLimit, kTied };

inline constexpr std::size_t kOutcomes = 4;
inline constexpr std::array<Outcome, kOutcomes> kAllOutcomes = {
    Outcome::kWon, Outcome::kLost, Outcome::kTableLimit, Outcome::kTied};
inline constexpr std::array<const char*, kOutcomes> kOutcomeTexts = {"Won", "Lost", "Table Limit",
                                                                     "Tied"};

// The index of `outcome` in arrays indexed by outcomes.
constexpr std::size_t index_of(Outcome outcome) { return static_cast<std::size_t>(outcome); }

// The text the host stores and shows: "Won", "Lost", "Table Limit" or "Tied".
constexpr const char* outcome_text(Outcome outcome) { return kOutcomeTexts[index_of(outcome)]; }

// The outcome whose text is exactly `text`; none for any other text.
constexpr std::optional<Outcome> outcome_named(std::string_view text) {
  for (const Outcome o : kAllOutcomes) {
    if (text == outcome_text(o)) return o;
  }
  return std::nullopt;
}

}  // namespace halvorn::live
