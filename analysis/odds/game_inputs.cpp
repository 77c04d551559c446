/*
 * Turns typed text into a GameInputs and then judges the whole, working from constant tables
 * indexed by enum value. Text enters through read_field, which hands it to the reader for that
 * kind of field; a reader stores its value only after the text has passed its tests. Conditions
 * that depend on the game, on rounding or on a second field wait for check, which runs on the
 * filled GameInputs and leaves it unchanged. Both give a Problem whose reason lacks the field's
 * name, and message puts that name in front.
 */
#include "analysis/odds/game_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "strategy/live/booking.h"
#include "strategy/money.h"

namespace halvorn::inputs {
namespace {

// A row's position is its enum value: read_choice turns the position into a Rule or Progression
// and choice() goes back the same way. Swapping two rows would silently swap their meanings, and
// the asserts below would still hold, since they compare counts only.
constexpr Choice kRules[] = {{"Go against", "Follow The Loser"}, {"FTW", "Follow The Winner"}};
constexpr Choice kProgressions[] = {{"Martingale", "Martingale"},
                                    {"Martingale Plus", "Super Martingale"},
                                    {"Fibonacci", "Fibonacci"}};
static_assert(std::size(kRules) == static_cast<std::size_t>(Rule::kFollowWinner) + 1);
static_assert(std::size(kProgressions) == std::size(kEveryProgression));

// Rows must stand in the order of Field, because info() picks one by the enumerator's number and
// does not look at the row's own `field`.
constexpr FieldInfo kFields[] = {
    {Field::kBaseUnit, "base_unit", "base-unit", "BASE_UNIT", "base-unit", "the base unit",
     "the base unit: each number's stake at the first step"},
    {Field::kBalance, "balance", "balance", "BALANCE", "balance", "the balance",
     "the starting balance; above 0"},
    {Field::kGoal, "goal", "goal", "GOAL", "goal", "the goal",
     "the run stops won once the balance reaches the start plus this; above 0"},
    {Field::kMaxLoss, "max_loss", "max-loss", "MAX_LOSS", "max-loss", "the loss limit",
     "the loss limit: the run stops before a stake could take the balance below the start minus "
     "this; above 0, at most the balance"},
    {Field::kTableLimit, "table_limit", "table-limit", nullptr, "table-limit", "the table limit",
     "the table's limit, as the host reports it: a run stops with Table Limit before a round "
     "whose stake, over 6, is above it; above 0"},
    {Field::kRule, "rule", "rule", nullptr, "rule", "the betting rule", "the betting rule"},
    {Field::kProgression, "progression", "progression", nullptr, "progression",
     "the betting progression", "the betting progression"},
    {Field::kBaseUnits, "base_units", "base-units", nullptr, "base-units",
     "the candidate base units", "the candidate base units, separated by commas"},
    {Field::kCasino, "casino", "casino", nullptr, nullptr, "the casino",
     "the casino the host names"},
    {Field::kTable, "table", "table", nullptr, nullptr, "the table", "the table the host names"},
    {Field::kCurrency, "currency", "currency", nullptr, nullptr, "the currency",
     "the table's currency"},
    {Field::kTo, "to", "to", nullptr, nullptr, "the address", "the address of the e-mail report"},
    {Field::kVersion, "version", "version", nullptr, nullptr, "the version",
     "the host's version, as the report shows it"},
    {Field::kTargetChance, "target_chance", "chance", nullptr, "target-chance", "the target chance",
     "the target chance of Won, in percent: above 0, at most 100"},
};
// Stops the build when a field before kTargetChance is added without its row. A field added after
// kTargetChance has to replace it here.
static_assert(std::size(kFields) == static_cast<std::size_t>(Field::kTargetChance) + 1);

// The result is a view into the caller's text, so it is valid only as long as that text is. Text
// of nothing but blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A finite number written in full: digits, one sign, a point and an exponent. Hexadecimal,
// "inf" and "nan" are no amounts.
std::optional<double> parse_number(std::string_view text) {
  // The test for empty text matters: strtod would consume nothing, leave `end` at the end of the
  // empty copy and return 0, so a missing number would pass as 0.
  if (text.empty() || text.find_first_not_of("0123456789.-+eE") != std::string_view::npos) {
    return std::nullopt;
  }
  // strtod reads the same digits as the page and the command line type them; the characters
  // allowed above keep out what else it would read.
  const std::string copy(text);
  // strtod sets errno on a range error but does not clear it on success, so an ERANGE left by an
  // earlier call would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The characters allowed above can still form something that is not one number: for "1-2" strtod
  // stops after the "1", and `end` falls short of the text's end. "1e999" is read to its end but
  // overflows, which errno shows.
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The problem with `raw`, which is not a number. A decimal comma, as many players type it, is
// named with the number it stands for: "1,5" gets "use a point: 1.5".
Problem not_a_number(Field field, std::string_view raw) {
  std::string message = "must be a number, not " + quoted(raw);
  std::string with_point(trimmed(raw));
  const std::size_t comma = with_point.find(',');
  // Just one comma may be replaced. "1,2,3" gets no hint, and neither does "1,234.5", since
  // "1.234.5" does not parse.
  if (comma != std::string::npos && with_point.find(',', comma + 1) == std::string::npos) {
    with_point[comma] = '.';
    if (parse_number(with_point)) message += ": use a point: " + with_point;
  }
  return Problem{field, message};
}

// An amount of money read from `raw`, or the problem with it.
std::optional<Problem> read_amount(Field field, std::string_view raw, double& into) {
  const std::string_view text = trimmed(raw);
  if (text.empty()) return Problem{field, "is empty: enter an amount"};
  const auto value = parse_number(text);
  if (!value) return not_a_number(field, raw);
  // Only the size is bounded here. A value such as -5 is stored, and check() refuses it with a
  // reason that fits the field.
  if (!(std::fabs(*value) <= kMaxAmount)) {
    return Problem{field, "is too large for exact whole-hundredth arithmetic: at most " +
                              shortest(kMaxAmount) + ", not " + quoted(raw)};
  }
  into = *value;
  return std::nullopt;
}

// A percentage read from `raw`, or the problem with it; check() holds it to its range.
std::optional<Problem> read_percent(Field field, std::string_view raw, double& into) {
  const std::string_view text = trimmed(raw);
  if (text.empty()) return Problem{field, "is empty: enter a chance in percent"};
  const auto value = parse_number(text);
  if (!value) return not_a_number(field, raw);
  into = *value;
  return std::nullopt;
}

// Reads the items between commas and refuses the whole list at the first bad one, naming that item
// rather than the whole text.
std::optional<Problem> read_list(Field field, std::string_view raw, std::vector<double>& into) {
  std::vector<double> list;
  std::size_t from = 0;
  // `<=` lets the loop see an empty last item. In "0.1," the first pass leaves `from` at 4, the
  // text's length, so a second pass reads an empty item and refuses it; empty text is refused the
  // same way. After an item with no comma behind it, `from` is one past the length and the loop
  // ends.
  while (from <= raw.size()) {
    const std::size_t comma = std::min(raw.find(',', from), raw.size());
    const std::string_view item = trimmed(raw.substr(from, comma - from));
    const auto value = parse_number(item);
    if (!value) {
      return Problem{field,
                     "must be a number, not " + quoted(item) +
                         ": a list of base units separated by commas, such as 0.1, 0.2, 0.5"};
    }
    if (!(*value > 0))
      return Problem{field, "every base unit must be above 0, not " + quoted(item)};
    // A base unit given twice is one candidate: the work goes by candidates.
    if (std::find(list.begin(), list.end(), *value) == list.end()) list.push_back(*value);
    from = comma + 1;
  }
  // The list is built aside and moved in only here, so a bad third item does not leave the first
  // two behind in `into`.
  into = std::move(list);
  return std::nullopt;
}

// A choice's value or label, as the Rule or Progression it stands for.
template <class Value>
std::optional<Problem> read_choice(Field field, std::string_view text, Value& into) {
  const std::span<const Choice> all = choices(field);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The match is exact, with case and blanks counting. "Super Martingale" matches the label in
    // row 1 and so gives the same Progression as "Martingale Plus".
    if (text == all[i].value || text == all[i].label) {
      into = static_cast<Value>(i);
      return std::nullopt;
    }
  }
  std::string allowed;
  for (const std::string& t : choice_texts(field)) allowed += (allowed.empty() ? "" : ", ") + t;
  return Problem{field, "must be one of " + allowed + ", not " + quoted(text)};
}

std::optional<Problem> read_text(Field field, std::string_view text, std::string& into) {
  if (text.empty()) return Problem{field, "must not be empty"};
  // The casino and table stand on the report's subject line and the address on its "To: " line; a
  // line break in one would end that line early.
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    return Problem{field, "must not hold a line break"};
  }
  const std::size_t most = field == Field::kTo ? kMaxAddress : kMaxText;
  if (text.size() > most) {
    return Problem{field, "is " + std::to_string(text.size()) +
                              " characters long; the report carries at most " +
                              std::to_string(most)};
  }
  into = std::string(text);
  return std::nullopt;
}

// Joins with bare commas, a form read_list takes back; shortest() keeps each number's value
// through the round trip.
std::string list_text(const std::vector<double>& values) {
  std::string out;
  for (const double v : values) out += (out.empty() ? "" : ",") + shortest(v);
  return out;
}

}  // namespace

