// The statistics window drawn as an SVG chart: the balance over the spins, with the starting
// balance, the goal line and the loss line marked and the current stake shown.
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
  bool final = false;  // the run is over
};

// A complete SVG document. The series are drawn pairwise up to the shorter of the two.
std::string render_chart(const ChartData& data);

// Writes the chart to a temporary file beside `file` and renames it over `file`, so that a
// viewer never reads half a chart. Throws std::runtime_error when it cannot.
void write_chart(const std::filesystem::path& file, const ChartData& data);

}  // namespace rotamor_sim
