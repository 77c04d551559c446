/*
 * Turns the planning figures of a live game into JSON. The add_ functions write their keys into an
 * object the caller owns, and the others return a new value. add_planning_json computes the
 * ladder, the risk and the course by spin from one game and its solved odds, while target_json
 * stands apart and formats a finished table. Most missing figures are written as null, but an
 * absent series or a failed target row leaves its keys out altogether.
 */
#include "analysis/odds/planning_json.h"

#include <string>

#include "analysis/odds/duration.h"
#include "analysis/odds/game_inputs.h"
#include "strategy/money.h"

namespace halvorn::odds {
namespace {

using nlohmann::json;

// Only an empty optional becomes null; a stored 0 is written as 0.
json optional_number(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}

// The two name parts keep two answers apart in one row: "largest_goal" with "one_cent_more_goal"
// gives the keys "p_won_at_largest_goal" and "p_won_one_cent_more_goal".
void add_answer(json& out, const TargetAnswer& a, const std::string& name,
                const std::string& further) {
  // The figures at the answer are plain numbers that cannot show they are unset, so this flag
  // decides between them and null.
  const bool found = a.value.has_value();
  out[name] = optional_number(a.value);
  out["p_won_at_" + name] = found ? json(a.p_won) : json(nullptr);
  out["expected_result_at_" + name] = found ? json(a.expected_result) : json(nullptr);
  out["max_stake_at_" + name] = found ? json(a.max_stake) : json(nullptr);
  out["p_won_" + further] = found ? optional_number(a.p_won_one_cent_further) : json(nullptr);
  out[name + "_note"] = a.note.empty() ? json(nullptr) : json(a.note);
  out[name + "_beyond_budget"] = a.beyond_budget;
  out[name + "_known_good"] = optional_number(a.known_good);
  out[name + "_known_bad"] = optional_number(a.known_bad);
  out[name + "_best_p_won"] = optional_number(a.best_p_won);
  out[name + "_best_at"] = optional_number(a.best_at);
  // Depends on best_at and not on the answer, so it can hold a number while the answer itself is
  // null.
  out[name + "_best_at_p_won"] = a.best_at ? json(a.best_at_p_won) : json(nullptr);
  out[name + "_best_at_beyond_budget"] = a.best_at_beyond_budget;
  out[name + "_no_round"] = a.no_round;
}

}  // namespace

json ladder_json(const Ladder& ladder) {
  // Starting from an array makes a ladder without rows come out as [] and not as null.
  json rows = json::array();
  for (const LadderRow& row : ladder.rows) {
    rows.push_back({{"k", row.k},
                    {"stake", row.stake},
                    {"total_lost", row.total_lost},
                    {"balance", row.balance},
                    {"p_placed", row.p_placed}});
  }
  return rows;
}

json ladder_stop_json(const LadderStop& stop) {
  return {{"k", stop.k},
          {"stake", optional_number(stop.stake)},
          {"balance", stop.balance},
          {"outcome", stop.outcome},
          {"loss_line", stop.loss_line},
          {"table_limit", stop.table_limit},
          {"why", stop.why}};
}

void add_risk_json(json& out, const Risk& risk, double balance, const std::string& what) {
  json percentiles = json::object();
  // Levels and percentiles are matched by index, so both must keep the same order.
  for (std::size_t i = 0; i < kPercentileLevels.size(); ++i) {
    percentiles[std::to_string(kPercentileLevels[i])] = risk.percentiles[i];
  }
  out["percentiles"] = std::move(percentiles);
  out["var95"] = risk.var95;
  out["cvar95"] = risk.cvar95;
  out["p_below"] = risk.p_below;
  out["mean_below"] = risk.mean_below;
  const auto note = tail_note(risk, balance, what);
  out["tail_note"] = note ? json(*note) : json(nullptr);
}

// Exactly one of "by_spin" and "by_spin_note" is null: the rows when there is a note, the note
// when there are rows.
void add_by_spin_json(json& out, const LiveGame& game, const Odds& odds) {
  std::string why;
  const auto points = by_spin_within_bounds(game, odds, why);
  out["by_spin_note"] = points ? json(nullptr) : json(why);
  if (!points) {
    out["by_spin"] = nullptr;
    return;
  }
  json rows = json::array();
  for (const SpinPoint& p : *points) {
    rows.push_back({{"spin", p.spin},
                    {"p_won", p.p_won},
                    {"p_lost", p.p_lost},
                    {"p_table_limit", p.p_table_limit},
                    {"p_tied", p.p_tied},
                    {"p_overflow", p.p_overflow}});
  }
  out["by_spin"] = std::move(rows);
}

// A null series_total means no series was run; series_runs is then ignored.
void add_planning_json(json& out, const LiveGame& game, const Odds& odds, const Figures& figures,
                       const std::vector<std::pair<double, double>>* series_total,
                       int series_runs) {
  const Ladder l = ladder(game, &figures);
  out["ladder"] = ladder_json(l);
  out["ladder_stop"] = ladder_stop_json(l.stop);
  const double start = round2(game.initial_balance);
  add_risk_json(out, risk(odds.distribution, start), start, "runs");
  add_by_spin_json(out, game, odds);
  if (series_total) {
    // The series needs an object of its own, since add_risk_json writes the same keys again and
    // would overwrite the figures of the single runs.
    json s = {{"n", series_runs}};
    add_risk_json(s, risk(*series_total, start), start, "series");
    out["series_risk"] = std::move(s);
  }
}

json target_json(const TargetTable& table, std::uint64_t state_budget) {
  json rows = json::array();
  for (const TargetRow& row : table.rows) {
    json out = {{"progression", inputs::text(row.progression)}, {"base_unit", row.base_unit}};
    // A row with an error carries just its progression, base unit and message, so readers must
    // look for "error" before using the answer keys.
    if (!row.error.empty()) {
      out["error"] = row.error;
    } else {
      add_answer(out, row.largest_goal, "largest_goal", "one_cent_more_goal");
      add_answer(out, row.smallest_max_loss, "smallest_max_loss", "one_cent_less_max_loss");
      out["smallest_max_loss_balance_needed"] =
          optional_number(row.smallest_max_loss.balance_needed);
      out["states"] = row.states;
      out["solves"] = row.solves;
    }
    rows.push_back(std::move(out));
  }
  return {{"chance", table.chance}, {"state_budget", state_budget}, {"rows", std::move(rows)}};
}

}  // namespace halvorn::odds