// Amounts are passed on as given, without rounding; ladder(), for one, rounds the balance, goal
// and loss limit itself.
odds::LiveGame live_game(const GameInputs& in) {
  odds::LiveGame game;
  game.progression = in.progression;
  game.base_unit = in.base_unit;
  game.initial_balance = in.balance;
  game.goal = in.goal;
  game.max_loss = in.max_loss;
  game.table_limit = in.table_limit;
  game.rule = in.rule;
  return game;
}

// Filled by position, so the order here must follow the members of SimulatorGame. The rule,
// progression and table limit play no part in this game.
odds::SimulatorGame simulator_game(const GameInputs& in) {
  return {in.base_unit, in.balance, in.goal, in.max_loss};
}

std::span<const FieldInfo> fields() { return kFields; }
const FieldInfo& info(Field field) { return kFields[static_cast<std::size_t>(field)]; }

std::span<const Choice> choices(Field field) {
  if (field == Field::kRule) return kRules;
  if (field == Field::kProgression) return kProgressions;
  return {};
}

const Choice& choice(Rule rule) { return kRules[static_cast<std::size_t>(rule)]; }
const Choice& choice(Progression progression) {
  return kProgressions[static_cast<std::size_t>(progression)];
}

// The label is added only where it differs from the value: "Martingale" is listed once, "FTW" with
// (or "Follow The Winner"). The string_view makes the comparison one of characters, not of
// pointers.
std::vector<std::string> choice_texts(Field field) {
  std::vector<std::string> out;
  for (const Choice& c : choices(field)) {
    out.push_back("\"" + std::string(c.value) + "\"" +
                  (std::string_view(c.label) != c.value ? " (or \"" + std::string(c.label) + "\")"
                                                        : std::string()));
  }
  return out;
}

