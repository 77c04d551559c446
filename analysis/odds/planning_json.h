// The figures a player plans with, as JSON: the losing-streak ladder, the percentiles and risk
// of the final balance, and what a target chance needs. `rotamor-sim odds --live --json`,
// `rotamor-sim target --json` and the odds page all write them through here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/ladder.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/risk.h"
#include "analysis/odds/target.h"

namespace halvorn::odds {

// [{k, stake, total_lost, balance, p_placed}]
nlohmann::json ladder_json(const Ladder& ladder);
// {k, stake (null past the last multiplier), balance, outcome, loss_line, table_limit, why}
nlohmann::json ladder_stop_json(const LadderStop& stop);
// Adds `percentiles` {"1", "5", "25", "50", "75", "95"}, `var95`, `cvar95`, `p_below`,
// `mean_below` and `tail_note` (the line of tail_note for a player who started with `balance`,
// naming the runs `what`; null where there is none) to `out`.
void add_risk_json(nlohmann::json& out, const Risk& risk, double balance,
                   const std::string& what = "runs");

// Adds `by_spin`, how long a run of `game` lasts ([{spin, p_won, p_lost, p_table_limit, p_tied,
// p_overflow}], cumulative, from duration.h), and `by_spin_note`: null, or why by_spin is null
// (a game beyond kMostDurationWork, or a walk beyond its bound).
void add_by_spin_json(nlohmann::json& out, const LiveGame& game, const Odds& odds);

// Adds to an object of odds_json the ladder of `game` (`ladder`, `ladder_stop`), the risk of
// one run's final balance (the keys of add_risk_json) and, when `series_total` is given (the
// balance plus the total of `series_runs` runs, from `series`), `series_risk` {n and the same
// keys} of that amount, its tail note naming series; and the keys of add_by_spin_json.
void add_planning_json(nlohmann::json& out, const LiveGame& game, const Odds& odds,
                       const Figures& figures,
                       const std::vector<std::pair<double, double>>* series_total = nullptr,
                       int series_runs = 0);

// {chance, state_budget, rows}; each row {progression, base_unit} and `error`, or the two
// answers: largest_goal, p_won_at_largest_goal, expected_result_at_largest_goal,
// max_stake_at_largest_goal, p_won_one_cent_more_goal, largest_goal_note,
// largest_goal_beyond_budget, largest_goal_known_good, largest_goal_known_bad,
// largest_goal_best_p_won, largest_goal_best_at, largest_goal_best_at_p_won,
// largest_goal_best_at_beyond_budget, largest_goal_no_round, and the same for smallest_max_loss
// (p_won_one_cent_less_max_loss) with smallest_max_loss_balance_needed; then states and solves.
// An answer that was not found has null amounts and chances and says why in its note; the best
// chance and where it is reached are null unless no amount reaches the target.
nlohmann::json target_json(const TargetTable& table, std::uint64_t state_budget);

}  // namespace halvorn::odds
