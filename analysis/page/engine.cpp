#include "analysis/page/engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/figures_json.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/planning_json.h"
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
// A cell of the grid that sweeps more states than this leaves out the larger goals of its base
// unit (some 0.1 s in the page).
constexpr std::uint64_t kHeatmapStates = 2'000'000;
// A row of the comparison estimated to sweep more states than this is left out (some 1 s in the
// page).
constexpr double kCompareStates = 20'000'000;
// The goals of the chart of the three progressions, as multiples of the chosen goal.
constexpr double kCurveFactors[] = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4};
// The fields the odds of the chosen setting do not need: an error in one of them leaves out
// only what needs it.
constexpr const char* kSecondaryFields[] = {"base-units", "series", "seconds-per-round"};
// The longest series and the most candidate base units the page computes.
constexpr int kMaxSeries = 100;
constexpr std::size_t kMaxBaseUnits = 12;
// The states the searches of one row of "target" may sweep (some 0.1 s in the page), and the
// target chance when the request has none.
constexpr std::uint64_t kTargetStates = 2'000'000;
constexpr double kDefaultTargetChance = 90;

struct Input {
  double balance = 0, goal = 0, max_loss = 0, base_unit = 0;
  std::string progression, rule;
  std::optional<double> table_limit;
  std::vector<double> base_units;
  int series = 0;  // 0: the field is not good, no series
  std::optional<double> seconds_per_round;
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A finite number written in full, as the player typed it; none for anything else.
std::optional<double> parse_number(const std::string& raw) {
  const std::string text = trimmed(raw);
  if (text.empty()) return std::nullopt;
  // Only digits, one sign, a point and an exponent: strtod alone would also read "inf", "nan"
  // and hexadecimal.
  for (const char c : text) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

class Reader {
 public:
  explicit Reader(const json& request) : request_(request) {}

  std::string text(const char* field) const {
    const auto it = request_.find(field);
    if (it == request_.end() || !it->is_string()) return "";
    return it->get<std::string>();
  }

  // An amount of money: a number, not negative.
  std::optional<double> amount(const char* field) {
    const std::string raw = text(field);
    const auto value = parse_number(raw);
    if (!value) return fail(field, trimmed(raw).empty() ? "enter an amount" : "not a number");
    if (*value < 0) return fail(field, "must not be negative");
    if (!(std::fabs(*value) < 1e10)) return fail(field, "too large: at most 10000000000");
    return value;
  }

  std::optional<double> fail(const char* field, const std::string& reason) {
    if (!errors_.contains(field)) errors_[field] = reason;
    return std::nullopt;
  }

  bool has_error(const char* field) const { return errors_.contains(field); }
  bool has_primary_error() const {
    for (const auto& item : errors_.items()) {
      const std::string field = item.key();
      if (std::none_of(std::begin(kSecondaryFields), std::end(kSecondaryFields),
                       [&](const char* f) { return field == f; })) {
        return true;
      }
    }
    return false;
  }
  const json& errors() const { return errors_; }

 private:
  const json& request_;
  json errors_ = json::object();
};

// Reads and checks every field; the reasons go to `reader`.
std::optional<Input> read_input(Reader& reader) {
  Input in;
  const auto balance = reader.amount("balance");
  const auto goal = reader.amount("goal");
  const auto max_loss = reader.amount("max-loss");
  const auto base_unit = reader.amount("base-unit");
  const auto table_limit = reader.amount("table-limit");
  if (balance && round2(*balance) <= 0) reader.fail("balance", "the balance must be above 0");
  if (goal && round2(*goal) <= 0) {
    reader.fail("goal", "the goal must be above 0: a run with no goal plays no round");
  }
  if (max_loss && round2(*max_loss) <= 0) {
    reader.fail("max-loss", "the loss limit must be above 0: no stake fits within a limit of 0");
  }
  if (table_limit && !(*table_limit > 0)) {
    reader.fail("table-limit", "the table limit must be above 0: no stake fits within a limit "
                               "of 0");
  }
  if (balance && max_loss && round2(*max_loss) > round2(*balance)) {
    reader.fail("max-loss",
                "the loss limit must not be above the balance: the table cannot cover stakes "
                "past the balance");
  }
  in.progression = reader.text("progression");
  if (in.progression != "Martingale" && in.progression != "Martingale Plus" &&
      in.progression != "Fibonacci") {
    reader.fail("progression", "choose Martingale, Super Martingale or Fibonacci");
  }
  in.rule = reader.text("rule");
  if (in.rule != "Go against" && in.rule != "FTW") {
    reader.fail("rule", "choose Follow The Loser or Follow The Winner");
  }
  if (base_unit) {
    if (const auto why = live::booking::unplaceable(*base_unit, in.progression)) {
      reader.fail("base-unit", *why);
    }
  }

  const std::string units = reader.text("base-units");
  std::size_t from = 0;
  while (from <= units.size()) {
    const std::size_t comma = std::min(units.find(',', from), units.size());
    const std::string item = trimmed(units.substr(from, comma - from));
    const auto value = parse_number(item);
    if (!value) {
      reader.fail("base-units", item.empty() ? "a list of base units separated by commas, "
                                               "such as 0.1, 0.2, 0.5"
                                             : "\"" + item + "\" is not a number");
    } else if (!(*value > 0 && *value < 1e10)) {
      reader.fail("base-units", "every base unit must be above 0");
    } else {
      in.base_units.push_back(*value);
    }
    from = comma + 1;
  }
  if (in.base_units.size() > kMaxBaseUnits) {
    reader.fail("base-units", "at most " + std::to_string(kMaxBaseUnits) + " base units");
  }

  const auto series = parse_number(reader.text("series"));
  if (!series || !(*series >= 1 && *series <= kMaxSeries) || *series != std::floor(*series)) {
    reader.fail("series", "a whole number of runs from 1 to " + std::to_string(kMaxSeries));
  } else {
    in.series = static_cast<int>(*series);
  }
  const auto seconds = parse_number(reader.text("seconds-per-round"));
  if (!seconds || !(*seconds > 0 && *seconds <= 3600)) {
    reader.fail("seconds-per-round", "a number of seconds above 0, at most 3600");
  } else {
    in.seconds_per_round = *seconds;
  }
  if (reader.has_primary_error()) return std::nullopt;
  in.balance = *balance;
  in.goal = *goal;
  in.max_loss = *max_loss;
  in.base_unit = *base_unit;
  in.table_limit = *table_limit;
  return in;
}

json input_json(const Input& in) {
  return {{"balance", in.balance},
          {"goal", in.goal},
          {"max_loss", in.max_loss},
          {"base_unit", in.base_unit},
          {"progression", in.progression},
          {"rule", in.rule},
          {"table_limit", *in.table_limit},
          {"base_units", in.base_units},
          {"series", in.series},
          {"seconds_per_round", in.seconds_per_round ? json(*in.seconds_per_round) : json()}};
}

odds::LiveGame live_game(const Input& in) {
  return {in.progression, in.base_unit, in.balance, in.goal, in.max_loss, in.table_limit,
          in.rule};
}

std::string amount(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Why no round is played, in one line; none when the first round is played.
std::optional<std::string> no_round(const Input& in) {
  const double start = round2(in.balance);
  const double stake = live::booking::base_stake(in.base_unit);
  const std::string first = "No round can be played: the first stake, " + amount(stake) + ",";
  if (!live::booking::can_pay(start, start, round2(in.max_loss), stake)) {
    if (stake > start) return first + " is above the balance of " + amount(start) + ".";
    return first + " is above the loss limit of " + amount(round2(in.max_loss)) +
           ": it would take the balance of " + amount(start) + " below the loss line of " +
           amount(start - round2(in.max_loss)) + ".";
  }
  if (in.table_limit && !live::booking::within_limit(stake, *in.table_limit)) {
    return first + " over six, " + amount(round2(stake / 6)) + ", is above the table limit of " +
           amount(*in.table_limit) + ".";
  }
  return std::nullopt;
}

void add_odds_part(const Input& in, json& out) {
  const odds::LiveGame game = live_game(in);
  const odds::Odds exact = odds::exact(game);
  const odds::Figures figures = odds::figures(game, exact);
  std::vector<odds::SeriesPoint> series;
  std::vector<std::pair<double, double>> total;
  if (in.series > 0) series = odds::series(exact, round2(in.balance), in.series, &total);
  json odds_out = odds::odds_json(exact, &figures, in.series > 0 ? &series : nullptr);
  odds::add_planning_json(odds_out, game, exact, figures, in.series > 0 ? &total : nullptr,
                          in.series);
  out["odds"] = std::move(odds_out);
  std::vector<double> values;
  for (const auto& [balance, p] : exact.distribution) values.push_back(balance);
  const odds::Binning bins(values, round2(in.balance));
  out["bins"] = odds::bins_json(bins, odds::bars(bins, exact.distribution));
  const auto why = exact.expected_spins == 0 ? no_round(in) : std::nullopt;
  out["no_round"] = why ? json(*why) : json();
}

json host_part(const Input& in) {
  const odds::Odds simulator =
      odds::exact(odds::SimulatorGame{in.base_unit, in.balance, in.goal, in.max_loss});
  const odds::Interval range = odds::estimate_range(simulator.of(halvorn::live::Outcome::kWon), kHostRuns);
  return {{"p_won", simulator.of(halvorn::live::Outcome::kWon)}, {"runs", kHostRuns}, {"low", range.low},
          {"high", range.high}};
}

json heatmap_part(const Input& in) {
  std::vector<double> units = in.base_units;
  if (std::find(units.begin(), units.end(), in.base_unit) == units.end()) {
    units.push_back(in.base_unit);
  }
  std::sort(units.begin(), units.end());
  const auto goals_of = [&](const auto& factors) {
    std::vector<double> goals;
    for (const double factor : factors) goals.push_back(round2(in.goal * factor));
    goals.erase(std::unique(goals.begin(), goals.end()), goals.end());
    return goals;
  };
  // The goals in increasing order, each costing more than the one before: once a cell takes
  // long, the larger goals of its row are left out, so the chart stays quick to draw.
  const auto row = [&](const std::string& progression, double unit,
                       const std::vector<double>& goals, json& cells) {
    bool long_taken = false;
    for (const double goal : goals) {
      json cell = {{"goal", goal}, {"base_unit", unit}, {"progression", progression},
                   {"p_won", nullptr}};
      if (long_taken) {
        cell["error"] = "left out: it takes long to compute";
      } else if (const auto why = live::booking::unplaceable(unit, progression)) {
        cell["error"] = *why;
      } else if (goal > 0) {
        try {
          const odds::Odds o = odds::exact(
              odds::LiveGame{progression, unit, in.balance, goal, in.max_loss, in.table_limit,
                             in.rule});
          cell["p_won"] = o.of(halvorn::live::Outcome::kWon);
          cell["no_round"] = o.expected_spins == 0;
          long_taken = o.states > kHeatmapStates;
        } catch (const odds::TooLarge& e) {
          cell["error"] = e.what();
        }
      }
      cells.push_back(std::move(cell));
    }
  };
  const std::vector<double> goals = goals_of(kGoalFactors);
  json cells = json::array();
  for (const double unit : units) row(in.progression, unit, goals, cells);
  const std::vector<double> curve_goals = goals_of(kCurveFactors);
  json curves = json::array();
  for (const std::string& progression : odds::progressions()) {
    row(progression, in.base_unit, curve_goals, curves);
  }
  return {{"goals", goals}, {"base_units", units}, {"cells", std::move(cells)},
          {"progressions", std::move(curves)}};
}

// The target chance in percent from the field "target-chance": the default when it is empty or
// missing, none (with the reason in `reader`) when it is not a number above 0 and at most 100.
std::optional<double> target_chance(Reader& reader) {
  const std::string raw = reader.text("target-chance");
  if (trimmed(raw).empty()) return kDefaultTargetChance;
  const auto value = parse_number(raw);
  if (!value || !(*value > 0 && *value <= 100)) {
    return reader.fail("target-chance", "a chance in percent, above 0 and at most 100");
  }
  return value;
}

json target_part(const Input& in, double chance, const Progress& progress) {
  json out = odds::target_json(odds::target(in.balance, in.goal, in.max_loss, in.base_units,
                                            in.table_limit, chance / 100, kTargetStates, progress),
                               kTargetStates);
  out["target_chance"] = chance;
  return out;
}

}  // namespace

std::string answer(const std::string& request, const std::string& part,
                   const Progress& progress) {
  json out = {{"field_errors", json::object()}, {"error", nullptr}};
  try {
    const json parsed = json::parse(request);
    Reader reader(parsed);
    const auto in = read_input(reader);
    out["field_errors"] = reader.errors();
    if (!in) return out.dump();
    out["input"] = input_json(*in);
    const bool units_good = !reader.has_error("base-units");
    if (part == "odds") {
      add_odds_part(*in, out);
      out["host"] = host_part(*in);
    } else if ((part == "compare" || part == "heatmap") && !units_good) {
      out["left_out"] = "correct the candidate base units";
    } else if (part == "compare") {
      odds::CompareOptions options;
      options.own = {{in->progression, in->base_unit}};
      options.max_states = kCompareStates;
      options.rule = in->rule;
      options.on_row = progress;
      out["compare"] = odds::compare_json(odds::compare(in->balance, in->goal, in->max_loss,
                                                        in->base_units, in->table_limit, options));
    } else if (part == "heatmap") {
      out["heatmap"] = heatmap_part(*in);
    } else if (part == "target") {
      // The target chance concerns this part alone: its fault marks its field and keeps the
      // other parts.
      const auto chance = target_chance(reader);
      out["field_errors"] = reader.errors();
      if (!chance) {
        out["left_out"] = "correct the target chance";
      } else if (!units_good) {
        out["left_out"] = "correct the candidate base units";
      } else {
        out["target"] = target_part(*in, *chance, progress);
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
