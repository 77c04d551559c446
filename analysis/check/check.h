// The record check: how a player's own record stands against the exact odds of the live game.
//
// From the spins: the counts of the 37 pockets, and of 0 and the runner's six groups, against
// their chances (Pearson's statistic, its p-value from the chi-square distribution when every
// expected count is at least 5, else from simulated tables that keep to the odds); from the
// balance series, the hits of the rounds against the chance of each round's numbers. From the
// runs: the count of Won against P(Won), the total of the runs against the exact distribution of
// the total of that many runs, and the final balances against the exact distribution of one
// run's final balance (Kolmogorov-Smirnov, with a simulated p-value). Each p-value is also said
// in words, and when there are several the smallest is corrected for their number (Holm).
//
// Simulated p-values use fixed seeds, so the same files give the same answer everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/check/records.h"
#include "analysis/odds/game_inputs.h"

namespace halvorn::check {

struct Settings {
  // The settings the records do not hold (loss limit, progression, rule, table limit), and the
  // balance, goal and base unit the run records must have to count.
  inputs::GameInputs game;
  bool skip_bad = false;                   // compute from the lines that can be read
  std::size_t table_simulations = 100000;  // simulated tables, for a pocket test of few spins
  std::size_t record_simulations = 2000;   // simulated records, for the final balances
  std::uint64_t seed = 36;                 // of both simulations
};

// Lines that cannot be read, given without skip_bad: nothing is computed. The message names
// each (file, line, why), the first 20 of them.
struct Unreadable : std::runtime_error {
  Unreadable(const std::string& message, std::vector<BadLine> lines)
      : std::runtime_error(message), bad(std::move(lines)) {}
  std::vector<BadLine> bad;
};

// The whole check as JSON: "input" (settings, files and their formats), "skipped" (lines and
// records left out, with why), "spins", "runs", "tests" (count, smallest_p_holm), "sentences"
// (each result in words) and "notes"; a part with no data is null. Throws Unreadable, and
// std::invalid_argument or odds::TooLarge when the exact odds of the settings cannot be had.
nlohmann::json check(const Records& records, const Settings& settings);

// The check as the odds page asks for it: `request` is a JSON object of the page's field texts
// ("balance", "goal", "max-loss", "base-unit", "progression", "rule", "table-limit"), "files"
// (an array of {"name", "text"}) and "skip_bad" (true or false). The answer is a JSON text: the
// object of `check` with "error" null, or {"error": why, "field_errors": {field id: reason},
// "bad": [{file, line, why}]} when nothing was computed. Never throws.
std::string answer(const std::string& request);

// "at one table in 40": how often a p-value comes up, in words.
std::string how_often(double p);

}  // namespace halvorn::check
