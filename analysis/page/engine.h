// What the odds page asks of the exact odds engine, and the answer, as JSON texts. The
// WebAssembly entry point (engine_wasm.cpp) passes the page's texts to `answer` unchanged; the
// tests call it natively. `answer` never throws: every failure becomes the answer's "error".
//
// The page and its workers (worker.js) exchange these messages:
//
//   message                              from    what it is
//   -----------------------------------  ------  ---------------------------------------------
//   {id, request, parts}                 page    the request below, and the parts to compute,
//                                                one after the other; `id` names the input
//   {id, part, progress: {done, total}}  worker  a row of "compare" or "target" is done
//   {id, part, answer}                   worker  answer(request, part), as soon as it is ready
//   {id, check}                          page    a player's record (analysis/check/check.h)
//   {id, check}                          worker  the check of that record
//   the worker's error event             worker  the engine itself stopped (a trap): the page
//                                                ends the worker, and the computation if the
//                                                worker was on the current one
//
// The request is an object of the page's field texts by field id: "balance", "goal",
// "max-loss", "base-unit", "progression", "rule", "table-limit", "base-units", "series",
// "seconds-per-round", "minutes-to-play" (60 when empty or missing) and "target-chance" (in
// percent, 90 when empty or missing), and the keys of a share of a split part (below).
//
// Every answer has "field_errors" (field id to reason, {} when every field is good) and "error"
// (null, or why nothing was computed). Unless a field of the game itself is not good, it also
// has "input" (the numbers read) and what its part computes:
//
//   part          its own request keys       the answer's keys          left out, with
//                                                                       "left_out" saying why
//   ------------  -------------------------  -------------------------  ---------------------
//   odds          -                          "odds" (as `rotamor-sim    never
//                                            odds --live --json` gives
//                                            it, with by_spin, the
//                                            ladder, the percentiles
//                                            and the risk), "bins" (the
//                                            final-balance chart's
//                                            bars), "no_round" (why no
//                                            round is played, or null),
//                                            "host" (the bot's own
//                                            percentage: p_won, runs,
//                                            low, high)
//   series        -                          "series", "series_risk"    the runs in a series
//                                            (as --series N adds them   are not good
//                                            to the odds), "no_round"
//                                            (true where no round is
//                                            played)
//   compare       -                          "compare": the rows, the   the candidate base
//                                            player's own added and     units are not good
//                                            marked, rows beyond a
//                                            state budget left out
//   heatmap       "rows": "J/N", only the    "heatmap": the grid of     the candidate base
//                 rows (in the candidates'   P(Won) over the goal and   units are not good
//                 order) whose index leaves  the candidate base units
//                 J over N; all when empty
//   progressions  "curves": the              "progressions": P(Won)     never
//                 progressions, comma-       over the goal for each
//                 separated; all, in the     progression at the
//                 menu's order, when empty   player's base unit
//   target        "target-chance"            "target": what the target  the target chance or
//                                            chance needs, row by row,  the candidate base
//                                            within a budget of states  units are not good
//                                            a row
//
// The errors, and what each leaves of the answer:
//
//   fault                                           answer
//   ----------------------------------------------  ------------------------------------------
//   a field of the game not good (the balance, the  "field_errors" names it; no "input",
//   goal, the loss limit, the base unit, the        nothing computed
//   progression, the rule, the table limit)
//   the candidate base units not good               "field_errors" names them; "compare",
//                                                   "heatmap" and "target" left out
//   the runs in a series not good                   "field_errors" names them; "input" has
//                                                   "series" 0, "series" left out
//   the seconds a round or the minutes to play not  "field_errors" names it; "input" has it
//   good                                            null
//   the target chance not good                      "field_errors" names it in the answer of
//                                                   "target" alone, which is left out
//   a request that is not JSON, "rows" or "curves"  "error" says what, nothing else computed
//   not good, an unknown part, the engine's
//   refusal of the setting (too many states), no
//   memory
//
// The part "choices" reads no field and computes nothing: its answer has "choices", the values
// the engine takes for the menus of the rule and the progression and the labels shown for them,
// by field id, each in its menu's order ({"rule": [{"value", "label"}, ...], "progression":
// [...]}). The page's build asks it, so that the page's menus are the engine's.
//
// "compare" and "target" call `progress`, when given, after each row with the rows done and the
// rows in all, so that the page can show how far a long part has got.
//
// The solves go through the memo `solves` when given (analysis/odds/solves.h), one of the call's
// own otherwise: a caller that keeps one between calls has the games it already solved answered
// from it, with the same answer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace halvorn::odds {
class Solves;
}

namespace halvorn::page {

using Progress = std::function<void(std::size_t done, std::size_t total)>;

std::string answer(const std::string& request, const std::string& part,
                   const Progress& progress = {}, odds::Solves* solves = nullptr);

}  // namespace halvorn::page
