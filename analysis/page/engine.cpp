#include "analysis/page/engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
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

struct Input {
  double balance = 0, goal = 0, max_loss = 0, base_unit = 0;
  std::string progression, rule;
  std::optional<double> table_limit;
  std::vector<double> base_units;
  int series = 1;
  double seconds_per_round = 0;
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
  if (!reader.errors().empty()) return std::nullopt;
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
          {"seconds_per_round", in.seconds_per_round}};
}

odds::LiveGame live_game(const Input& in) {
  return {in.progression, in.base_unit, in.balance, in.goal, in.max_loss, in.table_limit,
          in.rule};
}

json odds_part(const Input& in) {
  const odds::LiveGame game = live_game(in);
  const odds::Odds exact = odds::exact(game);
  const odds::Figures figures = odds::figures(game, exact);
  const auto series = odds::series(exact, round2(in.balance), in.series);
  json out = odds::odds_json(exact, &figures, &series);
  return out;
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
          const odds::Odds o = odds::exact(
              odds::LiveGame{in.progression, unit, in.balance, goal, in.max_loss, in.table_limit,
                             in.rule});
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
    Reader reader(parsed);
    const auto in = read_input(reader);
    out["field_errors"] = reader.errors();
    if (!in) return out.dump();
    out["input"] = input_json(*in);
    if (part == "odds") {
      out["odds"] = odds_part(*in);
      out["host"] = host_part(*in);
    } else if (part == "compare") {
      out["compare"] =
          odds::compare_json(odds::compare(in->balance, in->goal, in->max_loss, in->base_units,
                                           in->table_limit, in->rule));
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
