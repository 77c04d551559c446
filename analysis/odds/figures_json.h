// The exact odds and their figures as JSON: the objects `rotamor-sim odds --json` and
// `rotamor-sim compare --json` print and the odds page shows, written in one place so that
// both give the same keys and the same numbers.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "analysis/odds/binning.h"
#include "analysis/odds/figures.h"
#include "analysis/odds/odds.h"

namespace halvorn::odds {

// The odds of the simulator's game (`figures` null) or of the live game with its figures, and
// the series when `series` is given.
nlohmann::json odds_json(const Odds& odds, const Figures* figures,
                         const std::vector<SeriesPoint>* series);

// `rows` (progression, base_unit, and the odds and figures or the error), best_by_p_won and
// best_by_expected_result, own, best_by_p_won_within_own_loss and best_by_loss_within_own_p_won
// (the row's index, progression and base unit, or null); a row left out by the state budget
// has "over_budget": true beside its error.
nlohmann::json compare_json(const Comparison& comparison);

// The bars of a final-balance chart: binned, width, start, and bars of from, to, side (-1, 0,
// 1: below, at, above the start), label (the balances in words) and p.
nlohmann::json bins_json(const Binning& bins, const std::vector<Bar>& bars);

}  // namespace halvorn::odds
