#include "analysis/page/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/figures_json.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/planning_json.h"
#include "analysis/odds/risk.h"
#include "analysis/odds/solves.h"
#include "analysis/odds/target.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"

namespace halvorn::page {
namespace {

using nlohmann::json;

// The host's percentage is the share of this many simulated runs.
constexpr int kHostRuns = 1000;
// The goals of the grid of chances, as multiples of the chosen goal.
constexpr double kGoalFactors[] = {0.25, 0.5, 1, 2, 4};
// A cell of the grid estimated to sweep more states than this is left out, and so are the larger
// goals of its base unit (some 0.1 s in the page).
constexpr std::uint64_t kHeatmapStates = 2'000'000;
// A row of the comparison estimated to sweep more states than this is left out (some 1 s in the
// page).
constexpr double kCompareStates = 20'000'000;
// The goals of the chart of the three progressions, as multiples of the chosen goal.
constexpr double kCurveFactors[] = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4};
// The page's own fields the odds of the chosen setting do not need (the candidate base units
// are the other such field): an error in one of them leaves out only what needs it.
constexpr const char* kSecondaryFields[] = {"series", "seconds-per-round", "minutes-to-play"};
// The minutes to play when the field is empty or missing.
constexpr double kMinutesToPlay = 60;
// The longest series and the most candidate base units the page computes.
constexpr int kMaxSeries = 100;
constexpr std::size_t kMaxBaseUnits = 12;
// The states the searches of one row of "target" may sweep: the command line's own default, so
// that the page answers every row that `rotamor-sim target` answers.
constexpr std::uint64_t kTargetStates = odds::kTargetStates;

// The page's own fields, beside the game's (analysis/odds/game_inputs.h).
struct Input {
  inputs::GameInputs game;
  int series = 0;  // 0: the field is not good, no series
  std::optional<double> seconds_per_round;
  std::optional<double> minutes_to_play;
};

// The game's fields the page shows, by the ids the description gives them.
constexpr inputs::Field kGameFields[] = {inputs::Field::kBalance,     inputs::Field::kGoal,
                                         inputs::Field::kMaxLoss,     inputs::Field::kBaseUnit,
                                         inputs::Field::kProgression, inputs::Field::kRule,
                                         inputs::Field::kTableLimit,  inputs::Field::kBaseUnits};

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

// Whether `id` names a field the odds of the chosen setting do not need: an error in one of
// them leaves out only what needs it.
bool secondary(const std::string& id) {
  return id == inputs::info(inputs::Field::kBaseUnits).page_id ||
         std::any_of(std::begin(kSecondaryFields), std::end(kSecondaryFields),
                     [&](const char* f) { return id == f; });
}

bool has_primary_error(const json& errors) {
  for (const auto& item : errors.items()) {
    if (!secondary(item.key())) return true;
  }
  return false;
}

// Reads and checks every field; the reasons go to `errors`, field id to reason, the first one
// of each field. None when a field the odds need is wrong.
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
  // Like the target chance, the time to play has a value before the player types one.
  const std::string minutes_text = text_of(request, "minutes-to-play");
  const auto minutes = minutes_text.find_first_not_of(" \t\r\n") == std::string::npos
                           ? std::optional<double>(kMinutesToPlay)
                           : page_number(minutes_text);
  if (!minutes || !(*minutes > 0 && *minutes <= 100000)) {
    fail("minutes-to-play", "a number of minutes above 0, at most 100000");
  } else {
    in.minutes_to_play = *minutes;
  }
  if (has_primary_error(errors)) return std::nullopt;
  return in;
}

json input_json(const Input& in) {
  const inputs::GameInputs& g = in.game;
  return {{"balance", g.balance},
          {"goal", g.goal},
          {"max_loss", g.max_loss},
          {"base_unit", g.base_unit},
          {"progression", inputs::text(g.progression)},
          {"rule", inputs::text(g.rule)},
          {"table_limit", g.table_limit},
          {"base_units", g.base_units},
          {"series", in.series},
          {"seconds_per_round", in.seconds_per_round ? json(*in.seconds_per_round) : json()},
          {"minutes_to_play", in.minutes_to_play ? json(*in.minutes_to_play) : json()}};
}

