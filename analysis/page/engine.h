// What the odds page asks of the exact odds engine, and the answer, as JSON texts: the checks of
// the fields the player typed, then the odds of the chosen settings with their figures and
// series, the host's own figure, the comparison, and the grid of chances. The WebAssembly entry
// point (engine_wasm.cpp) passes the page's texts to `answer` unchanged; the tests call it
// natively.
//
// The request is an object of the page's field texts: "balance", "goal", "max-loss",
// "base-unit", "progression", "rule", "table-limit", "base-units", "series",
// "seconds-per-round", "minutes-to-play" (60 when empty or missing), and for the part "target"
// "target-chance" (in percent; 90 when empty or missing). `part` picks what is computed: "odds"
// (with the host's figure, the losing-streak ladder, the percentiles and risk of the final balance,
// the bars of the final-balance chart as "bins", and "no_round": why no round is played, or null),
// "series" (the series of runs as "series" and the risk of its total as "series_risk", the two keys
// `rotamor-sim odds --live
// --series N --json` adds to the odds, and "no_round", true where no round is played; left
// out, with "left_out", when the runs in a series are not good), "compare" (the player's own row
// added and marked, rows beyond a state budget left out), "heatmap" (the grid of P(Won) over the
// goal and the candidate base units; with the request's "rows", "J/N", only the rows, in the order
// of the candidates, whose index leaves J over N, so that the page can compute the grid side by
// side), "progressions" (P(Won) over the goal for each progression at
// the player's base unit, an array; with the request's "curves", a comma-separated list of
// progressions, for those alone, so that the page can compute the curves side by side) or
// "target" (what the target chance
// needs, row by row, within a budget of states a row; left out, with "left_out", when the target
// chance or the candidates are not good). The answer always has "field_errors"
// (field id to reason, empty when every field is good) and "error" (null, or why nothing was
// computed). Unless a field of the game itself is not good, it has "input" (the numbers read)
// and the part asked for, under its name; an error in the candidates leaves out "compare",
// "heatmap" and "target" (with "left_out" saying why), one in the series leaves out the series, one
// in the seconds a round makes "seconds_per_round" null, one in the minutes to play
// "minutes_to_play". The odds carry `by_spin` (how long a run lasts) as `rotamor-sim odds --live
// --json` gives it.
//
// "compare" and "target" call `progress`, when given, after each row with the rows done and the
// rows in all, so that the page can show how far a long part has got.
//
// Never throws: every failure, a refusal of the engine included, becomes the answer's "error".
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace halvorn::page {

using Progress = std::function<void(std::size_t done, std::size_t total)>;

std::string answer(const std::string& request, const std::string& part,
                   const Progress& progress = {});

}  // namespace halvorn::page
