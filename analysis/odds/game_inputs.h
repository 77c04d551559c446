// The inputs of a game, described once for the command line and the odds page: each field's
// names (its JSON key, its command-line option and positional name, the page's field id and the
// words the page's messages use), its default, how its text is read, and the checks that
// decide whether any run can be played with it. Both interfaces read every field through
// `read_field` and judge the whole through `check`, so they refuse the same inputs with the same
// reason; only how the field is named in the message differs (`message`).
//
// The choices carry the value the module compares, exactly, and the label the page and the
// host's menu show; either is accepted and stands for the value. Read, a choice is a Rule or a
// Progression (strategy/choices.h); these tables are where the analysis turns one back into its
// texts.
//
// Everything here is a pure function of its arguments; no allocation outlives a call but the
// returned values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/odds/odds.h"
#include "strategy/choices.h"

namespace halvorn::inputs {

enum class Field {
  kBaseUnit,
  kBalance,
  kGoal,
  kMaxLoss,
  kTableLimit,
  kRule,
  kProgression,
  kBaseUnits,
  kCasino,
  kTable,
  kCurrency,
  kTo,
  kVersion,
  kTargetChance,
};

// Which game the amounts are for: the simulator's (one group of six a round) or the live one
// (18 numbers a round).
enum class Game { kSimulator, kLive };

struct FieldInfo {
  Field field;
  const char* key;         // in the JSON's "input" object: "max_loss"
  const char* option;      // the command-line option, without "--": "max-loss"
  const char* positional;  // the command line's positional name: "MAX_LOSS"; null: none
  const char* page_id;     // the odds page's field id: "max-loss"; null: the page has none
  const char* words;       // how the page's messages name it: "the loss limit"
  const char* help;        // what it is, for the command line's help
};

// Every field, in the order of `Field`.
std::span<const FieldInfo> fields();
const FieldInfo& info(Field field);

// One allowed value of a choice: the value the module compares and the label shown for it.
struct Choice {
  const char* value;
  const char* label;
};
// The choices of `field` (kRule or kProgression), in the order of Rule and of Progression;
// empty for any other field.
std::span<const Choice> choices(Field field);
// The texts of a rule and of a progression: its value, as every output writes it, and its label.
const Choice& choice(Rule rule);
const Choice& choice(Progression progression);
inline const char* text(Rule rule) { return choice(rule).value; }
inline const char* text(Progression progression) { return choice(progression).value; }
// The allowed values as a message lists them: "\"Martingale Plus\" (or \"Super Martingale\")".
std::vector<std::string> choice_texts(Field field);

// The values of every field, starting at their defaults: the one place each default is written.
struct GameInputs {
  double base_unit = 0.1;
  double balance = 100;
  double goal = 5;
  double max_loss = 50;
  // Per number, as the host reports it (its max_bets); before each round a live run compares a
  // sixth of the round's stake with it.
  double table_limit = 500;
  Rule rule = Rule::kGoAgainst;
  Progression progression = Progression::kMartingale;
  std::vector<double> base_units = {0.1, 0.2, 0.5, 1, 2, 5};
  std::string casino = "Demo Casino";
  std::string table = "European Roulette";
  std::string currency = "EUR";
  std::string to = "player@example.com";
  std::string version = "1.0";
  // In percent: the chance of Won the target searches look for (analysis/odds/target.h).
  double target_chance = 90;
};

// The games the engine solves for `in`.
odds::LiveGame live_game(const GameInputs& in);
odds::SimulatorGame simulator_game(const GameInputs& in);

// The default of `field` as its text reads back ("0.1", "Go against", "0.1,0.2,0.5,1,2,5").
std::string default_text(Field field);

// Why a field's value is refused: the rest of a sentence that starts with the field's name
// ("must be above 0, not -5", "100.01 is above the balance, 100.00: ...").
struct Problem {
  Field field;
  std::string reason;

  bool operator==(const Problem&) const = default;
};

// The largest amount either interface takes: every balance, stake and limit the game reaches
// from here stays within exact whole-hundredth arithmetic (2^36 hundredths).
inline constexpr double kMaxAmount = 1e10;
// The longest casino, table, currency or version: the report's subject line holds the casino and
// the table, and no e-mail line may hold more than 998 characters.
inline constexpr std::size_t kMaxText = 400;
// The longest address: it stands on the report's "To: " line.
inline constexpr std::size_t kMaxAddress = 998 - 4;

// Reads `text` into `field` of `into`: a number written in full (surrounding blanks ignored),
// at most kMaxAmount in size; a choice's value or label, resolved to the value; a list of
// numbers above 0 separated by commas; a text that is not empty, holds no line break and is not
// longer than the report can carry. On a problem `into` keeps its value.
std::optional<Problem> read_field(Field field, std::string_view text, GameInputs& into);

// Every problem of `in` among the fields of `used` (the fields a command or the page takes):
// a balance not above 0, a goal or loss limit not above 0 (no round would be played) or
// negative, a loss limit above the balance, a table limit not above 0, a base unit whose first
// stake or stake per number is less than one cent in `game`, a target chance not above 0 or
// above 100. Each field's first problem only.
std::vector<Problem> check(const GameInputs& in, Game game, std::span<const Field> used);

// Why no table can play `base_unit` in `game`, as the rest of a sentence that starts with the
// base unit's name ("0.004: the first stake, 0.07, is less than one cent per number ..."); none
// when it can be played.
std::optional<std::string> unplayable_base_unit(Game game, double base_unit,
                                                Progression progression);

// How a message names the field: on the command line by its option ("--max-loss") or, where
// it was given as one, its positional name ("MAX_LOSS"); on the page in words ("the loss limit").
enum class Naming { kOption, kPositional, kPage };
std::string message(const Problem& problem, Naming naming);

// `text` in double quotes, cut to at most 80 characters in all ("...\"" ends a cut one), so that
// no message echoes a long argument whole.
std::string quoted(std::string_view text);
// `text` cut as `quoted` cuts it, without the quotes.
std::string shortened(std::string_view text);

// The shortest text without an exponent that reads back as `value` (exponents beyond 1e16).
std::string shortest(double value);

}  // namespace halvorn::inputs
