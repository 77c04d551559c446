#include "tools/rotamor-sim/inputs.h"

#include <cmath>
#include <span>

#include "strategy/live/booking.h"
#include "strategy/money.h"

namespace rotamor_sim::cli {

std::vector<Option> table_options() {
  return {
      {"casino", "C", "the casino the host names", kDefaultCasino},
      {"table", "T", "the table the host names", kDefaultTable},
      {"currency", "C", "the table's currency", kDefaultCurrency},
  };
}

namespace {

std::vector<std::string> values_of(std::span<const Choice> choices) {
  std::vector<std::string> out;
  for (const Choice& c : choices) {
    out.push_back("\"" + std::string(c.value) + "\"" +
                  (c.alias ? " (or \"" + std::string(c.alias) + "\")" : std::string()));
  }
  return out;
}

std::string named(std::span<const Choice> choices, const std::string& text,
                  const std::string& what) {
  for (const Choice& c : choices) {
    if (text == c.value || (c.alias && text == c.alias)) return c.value;
  }
  std::string allowed;
  for (const std::string& v : values_of(choices)) allowed += (allowed.empty() ? "" : ", ") + v;
  throw UsageError(what + " must be one of " + allowed + ", not \"" + text + "\"");
}

std::string text_of(double amount) { return money(amount); }

}  // namespace

std::vector<std::string> rule_values() { return values_of(kRules); }
std::vector<std::string> progression_values() { return values_of(kProgressions); }

std::string rule_named(const std::string& text, const std::string& what) {
  return named(kRules, text, what);
}
std::string progression_named(const std::string& text, const std::string& what) {
  return named(kProgressions, text, what);
}

std::string shown_choice(const std::string& value, const std::string& given) {
  return given == value ? value : value + " (given as \"" + given + "\")";
}

void check_game(const GameInputs& in, const InputNames& names) {
  const std::string balance = names.balance, goal = names.goal, max_loss = names.max_loss;
  const double start = halvorn::round2(in.balance);
  if (!(start > 0)) {
    throw UsageError(balance + " must be above 0, not " + shortest(in.balance));
  }
  if (halvorn::round2(in.goal) < 0) {
    throw UsageError(goal + " must not be negative, not " + shortest(in.goal));
  }
  if (halvorn::round2(in.max_loss) < 0) {
    throw UsageError(max_loss + " must not be negative, not " + shortest(in.max_loss));
  }
  if (halvorn::round2(in.max_loss) > start) {
    throw UsageError(max_loss + " " + shortest(in.max_loss) + " is above the balance, " +
                     text_of(start) +
                     ": the table cannot cover stakes past the balance, so no loss limit may "
                     "lie below 0");
  }
  if (in.table_limit && !(*in.table_limit > 0)) {
    throw UsageError(std::string(names.table_limit) + " must be above 0, not " +
                     shortest(*in.table_limit));
  }
  if (!in.base_unit) return;
  if (const auto why = unplayable_base_unit(in.game, *in.base_unit, in.progression)) {
    throw UsageError(std::string(names.base_unit) + " " + shortest(*in.base_unit) + *why);
  }
}

std::optional<std::string> unplayable_base_unit(Game game, double base_unit,
                                                const std::string& progression) {
  // The live game bets 18 numbers a round, the simulator's one group of six.
  const double numbers = game == Game::kLive ? 18 : 6;
  const double first = halvorn::round2(numbers * base_unit);
  if (first == 0) {
    return " gives a first stake of 0 (" + shortest(numbers) + " times the base unit, to the cent); " +
           (game == Game::kLive ? "such a run never ends" : "nothing would be bet");
  }
  if (!(first > 0)) return std::string(" must be above 0");
  if (game == Game::kLive) {
    if (const auto why = halvorn::live::booking::unplaceable(base_unit, progression)) {
      return ": " + *why;
    }
  } else if (!(halvorn::round2(first / 6) > 0)) {
    return ": the first stake, " + text_of(first) +
           ", is less than one cent per number (over 6, to the cent): no chip can be placed for it";
  }
  return std::nullopt;
}

double cents_exact(double amount) { return halvorn::round2(amount); }

nlohmann::json input_json(const GameInputs& in) {
  nlohmann::json out = {
      {"game", in.game == Game::kLive ? "live" : "simulator"},
      {"balance", cents_exact(in.balance)},
      {"goal", cents_exact(in.goal)},
      {"max_loss", cents_exact(in.max_loss)},
  };
  // The base unit is not rounded by the game: its multiples are.
  if (in.base_unit) out["base_unit"] = *in.base_unit;
  if (in.game == Game::kLive) {
    out["progression"] = in.progression.empty() ? nlohmann::json() : nlohmann::json(in.progression);
    out["table_limit"] = in.table_limit ? nlohmann::json(*in.table_limit) : nlohmann::json();
    if (!in.rule.empty()) out["rule"] = in.rule;
  }
  return out;
}

}  // namespace rotamor_sim::cli
