// The user's two choices, as the strategy's rules tell them apart: the betting rule and the
// progression of the stake. The module takes them from the host as texts and looks them up in
// its own table (strategy/progression.h); the analysis reads them once, where its inputs come
// in (analysis/odds/game_inputs.h), and carries these values from there on.
#pragma once

namespace halvorn {

// The betting rule: bet on the groups not seen in the recent results ("Go against"), or on the
// groups seen (any other text; the menus offer "FTW").
enum class Rule { kGoAgainst, kFollowWinner };

// The progression of the stake after a loss, in the order the player's menu shows them.
enum class Progression { kMartingale, kMartingalePlus, kFibonacci };
inline constexpr Progression kEveryProgression[] = {
    Progression::kMartingale, Progression::kMartingalePlus, Progression::kFibonacci};

// A choice is written to JSON as its text (analysis/odds/game_inputs.h), never as the number of
// its enumerator: JSON libraries that find no conversion of their own would write that number.
template <class Json>
void to_json(Json&, Rule) = delete;
template <class Json>
void to_json(Json&, Progression) = delete;

}  // namespace halvorn