std::string default_text(Field field) {
  // A fresh GameInputs holds the defaults from its declaration, so a default changed there shows
  // up here by itself.
  const GameInputs d;
  switch (field) {
    case Field::kBaseUnit: return shortest(d.base_unit);
    case Field::kBalance: return shortest(d.balance);
    case Field::kGoal: return shortest(d.goal);
    case Field::kMaxLoss: return shortest(d.max_loss);
    case Field::kTableLimit: return shortest(d.table_limit);
    case Field::kRule: return text(d.rule);
    case Field::kProgression: return text(d.progression);
    case Field::kBaseUnits: return list_text(d.base_units);
    case Field::kCasino: return d.casino;
    case Field::kTable: return d.table;
    case Field::kCurrency: return d.currency;
    case Field::kTo: return d.to;
    case Field::kVersion: return d.version;
    case Field::kTargetChance: return shortest(d.target_chance);
  }
  return {};
}

// Judges one field's text by itself, so fields can be read in any order. Run check() once they are
// all in.
std::optional<Problem> read_field(Field field, std::string_view text, GameInputs& into) {
  switch (field) {
    case Field::kBaseUnit: return read_amount(field, text, into.base_unit);
    case Field::kBalance: return read_amount(field, text, into.balance);
    case Field::kGoal: return read_amount(field, text, into.goal);
    case Field::kMaxLoss: return read_amount(field, text, into.max_loss);
    case Field::kTableLimit: return read_amount(field, text, into.table_limit);
    case Field::kRule: return read_choice(field, text, into.rule);
    case Field::kProgression: return read_choice(field, text, into.progression);
    case Field::kBaseUnits: return read_list(field, text, into.base_units);
    case Field::kCasino: return read_text(field, text, into.casino);
    case Field::kTable: return read_text(field, text, into.table);
    case Field::kCurrency: return read_text(field, text, into.currency);
    case Field::kTo: return read_text(field, text, into.to);
    case Field::kVersion: return read_text(field, text, into.version);
    case Field::kTargetChance: return read_percent(field, text, into.target_chance);
  }
  return std::nullopt;
}

