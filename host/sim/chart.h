// The statistics window drawn as an SVG chart: the balance over the spins, each spin marked won
// or lost, with the starting balance, the goal line and the loss line labelled, the stake and
// the last balance shown above the plot, and, once the run is over, its outcome and why it
// stopped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rotamor_sim {

struct ChartData {
  std::string title;  // the window's title and the strategy's name
  std::vector<double> xs;
  std::vector<double> balances;
  double stake = 0;  // 0: none
  double starting_balance = 0;
  std::optional<double> goal_line;  // balances, not amounts: start + goal, start - loss
  std::optional<double> loss_line;
  bool final = false;                  // the run is over
  std::optional<std::string> outcome;  // "Won", "Lost", "Table Limit" or "Tied", once known
  std::optional<double> table_limit;   // the table's limit per number, for the stop reason
  std::optional<double> next_stake;    // the stake the run would have placed next, when known
};

// "goal: 105.00 (start + 5.00)": a line named with its balance and its distance from the
// start, as the player typed that distance.
std::string line_label(const std::string& what, double line, double start);

// Why a run that is over stopped before its goal, as one line; none for a won run, a run that
// is not over, or an outcome not known.
std::optional<std::string> stop_reason(const ChartData& data);

// A complete SVG document. The series are drawn pairwise up to the shorter of the two.
std::string render_chart(const ChartData& data);

// Writes the chart to a temporary file beside `file` and renames it over `file`, so that a
// viewer never reads half a chart. Throws std::runtime_error when it cannot.
void write_chart(const std::filesystem::path& file, const ChartData& data);

}  // namespace rotamor_sim