odds::LiveGame live_game(const Input& in) { return inputs::live_game(in.game); }

// Why no round is played, in one line; none when the first round is played.
std::optional<std::string> no_round(const inputs::GameInputs& in) {
  const double start = round2(in.balance);
  const double loss = round2(in.max_loss);
  const double stake = live::booking::base_stake(in.base_unit);
  const std::string first = "No round can be played: the first stake, " + money_text(stake) + ",";
  if (!live::booking::can_pay(start, start, loss, stake)) {
    if (stake > start) return first + " is above the balance of " + money_text(start) + ".";
    return first + " is above the loss limit of " + money_text(loss) +
           ": it would take the balance of " + money_text(start) + " below the loss line of " +
           money_text(start - loss) + ".";
  }
  if (!live::booking::within_limit(stake, in.table_limit)) {
    return first + " over six, " + money_text(round2(stake / 6)) +
           ", is above the table limit of " + money_text(in.table_limit) + ".";
  }
  return std::nullopt;
}

void add_odds_part(const Input& in, odds::Solves& solves, json& out) {
  const odds::LiveGame game = live_game(in);
  const std::shared_ptr<const odds::Odds> solved = solves.exact(game);
  const odds::Odds& exact = *solved;
  const odds::Figures figures = odds::figures(game, exact, solves);
  json odds_out = odds::odds_json(exact, &figures, nullptr);
  odds::add_planning_json(odds_out, game, exact, figures);
  out["odds"] = std::move(odds_out);
  std::vector<double> values;
  for (const auto& [balance, p] : exact.distribution) values.push_back(balance);
  const odds::Binning bins(values, round2(in.game.balance));
  out["bins"] = odds::bins_json(bins, odds::bars(bins, exact.distribution));
  const auto why = exact.expected_spins == 0 ? no_round(in.game) : std::nullopt;
  out["no_round"] = why ? json(*why) : json();
}

// The series of runs and the risk of its total, as odds_json and add_planning_json write them
// into the odds: "series" and "series_risk". A part of its own, so that its convolution runs
// beside the figures of the odds rather than after them.
void add_series_part(const Input& in, odds::Solves& solves, json& out) {
  const std::shared_ptr<const odds::Odds> solved = solves.exact(live_game(in));
  const odds::Odds& exact = *solved;
  const double start = round2(in.game.balance);
  std::vector<std::pair<double, double>> total;
  const std::vector<odds::SeriesPoint> series = odds::series(exact, start, in.series, &total);
  out["series"] = odds::odds_json(odds::Odds{}, nullptr, &series)["series"];
  json risk = {{"n", in.series}};
  odds::add_risk_json(risk, odds::risk(total, start), start, "series");
  out["series_risk"] = std::move(risk);
  // Where no round is played every series ends even: the page says "no round" rather than
  // chances that only restate it.
  out["no_round"] = exact.expected_spins == 0;
}

json host_part(const Input& in) {
  const odds::Odds simulator = odds::exact(inputs::simulator_game(in.game));
  const odds::Interval range =
      odds::estimate_range(simulator.of(halvorn::live::Outcome::kWon), kHostRuns);
  return {{"p_won", simulator.of(halvorn::live::Outcome::kWon)},
          {"runs", kHostRuns},
          {"low", range.low},
          {"high", range.high}};
}

// The chosen goal times each of `factors`, to the cent, without repeats.
template <std::size_t N>
std::vector<double> goals_of(const inputs::GameInputs& in, const double (&factors)[N]) {
  std::vector<double> goals;
  for (const double factor : factors) goals.push_back(round2(in.goal * factor));
  goals.erase(std::unique(goals.begin(), goals.end()), goals.end());
  return goals;
}

