// The inputs that several rotamor-sim commands share: their defaults, the choices with the page's
// labels as aliases, and the one check of the money amounts that every command applies before
// anything runs or is written. The module's entry points check nothing themselves, so the
// program refuses here what no run could play.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/rotamor-sim/cli.h"

namespace rotamor_sim::cli {

inline constexpr const char* kDefaultCasino = "Demo Casino";
inline constexpr const char* kDefaultTable = "European Roulette";
inline constexpr const char* kDefaultCurrency = "EUR";
inline constexpr const char* kDefaultRule = "Go against";
inline constexpr const char* kDefaultProgression = "Martingale";

// What the outcomes of a live run mean, for the help of the commands that show them.
inline constexpr const char* kLiveOutcomes =
    "Outcomes of a live run: Won, the balance reached the start plus the goal; Lost, the next "
    "stake could take the balance below the start minus the loss limit; Table Limit, a sixth of "
    "the next stake is above the table's limit; Tied, the next stake could not be "
    "paid while the balance was exactly the start, so neither Lost nor Table Limit applies (a "
    "loss limit below the first stake does it). The table limit is the limit the host reports "
    "for the table (its max_bets); before each round the run compares a sixth of the round's "
    "stake with it.";

// The casino, table and currency options of the commands that ask the host.
std::vector<Option> table_options();

// One allowed value of a choice and the page's label that stands for it.
struct Choice {
  const char* value;
  const char* alias;  // what the page shows; accepted as the same value
};
inline constexpr Choice kRules[] = {{"Go against", "Follow The Loser"}, {"FTW", "Follow The Winner"}};
inline constexpr Choice kProgressions[] = {
    {"Martingale", nullptr}, {"Martingale Plus", "Super Martingale"}, {"Fibonacci", nullptr}};

// The allowed values of the choices as the help lists them, aliases with what they stand for.
std::vector<std::string> rule_values();
std::vector<std::string> progression_values();

// The value that `text` names, an alias resolved; throws UsageError naming `what` and listing
// the allowed values otherwise. The texts are compared exactly, as the module compares them.
std::string rule_named(const std::string& text, const std::string& what = "--rule");
std::string progression_named(const std::string& text,
                              const std::string& what = "--progression");
// How a choice is shown: its value, and the alias it was given by, if any
// ("Go against (given as \"Follow The Loser\")").
std::string shown_choice(const std::string& value, const std::string& given);

enum class Game { kSimulator, kLive };

// The money of one game as a command was given it.
struct GameInputs {
  Game game = Game::kLive;
  std::optional<double> base_unit;  // none for the commands that take candidates from the host
  double balance = 0;
  double goal = 0;
  double max_loss = 0;
  std::optional<double> table_limit;  // per number; none: the table's own
  // The progression of the live game; empty when it is only known in the run (--form).
  std::string progression;
  // The betting rule of the live game, for the commands that take it (--rule); empty otherwise.
  std::string rule;
};

// How the amounts are named in the messages of a command.
struct InputNames {
  const char* base_unit;
  const char* balance;
  const char* goal;
  const char* max_loss;
  const char* table_limit;
};
inline constexpr InputNames kOptionNames = {"--base-unit", "--balance", "--goal", "--max-loss",
                                            "--table-limit"};
inline constexpr InputNames kPositionalNames = {"BASE_UNIT", "BALANCE", "GOAL", "MAX_LOSS",
                                                "--table-limit"};

// Throws UsageError with the reason when no run can be played with `in`: a balance that is not
// above 0, a negative goal or loss limit, a loss limit above the balance (the table cannot
// cover stakes past it), a table limit that is not above 0, or a base unit whose first stake,
// or whose stake per number, is less than one cent. The amounts are judged as the game rounds
// them, to the cent.
void check_game(const GameInputs& in, const InputNames& names);

// Why no table can play `base_unit` in `game` (its first stake, or its stake per number, is
// less than one cent, or it is not above 0), as the rest of a sentence that starts with the
// base unit (" gives a first stake of 0 ...", ": the first stake, ..."); none when it can be
// played. `progression` is the live game's, or empty when it is not known yet.
std::optional<std::string> unplayable_base_unit(Game game, double base_unit,
                                                const std::string& progression);

// The "input" object of a command's JSON: the amounts as the game plays them (to the cent) and
// the progression as resolved.
nlohmann::json input_json(const GameInputs& in);

// An amount of money for JSON: exactly to the cent.
double cents_exact(double amount);

}  // namespace rotamor_sim::cli
