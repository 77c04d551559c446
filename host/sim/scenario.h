// A scripted table: the answers and results a scenario file gives the stand-in table.
//
// A scenario is a JSON object whose keys are all optional; what it does not give, or has used
// up, the table decides itself. Reading one checks every key and value and throws
// std::runtime_error naming the first one that is wrong, so a typo never passes silently.
// Every failure of reading a scenario, also a document that is not JSON, nests deeper than
// kMaxScenarioNesting or holds a number outside the range of a double, is such an error naming
// the source; messages describe containers by kind and never copy them.
#pragma once

#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/rotamor.h"

namespace rotamor_sim {

// The fewest past results a table shows before its first spin.
inline constexpr std::size_t kMinHistory = 13;
// The deepest nesting of arrays and objects a scenario may have (a scenario needs four).
inline constexpr int kMaxScenarioNesting = 64;

// A table that does not keep to the odds: each pocket of `pockets` comes up `weight` times as
// often as each other pocket.
struct Bias {
  std::vector<int> pockets;
  double weight = 1;

  bool operator==(const Bias&) const = default;
};
// The most a bias may weigh.
inline constexpr double kMaxBiasWeight = 1000;

struct Scenario {
  std::optional<std::vector<int>> history;  // past results, latest first
  std::deque<int> spins;                    // results of the coming spins, in order
  std::deque<bool> can_I_bet;               // answers, used in order
  std::deque<bool> bet_time_closed;
  std::deque<bool> is_light;
  std::optional<std::vector<double>> max_bets;                  // the answer, every time
  std::optional<std::vector<double>> base_units;                // the candidates, every time
  std::deque<rotamor::PlacementAnswer> optimize_bet_placement;  // answers, used in order
  // The wheel's bias, for the spins it draws (scripted spins are as given); none: every pocket
  // is as likely. In a scenario: {"pocket": 17, "weight": 2}, or {"pockets": [...], "weight": 2}
  // for several (a whole group by its members).
  std::optional<Bias> bias;
};

// Reads a bias as a scenario gives it; `source` names it in the error.
Bias parse_bias(const nlohmann::json& value, const std::string& source);

// `source` names the document in error messages (the file's path).
Scenario parse_scenario(const nlohmann::json& document, const std::string& source);
// Parses `text` as one JSON document and reads it as above.
Scenario parse_scenario_text(std::string_view text, const std::string& source);
Scenario load_scenario(const std::filesystem::path& file);

}  // namespace rotamor_sim