// One row of P(Won) cells over `goals` for `progression` at `unit`, the rest of the game as in
// `in`, appended to `cells`.
void chance_row(const inputs::GameInputs& in, Progression progression, double unit,
                const std::vector<double>& goals, odds::Solves& solves, json& cells) {
  // The goals in increasing order, each costing more than the one before: a cell the engine
  // estimates to take long is not solved, and once one takes long (or is refused as too large),
  // the larger goals of its row are left out, so the chart stays quick to draw. The estimate
  // costs far less than the solve.
  bool long_taken = false;
  for (const double goal : goals) {
    json cell = {{"goal", goal},
                 {"base_unit", unit},
                 {"progression", inputs::text(progression)},
                 {"p_won", nullptr}};
    if (long_taken) {
      cell["error"] = "left out: it takes long to compute";
    } else if (const auto why = live::booking::unplaceable(unit, progression)) {
      cell["error"] = *why;
    } else if (goal > 0) {
      try {
        inputs::GameInputs cell_game = in;
        cell_game.progression = progression;
        cell_game.base_unit = unit;
        cell_game.goal = goal;
        const odds::LiveGame game = inputs::live_game(cell_game);
        if (solves.estimated_states(game, kHeatmapStates) > kHeatmapStates) {
          long_taken = true;
          cell["error"] = "left out: it takes long to compute";
        } else {
          // The rounds before a third group within the same budget, which the estimate has
          // already kept them to.
          const std::shared_ptr<const odds::Odds> solved =
              solves.exact(game, kHeatmapStates, odds::Solves::Reads::kAllButFinalBalances);
          const odds::Odds& o = *solved;
          cell["p_won"] = o.of(halvorn::live::Outcome::kWon);
          cell["no_round"] = o.expected_spins == 0;
          long_taken = o.states > kHeatmapStates;
        }
      } catch (const odds::TooLarge& e) {
        // The engine gave up on this goal after a long try: a larger one is larger still.
        long_taken = true;
        cell["error"] = e.what();
      }
    }
    cells.push_back(std::move(cell));
  }
}

// The rows a job of the grid computes, from the request's "rows": "J/N" takes the rows whose
// index leaves J over N, an empty text every row.
struct RowShare {
  std::size_t job = 0, jobs = 1;
};
RowShare row_share(const std::string& text) {
  if (text.empty()) return {};
  const std::size_t slash = text.find('/');
  std::size_t job = 0, jobs = 0;
  const auto whole = [](const std::string& digits, std::size_t& value) {
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    value = std::stoul(digits);
    return true;
  };
  if (slash == std::string::npos || !whole(text.substr(0, slash), job) ||
      !whole(text.substr(slash + 1), jobs) || jobs == 0 || job >= jobs) {
    throw std::invalid_argument("\"rows\" is \"" + text + "\", not a job J/N with J < N");
  }
  return {job, jobs};
}

json heatmap_part(const inputs::GameInputs& in, const RowShare& share, odds::Solves& solves) {
  std::vector<double> units = in.base_units;
  if (std::find(units.begin(), units.end(), in.base_unit) == units.end()) {
    units.push_back(in.base_unit);
  }
  std::sort(units.begin(), units.end());
  const std::vector<double> goals = goals_of(in, kGoalFactors);
  json cells = json::array();
  for (std::size_t row = share.job; row < units.size(); row += share.jobs) {
    chance_row(in, in.progression, units[row], goals, solves, cells);
  }
  return {{"goals", goals}, {"base_units", units}, {"cells", std::move(cells)}};
}

// P(Won) over the goal at the player's base unit for each progression that `curves` names (a
// comma-separated list; every progression, in the menu's order, when it is empty).
json progressions_part(const inputs::GameInputs& in, const std::string& curves,
                       odds::Solves& solves) {
  std::vector<Progression> names;
  for (std::size_t at = 0; at < curves.size();) {
    const std::size_t comma = std::min(curves.find(',', at), curves.size());
    const std::string name = curves.substr(at, comma - at);
    const auto known = odds::progressions();
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](Progression p) { return name == inputs::text(p); });
    if (found == known.end()) {
      throw std::invalid_argument("\"curves\" names no progression \"" + name + "\"");
    }
    names.push_back(*found);
    at = comma + 1;
  }
  if (names.empty()) names.assign(odds::progressions().begin(), odds::progressions().end());
  const std::vector<double> goals = goals_of(in, kCurveFactors);
  json points = json::array();
  for (const Progression progression : names) {
    chance_row(in, progression, in.base_unit, goals, solves, points);
  }
  return points;
}

