/*
 * Turns the fields of the shared input description into command-line options, reads them back from
 * parsed arguments, and writes them out as JSON. A command states its fields once in a
 * FieldsTaken; read_game_inputs uses it to decide what to read and check, and input_json uses it
 * to decide what to report, so both should get the same one. Faults in a value leave as
 * UsageError, worded by the description.
 */
#include "tools/rotamor-sim/inputs.h"

#include <algorithm>

#include "strategy/money.h"

namespace rotamor_sim::cli {

namespace in = halvorn::inputs;

// An empty `help` or `fallback` means "use the description's text", so a caller cannot ask for an
// empty default through this function.
Option field_option(Field field, const std::string& help, const std::string& fallback) {
  const in::FieldInfo& f = in::info(field);
  // The placeholder for fields without a case below, such as the balance and the goal.
  const char* value = "X";
  switch (field) {
    case Field::kTableLimit: value = "L"; break;
    case Field::kRule: value = "R"; break;
    case Field::kProgression: value = "P"; break;
    case Field::kBaseUnits: value = "X,Y,..."; break;
    case Field::kCasino:
    case Field::kCurrency: value = "C"; break;
    case Field::kTable: value = "T"; break;
    case Field::kTo: value = "ADDRESS"; break;
    case Field::kVersion: value = "V"; break;
    case Field::kTargetChance: value = "T"; break;
    default: break;
  }
  return {f.option, value, help.empty() ? f.help : help,
          fallback.empty() ? in::default_text(field) : fallback, in::choice_texts(field)};
}

Option field_option_without_default(Field field, const std::string& help) {
  Option option = field_option(field, help);
  // Cleared afterwards because passing an empty fallback to field_option would bring the default
  // text back.
  option.fallback.clear();
  return option;
}

std::vector<Option> table_options() {
  return {field_option(Field::kCasino), field_option(Field::kTable),
          field_option(Field::kCurrency)};
}

void refuse_live_options(const Args& args, bool live) {
  // Presence is what counts: an option typed with its default value is refused as well.
  if (!live && (args.values.count("progression") || args.values.count("table-limit") ||
                args.values.count("rule"))) {
    throw UsageError("--progression, --rule and --table-limit need --live");
  }
}

// Works in three stages: the number of positional values, then each value by itself, then all of
// them together. The first problem found ends the reading.
GameInputs read_game_inputs(const Args& args, const FieldsTaken& taken) {
  expect_positional(args, taken.positional.size(),
                    [&] {
                      // Joins the expected names with single spaces for the message. The string is
                      // a temporary that lives until the expect_positional call is over, so the
                      // pointer from c_str() must not be kept beyond it.
                      std::string names;
                      for (const Field f : taken.positional)
                        names += (names.empty() ? "" : " ") + std::string(in::info(f).positional);
                      return names;
                    }()
                        .c_str());
  GameInputs out;
  std::vector<Field> used;
  for (std::size_t i = 0; i < taken.positional.size(); ++i) {
    const Field field = taken.positional[i];
    // The index relies on the count check above having accepted the arguments.
    if (const auto problem = in::read_field(field, args.positional[i], out)) {
      throw UsageError(in::message(*problem, in::Naming::kPositional));
    }
    used.push_back(field);
  }
  for (const Field field : taken.options) {
    const auto it = args.values.find(in::info(field).option);
    if (it != args.values.end()) {
      if (const auto problem = in::read_field(field, it->second, out)) {
        throw UsageError(in::message(*problem, in::Naming::kOption));
      }
    }
    // Recorded even when the option was absent, so the default left in `out` takes part in the
    // check of the whole.
    used.push_back(field);
  }
  const auto problems = in::check(out, taken.game, used);
  if (!problems.empty()) {
    const Field field = problems.front().field;
    // A field can be positional in one command and an option in another, so the message takes its
    // naming from the list this command put it in.
    const bool positional = std::find(taken.positional.begin(), taken.positional.end(), field) !=
                            taken.positional.end();
    throw UsageError(
        in::message(problems.front(), positional ? in::Naming::kPositional : in::Naming::kOption));
  }
  return out;
}

// Gives the raw text, not the resolved value; shown_choice compares the two.
std::string given_text(const Args& args, Field field) {
  return args.text(in::info(field).option, in::default_text(field));
}

std::string shown_choice(const std::string& value, const std::string& given) {
  return given == value ? value : value + " (given as " + in::quoted(given) + ")";
}

double cents_exact(double amount) { return halvorn::round2(amount); }

// Only the fields in `taken` appear, under the keys of the description, so a default that the
// command never took is not reported as an input.
nlohmann::json input_json(const GameInputs& in, const FieldsTaken& taken) {
  nlohmann::json out = {{"game", taken.game == Game::kLive ? "live" : "simulator"}};
  const auto put = [&](Field field) {
    const char* key = in::info(field).key;
    // There is no default case: a new Field needs a case here, or it would be left out of the
    // JSON.
    switch (field) {
      // The base unit is not rounded by the game: its multiples are.
      case Field::kBaseUnit: out[key] = in.base_unit; break;
      case Field::kBalance: out[key] = cents_exact(in.balance); break;
      case Field::kGoal: out[key] = cents_exact(in.goal); break;
      case Field::kMaxLoss: out[key] = cents_exact(in.max_loss); break;
      // Passed on unrounded, unlike the three amounts above.
      case Field::kTableLimit: out[key] = in.table_limit; break;
      case Field::kRule: out[key] = in::text(in.rule); break;
      case Field::kProgression: out[key] = in::text(in.progression); break;
      case Field::kBaseUnits: out[key] = in.base_units; break;
      case Field::kCasino: out[key] = in.casino; break;
      case Field::kTable: out[key] = in.table; break;
      case Field::kCurrency: out[key] = in.currency; break;
      case Field::kTo: out[key] = in.to; break;
      case Field::kVersion: out[key] = in.version; break;
      case Field::kTargetChance: out[key] = in.target_chance; break;
    }
  };
  for (const Field f : taken.positional) put(f);
  for (const Field f : taken.options) put(f);
  return out;
}

}  // namespace rotamor_sim::cli
