#include "analysis/page/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/figures_json.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"

namespace halvorn::page {
namespace {

using nlohmann::json;

// The host's percentage is the share of this many simulated runs.
constexpr int kHostRuns = 1000;
// The goals of the grid of chances, as multiples of the chosen goal.
constexpr double kGoalFactors[] = {0.25, 0.5, 1, 2, 4};
// A cell of the grid that sweeps more states than this leaves out the larger goals of its base
// unit (some 0.1 s in the page).
constexpr std::uint64_t kHeatmapStates = 2'000'000;
// The longest series and the most candidate base units the page computes.
constexpr int kMaxSeries = 100;
constexpr std::size_t kMaxBaseUnits = 12;

// The page's own fields, beside the game's (analysis/odds/game_inputs.h).
struct Input {
  inputs::GameInputs game;
  int series = 1;
  double seconds_per_round = 0;
};

// The game's fields the page shows, by the ids the description gives them.
constexpr inputs::Field kGameFields[] = {
    inputs::Field::kBalance,    inputs::Field::kGoal,        inputs::Field::kMaxLoss,
    inputs::Field::kBaseUnit,   inputs::Field::kProgression, inputs::Field::kRule,
    inputs::Field::kTableLimit, inputs::Field::kBaseUnits};

std::string text_of(const json& request, const char* field) {
  const auto it = request.find(field);
  if (it == request.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// A number of the page's own fields, read as an amount is read; none for anything else.
std::optional<double> page_number(const std::string& raw) {
  inputs::GameInputs scratch;
  if (inputs::read_field(inputs::Field::kBalance, raw, scratch)) return std::nullopt;
  return scratch.balance;
}

// Reads and checks every field; the reasons go to `errors`, field id to reason, the first one
// of each field.
std::optional<Input> read_input(const json& request, json& errors) {
  const auto fail = [&](const char* id, const std::string& reason) {
    if (!errors.contains(id)) errors[id] = reason;
  };
  Input in;
  for (const inputs::Field field : kGameFields) {
    const char* id = inputs::info(field).page_id;
    if (const auto problem = inputs::read_field(field, text_of(request, id), in.game)) {
      fail(id, inputs::message(*problem, inputs::Naming::kPage));
    }
  }
  // A field that could not be read is not judged again.
  std::vector<inputs::Field> readable;
  for (const inputs::Field field : kGameFields) {
    if (!errors.contains(inputs::info(field).page_id)) readable.push_back(field);
  }
  for (const inputs::Problem& problem : inputs::check(in.game, inputs::Game::kLive, readable)) {
    fail(inputs::info(problem.field).page_id, inputs::message(problem, inputs::Naming::kPage));
  }
  // The page's own bound: the comparison of more candidates takes too long in a browser.
  if (in.game.base_units.size() > kMaxBaseUnits) {
    fail("base-units", "at most " + std::to_string(kMaxBaseUnits) + " base units");
  }

  const auto series = page_number(text_of(request, "series"));
  if (!series || !(*series >= 1 && *series <= kMaxSeries) || *series != std::floor(*series)) {
    fail("series", "a whole number of runs from 1 to " + std::to_string(kMaxSeries));
  } else {
    in.series = static_cast<int>(*series);
  }
  const auto seconds = page_number(text_of(request, "seconds-per-round"));
  if (!seconds || !(*seconds > 0 && *seconds <= 3600)) {
    fail("seconds-per-round", "a number of seconds above 0, at most 3600");
  } else {
    in.seconds_per_round = *seconds;
  }
  if (!errors.empty()) return std::nullopt;
  return in;
}

json input_json(const Input& in) {
  const inputs::GameInputs& g = in.game;
  return {{"balance", g.balance},
          {"goal", g.goal},
          {"max_loss", g.max_loss},
          {"base_unit", g.base_unit},
          {"progression", g.progression},
          {"rule", g.rule},
          {"table_limit", g.table_limit},
          {"base_units", g.base_units},
          {"series", in.series},
          {"seconds_per_round", in.seconds_per_round}};
}

odds::LiveGame live_game(const Input& in) { return inputs::live_game(in.game); }

json odds_part(const Input& in) {
  const odds::LiveGame game = live_game(in);
  const odds::Odds exact = odds::exact(game);
  const odds::Figures figures = odds::figures(game, exact);
  const auto series = odds::series(exact, round2(in.game.balance), in.series);
  json out = odds::odds_json(exact, &figures, &series);
  return out;
}

json host_part(const Input& in) {
  const odds::Odds simulator =
      odds::exact(inputs::simulator_game(in.game));
  const odds::Interval range = odds::estimate_range(simulator.of(halvorn::live::Outcome::kWon), kHostRuns);
  return {{"p_won", simulator.of(halvorn::live::Outcome::kWon)}, {"runs", kHostRuns}, {"low", range.low},
          {"high", range.high}};
}

json heatmap_part(const Input& page) {
  const inputs::GameInputs& in = page.game;
  std::vector<double> units = in.base_units;
  if (std::find(units.begin(), units.end(), in.base_unit) == units.end()) {
    units.push_back(in.base_unit);
  }
  std::sort(units.begin(), units.end());
  std::vector<double> goals;
  for (const double factor : kGoalFactors) goals.push_back(round2(in.goal * factor));
  goals.erase(std::unique(goals.begin(), goals.end()), goals.end());
  json cells = json::array();
  for (const double unit : units) {
    // The goals in increasing order, each costing more than the one before: once a cell takes
    // long, the larger goals of its base unit are left out, so the grid stays quick to draw.
    bool long_taken = false;
    for (const double goal : goals) {
      json cell = {{"goal", goal}, {"base_unit", unit}, {"p_won", nullptr}};
      if (long_taken) {
        cell["error"] = "left out: it takes long to compute";
      } else if (goal > 0 && !live::booking::unplaceable(unit, in.progression)) {
        try {
          inputs::GameInputs cell_game = in;
          cell_game.base_unit = unit;
          cell_game.goal = goal;
          const odds::Odds o = odds::exact(inputs::live_game(cell_game));
          cell["p_won"] = o.of(halvorn::live::Outcome::kWon);
          long_taken = o.states > kHeatmapStates;
        } catch (const odds::TooLarge& e) {
          cell["error"] = e.what();
        }
      }
      cells.push_back(std::move(cell));
    }
  }
  return {{"goals", goals}, {"base_units", units}, {"cells", std::move(cells)}};
}

}  // namespace

std::string answer(const std::string& request, const std::string& part) {
  json out = {{"field_errors", json::object()}, {"error", nullptr}};
  try {
    const json parsed = json::parse(request);
    json errors = json::object();
    const auto in = read_input(parsed, errors);
    out["field_errors"] = errors;
    if (!in) return out.dump();
    out["input"] = input_json(*in);
    if (part == "odds") {
      out["odds"] = odds_part(*in);
      out["host"] = host_part(*in);
    } else if (part == "compare") {
      out["compare"] =
          odds::compare_json(odds::compare(in->game.balance, in->game.goal, in->game.max_loss,
                                           in->game.base_units, in->game.table_limit));
    } else if (part == "heatmap") {
      out["heatmap"] = heatmap_part(*in);
    } else {
      throw std::invalid_argument("unknown part \"" + part + "\"");
    }
  } catch (const std::bad_alloc&) {
    out["error"] = "out of memory: these settings need more memory than the page has";
  } catch (const std::exception& e) {
    out["error"] = e.what();
  }
  return out.dump();
}

}  // namespace halvorn::page