// Problems come out in the order of the tests below, not in the order of `used`. The candidates in
// base_units are not judged here; unplayable_base_unit takes one base unit at a time.
std::vector<Problem> check(const GameInputs& in, Game game, std::span<const Field> used) {
  const auto uses = [&](Field f) {
    for (const Field u : used) {
      if (u == f) return true;
    }
    return false;
  };
  std::vector<Problem> out;
  // Balance, goal and loss limit are rounded before they are tested, so 0.004 counts as 0 and is
  // refused.
  const double start = round2(in.balance);
  if (uses(Field::kBalance) && !(start > 0)) {
    out.push_back({Field::kBalance, "must be above 0, not " + shortest(in.balance)});
  }
  if (uses(Field::kGoal)) {
    if (round2(in.goal) < 0) {
      out.push_back({Field::kGoal, "must not be negative, not " + shortest(in.goal)});
    } else if (!(round2(in.goal) > 0)) {
      out.push_back({Field::kGoal, "must be above 0, not " + shortest(in.goal) +
                                       ": a run with no goal plays no round"});
    }
  }
  if (uses(Field::kMaxLoss)) {
    const double loss = round2(in.max_loss);
    if (loss < 0) {
      out.push_back({Field::kMaxLoss, "must not be negative, not " + shortest(in.max_loss)});
    } else if (!(loss > 0)) {
      out.push_back({Field::kMaxLoss, "must be above 0, not " + shortest(in.max_loss) +
                                          ": no stake fits within a loss limit of 0"});
    } else if (uses(Field::kBalance) && loss > start) {
      // With a balance of 100, a loss limit of 100.01 is refused while 100 passes, as the loss
      // line then lies at exactly 0. If the balance is not among `used`, the two are not compared.
      out.push_back({Field::kMaxLoss,
                     shortest(in.max_loss) + " is above the balance, " + money_text(start) +
                         ": the table cannot cover stakes past the balance, so no loss limit "
                         "may lie below 0"});
    }
  }
  // Tested unrounded, unlike the amounts above. Written as !(x > 0), the test also refuses a NaN,
  // for which every comparison is false.
  if (uses(Field::kTableLimit) && !(in.table_limit > 0)) {
    out.push_back({Field::kTableLimit, "must be above 0, not " + shortest(in.table_limit)});
  }
  if (uses(Field::kBaseUnit)) {
    // in.progression counts here even when the progression is not among `used`; it then has
    // whatever value `in` holds, such as its default.
    if (auto why = unplayable_base_unit(game, in.base_unit, in.progression)) {
      out.push_back({Field::kBaseUnit, std::move(*why)});
    }
  }
  if (uses(Field::kTargetChance) && !(in.target_chance > 0 && in.target_chance <= 100)) {
    out.push_back({Field::kTargetChance, "must be above 0 and at most 100 (a percentage), not " +
                                             shortest(in.target_chance)});
  }
  return out;
}