// The target chance from the field "target-chance", read and checked by the description, into
// `in`; the reason goes to `errors`. The page, unlike the command line, has a target chance
// before the player types one: an empty or missing field keeps the description's default.
bool read_target_chance(const json& request, inputs::GameInputs& in, json& errors) {
  const inputs::Field field = inputs::Field::kTargetChance;
  const char* id = inputs::info(field).page_id;
  const std::string raw = text_of(request, id);
  if (raw.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  std::optional<inputs::Problem> problem = inputs::read_field(field, raw, in);
  if (!problem) {
    const inputs::Field used[] = {field};
    const auto problems = inputs::check(in, inputs::Game::kLive, used);
    if (!problems.empty()) problem = problems.front();
  }
  if (problem) errors[id] = inputs::message(*problem, inputs::Naming::kPage);
  return !problem;
}

json target_part(const inputs::GameInputs& in, const Progress& progress, odds::Solves& solves) {
  json out = odds::target_json(
      odds::target(in.balance, in.goal, in.max_loss, in.base_units, in.table_limit,
                   in.target_chance / 100, kTargetStates, progress, in.rule, &solves),
      kTargetStates);
  out["target_chance"] = in.target_chance;
  return out;
}

// The values and labels of the menus of the rule and the progression, by field id, each in its
// menu's order.
json choices_part() {
  json out = json::object();
  for (const inputs::Field field : {inputs::Field::kRule, inputs::Field::kProgression}) {
    json list = json::array();
    for (const inputs::Choice& c : inputs::choices(field)) {
      list.push_back({{"value", c.value}, {"label", c.label}});
    }
    out[inputs::info(field).page_id] = std::move(list);
  }
  return out;
}

}  // namespace

std::string answer(const std::string& request, const std::string& part, const Progress& progress,
                   odds::Solves* solves) {
  json out = {{"field_errors", json::object()}, {"error", nullptr}};
  if (part == "choices") {
    out["choices"] = choices_part();
    return out.dump();
  }
  odds::Solves own;
  odds::Solves& memo = solves != nullptr ? *solves : own;
  try {
    const json parsed = json::parse(request);
    json errors = json::object();
    const auto in = read_input(parsed, errors);
    out["field_errors"] = errors;
    if (!in) return out.dump();
    out["input"] = input_json(*in);
    const bool units_good = !errors.contains(inputs::info(inputs::Field::kBaseUnits).page_id);
    if (part == "odds") {
      add_odds_part(*in, memo, out);
      out["host"] = host_part(*in);
    } else if ((part == "compare" || part == "heatmap") && !units_good) {
      out["left_out"] = "correct the candidate base units";
    } else if (part == "compare") {
      const inputs::GameInputs& g = in->game;
      odds::CompareOptions options;
      options.own = {{g.progression, g.base_unit}};
      options.max_states = kCompareStates;
      options.rule = g.rule;
      options.on_row = progress;
      options.solves = &memo;
      out["compare"] = odds::compare_json(
          odds::compare(g.balance, g.goal, g.max_loss, g.base_units, g.table_limit, options));
    } else if (part == "heatmap") {
      out["heatmap"] = heatmap_part(in->game, row_share(text_of(parsed, "rows")), memo);
    } else if (part == "series") {
      if (in->series > 0) {
        add_series_part(*in, memo, out);
      } else {
        out["left_out"] = "correct the runs in a series";
      }
    } else if (part == "progressions") {
      out["progressions"] = progressions_part(in->game, text_of(parsed, "curves"), memo);
    } else if (part == "target") {
      // The target chance concerns this part alone: its fault marks its field and keeps the
      // other parts.
      inputs::GameInputs game = in->game;
      const bool chance_good = read_target_chance(parsed, game, errors);
      out["field_errors"] = errors;
      if (!chance_good) {
        out["left_out"] = "correct the target chance";
      } else if (!units_good) {
        out["left_out"] = "correct the candidate base units";
      } else {
        out["target"] = target_part(game, progress, memo);
      }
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
