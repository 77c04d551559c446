/*
 * Turns computed odds, the comparison of progressions and the bars of a histogram into JSON
 * values, calculating nothing itself. A single game and a comparison row share one helper for
 * their figures, so both carry the same flat keys beside the odds. Absence is expressed in two
 * ways: optional sections and flags are left out, while a choice that does not exist is written as
 * null under its key.
 */
#include "analysis/odds/figures_json.h"

#include "analysis/odds/game_inputs.h"

namespace halvorn::odds {
namespace {

// Adds to the object the caller has begun, so a key already there by one of these names would be
// overwritten. The placing_chances of the figures are not written.
void add_figures(nlohmann::json& out, const Figures& f) {
  out["expected_result"] = f.expected_result;
  out["house_edge"] = f.house_edge;
  out["mean_win"] = f.mean_win;
  out["mean_loss"] = f.mean_loss;
  out["max_stake"] = f.max_stake;
  out["p_max_stake"] = f.p_max_stake;
  out["first_per_number"] = f.first_per_number;
  out["first_stake"] = f.first_stake;
}

// The index must lie within c.rows. It also holds for the "rows" array of compare_json, which
// writes one entry per row in the same order, refused rows included.
nlohmann::json best(const Comparison& c, const std::optional<std::size_t>& index) {
  if (!index) return nullptr;
  return {{"index", *index},
          {"progression", inputs::text(c.rows[*index].progression)},
          {"base_unit", c.rows[*index].base_unit}};
}

}  // namespace

// A null `figures` does two things: it drops the figures' keys and labels the game "simulator"
// instead of "live".
nlohmann::json odds_json(const Odds& odds, const Figures* figures,
                         const std::vector<SeriesPoint>* series) {
  nlohmann::json out = {
      {"game", figures ? "live" : "simulator"},
      {"p_won", odds.of(halvorn::live::Outcome::kWon)},
      {"p_lost", odds.of(halvorn::live::Outcome::kLost)},
      {"p_table_limit", odds.of(halvorn::live::Outcome::kTableLimit)},
      {"p_tied", odds.of(halvorn::live::Outcome::kTied)},
      {"expected_spins", odds.expected_spins},
      {"expected_staked", odds.expected_staked},
      {"expected_final_balance", odds.expected_final_balance},
  };
  // Starts as an array so that an empty distribution gives [] and not null. Each entry is a
  // two-element array: a balance of 110 with chance 0.75 becomes [110, 0.75].
  nlohmann::json distribution = nlohmann::json::array();
  for (const auto& [value, probability] : odds.distribution) {
    distribution.push_back({value, probability});
  }
  out["distribution"] = std::move(distribution);
  if (figures) add_figures(out, *figures);
  // A null pointer leaves the key out, while an empty series still gives [].
  if (series) {
    nlohmann::json points = nlohmann::json::array();
    for (const SeriesPoint& s : *series) {
      points.push_back({{"n", s.n},
                        {"p_ahead", s.p_ahead},
                        {"p_even", s.p_even},
                        {"p_behind", s.p_behind},
                        {"expected_total", s.expected_total}});
    }
    out["series"] = std::move(points);
  }
  return out;
}

nlohmann::json compare_json(const Comparison& comparison) {
  nlohmann::json rows = nlohmann::json::array();
  for (const CompareRow& row : comparison.rows) {
    nlohmann::json out = {{"progression", inputs::text(row.progression)},
                          {"base_unit", row.base_unit}};
    // A row with an error has no odds or figures keys, since its zeros would read as results.
    if (!row.error.empty()) {
      out["error"] = row.error;
      // Written only when true, so a reader must take a missing key as false.
      if (row.over_budget) out["over_budget"] = true;
    } else {
      out["p_won"] = row.odds.of(halvorn::live::Outcome::kWon);
      out["p_lost"] = row.odds.of(halvorn::live::Outcome::kLost);
      out["p_table_limit"] = row.odds.of(halvorn::live::Outcome::kTableLimit);
      out["p_tied"] = row.odds.of(halvorn::live::Outcome::kTied);
      out["expected_spins"] = row.odds.expected_spins;
      out["expected_staked"] = row.odds.expected_staked;
      add_figures(out, row.figures);
    }
    rows.push_back(std::move(out));
  }
  // Moving `rows` is harmless to the choices beside it, because best reads the comparison and not
  // the JSON.
  return {
      {"rows", std::move(rows)},
      {"best_by_p_won", best(comparison, comparison.best_by_p_won)},
      {"best_by_expected_result", best(comparison, comparison.best_by_expected_result)},
      {"own", best(comparison, comparison.own)},
      {"best_by_p_won_within_own_loss", best(comparison, comparison.best_by_p_won_within_own_loss)},
      {"best_by_loss_within_own_p_won",
       best(comparison, comparison.best_by_loss_within_own_p_won)}};
}

// Bars keep the order they are given in, and a bar's weight appears under "p".
nlohmann::json bins_json(const Binning& bins, const std::vector<Bar>& bars) {
  nlohmann::json out = nlohmann::json::array();
  for (const Bar& bar : bars) {
    out.push_back({{"from", bar.from},
                   {"to", bar.to},
                   {"side", bar.side},
                   {"label", bar.label},
                   {"p", bar.weight}});
  }
  return {{"binned", bins.binned()},
          {"width", bins.width()},
          {"start", bins.start()},
          {"bars", std::move(out)}};
}

}  // namespace halvorn::odds
