// The game's inputs on the command line: each field of the description
// (analysis/odds/game_inputs.h) as an option or a positional value, read and checked by one
// function before anything runs or is written. The module's entry points check nothing
// themselves, so the program refuses here what no run could play.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "tools/rotamor-sim/cli.h"

namespace rotamor_sim::cli {

using halvorn::inputs::Field;
using halvorn::inputs::Game;
using halvorn::inputs::GameInputs;

// What the outcomes of a live run mean, for the help of the commands that show them.
inline constexpr const char* kLiveOutcomes =
    "Outcomes of a live run: Won, the balance reached the start plus the goal; Lost, the next "
    "stake could take the balance below the start minus the loss limit; Table Limit, a sixth of "
    "the next stake is above the table's limit; Tied, the next stake could not be "
    "paid while the balance was exactly the start, so neither Lost nor Table Limit applies (a "
    "loss limit below the first stake does it). The table limit is the limit the host reports "
    "for the table (its max_bets); before each round the run compares a sixth of the round's "
    "stake with it.";

// The option of `field`: its name, help, default and allowed values from the description;
// `help` and `fallback`, when given, say it as the command means it.
Option field_option(Field field, const std::string& help = {}, const std::string& fallback = {});
// The option of `field` as field_option gives it, but with no default shown: for an option that
// must be given, or whose absence means something of its own.
Option field_option_without_default(Field field, const std::string& help = {});
// The casino, table and currency options of the commands that ask the host.
std::vector<Option> table_options();

// Which fields a command takes, and how.
struct FieldsTaken {
  Game game = Game::kLive;
  std::vector<Field> positional;  // in the order of the command line
  std::vector<Field> options;     // each from its option, when given, else its default
};

// The fields of `taken` read from `args` and checked as a whole; throws UsageError with the
// first problem, named as the command line gave the field.
GameInputs read_game_inputs(const Args& args, const FieldsTaken& taken);

// Throws UsageError when the live game's options (--progression, --rule, --table-limit) are
// given to a command that plays the simulator's game (`live` false).
void refuse_live_options(const Args& args, bool live);

// The value `args` gives a choice by, as it was typed ("Follow The Loser"), or its default.
std::string given_text(const Args& args, Field field);
// How a choice is shown: its value, and the label it was given by, if any
// ("Go against (given as \"Follow The Loser\")").
std::string shown_choice(const std::string& value, const std::string& given);
inline std::string shown_choice(halvorn::Rule value, const std::string& given) {
  return shown_choice(halvorn::inputs::text(value), given);
}
inline std::string shown_choice(halvorn::Progression value, const std::string& given) {
  return shown_choice(halvorn::inputs::text(value), given);
}

// The "input" object of a command's JSON: the fields of `taken` as the game plays them (money to
// the cent, choices resolved) and which game.
nlohmann::json input_json(const GameInputs& in, const FieldsTaken& taken);

// An amount of money for JSON: exactly to the cent.
double cents_exact(double amount);

}  // namespace rotamor_sim::cli