std::optional<std::string> unplayable_base_unit(Game game, double base_unit,
                                                Progression progression) {
  const std::string unit = shortest(base_unit);
  // The live game bets 18 numbers a round, the simulator's one group of six.
  const double numbers = game == Game::kLive ? 18 : 6;
  // A base unit of 0.1 gives a first stake of 1.80 in the live game and 0.60 in the simulator's.
  const double first = round2(numbers * base_unit);
  // Tested before the sign, so that a positive unit too small to bet gets a reason that explains
  // the rounding: 0.0002 live is 18 * 0.0002 = 0.0036, which rounds to 0.
  if (first == 0) {
    return unit + " gives a first stake of 0 (" + shortest(numbers) +
           " times the base unit, to the cent); " +
           (game == Game::kLive ? "such a run never ends" : "nothing would be bet");
  }
  if (!(first > 0)) return unit + " must be above 0";
  // Only the live game looks at the progression; for the simulator's the argument has no effect.
  if (game == Game::kLive) {
    if (const auto why = live::booking::unplaceable(base_unit, progression)) {
      return unit + ": " + *why;
    }
  } else if (!(round2(first / 6) > 0)) {
    // For example, 0.004 gives 6 * 0.004 = 0.024, a first stake of 0.02; a sixth of that rounds to
    // 0.
    return unit + ": the first stake, " + money_text(first) +
           ", is less than one cent per number (over 6, to the cent): no chip can be placed for it";
  }
  return std::nullopt;
}

std::string message(const Problem& problem, Naming naming) {
  const FieldInfo& f = info(problem.field);
  std::string name;
  switch (naming) {
    case Naming::kOption: name = std::string("--") + f.option; break;
    case Naming::kPositional:
      // Some fields have no positional name, and a std::string must not be built from a null
      // pointer. The table limit is therefore named "--table-limit" here too.
      name = f.positional ? f.positional : std::string("--") + f.option;
      break;
    case Naming::kPage: name = f.words; break;
  }
  return name + " " + problem.reason;
}

std::string shortened(std::string_view text) {
  constexpr std::size_t kMost = 80 - 2;  // the quotes around it
  // Lengths are in bytes. 78 bytes stay whole; from 79 on, at most 75 are kept and "..." brings
  // the text back to 78 or fewer.
  if (text.size() <= kMost) return std::string(text);
  // Cut at a character's start, not inside one of UTF-8's sequences.
  std::size_t keep = kMost - 3;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return std::string(text.substr(0, keep)) + "...";
}

// The text is cut before the quotes go on, so the closing quote is still there after a cut.
std::string quoted(std::string_view text) { return "\"" + shortened(text) + "\""; }

// Tries 0, 1, 2... digits until the text reads back as the same double: 0.1 first gives "0", which
// does not, then "0.1", which does.
std::string shortest(double value) {
  char text[400];
  // Plain decimals for the amounts people type (0.0001, not 1e-04); exponents beyond them.
  // The fewest digits that read back as the value (the WebAssembly build's library has no
  // floating-point to_chars, so the digits are found by trying).
  const double size = std::fabs(value);
  const bool plain = size == 0 || (size >= 1e-9 && size < 1e16);
  // 40 is enough for plain decimals: a double needs at most 17 significant digits, and at 1e-9 the
  // last of them is the 25th decimal. A NaN equals nothing, so it runs through all the passes and
  // ends as the library's text for it.
  for (int digits = 0; digits <= 40; ++digits) {
    std::snprintf(text, sizeof text, plain ? "%.*f" : "%.*e", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace halvorn::inputs
