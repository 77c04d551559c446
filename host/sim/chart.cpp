/*
 * Turns one ChartData into the text of an SVG chart and, through write_chart, into a file.
 * render_chart composes the title and subtitle, takes a note from stop_reason, labels the goal and
 * loss rules with line_label, and hands everything to one Chart object that it renders last.
 * stop_reason and render_chart cut the two series to the shorter one in the same way, so both mean
 * the same point by the last balance. The functions share no state.
 */
#include "host/sim/chart.h"

#include <algorithm>
#include <cmath>

#include "host/sim/svg/palette.h"
#include "host/sim/svg/svg_chart.h"

namespace rotamor_sim {
namespace {

std::string amount(double v) { return halvorn::svg::format_number(v, 2); }

}  // namespace

std::string line_label(const std::string& what, double line, double start) {
  // The sign is written ahead of the absolute distance so that a space can stand between them: a
  // loss line of 95 with a start of 100 reads "(start - 5.00)". A distance of zero counts as plus.
  const double d = line - start;
  return what + ": " + amount(line) + " (start " + (d < 0 ? "- " : "+ ") + amount(std::fabs(d)) +
         ")";
}

std::optional<std::string> stop_reason(const ChartData& d) {
  // Past this test the outcome holds a value, which the dereferences below rely on.
  if (!d.final || !d.outcome || *d.outcome == "Won") return std::nullopt;
  const std::string next = d.next_stake ? "the next stake, " + amount(*d.next_stake) + ","
                                        : std::string("the next stake");
  const std::size_t points = std::min(d.xs.size(), d.balances.size());
  // Tested ahead of the loss line because this reason can be given without one.
  if (*d.outcome == "Table Limit") {
    return "stopped: a sixth of " + next + " would pass the table limit" +
           (d.table_limit ? " of " + amount(*d.table_limit) : std::string());
  }
  // With no loss line there is no balance to name, so the outcome itself is quoted, as in
  // "stopped: Lost".
  if (!d.loss_line) return "stopped: " + *d.outcome;
  std::string text = "stopped: " + next + " would pass the loss line at " + amount(*d.loss_line);
  if (*d.outcome == "Tied") return text + ", with the balance back at the start";
  // The points test keeps points - 1 from wrapping round on an empty series. With a last balance
  // of 97 and a loss line at 95 the text ends "(only 2.00 above it was left)".
  if (!d.next_stake && points > 0) {
    // Without the stake itself, what the stop test shows: it was more than the room left.
    text += " (only " + amount(d.balances[points - 1] - *d.loss_line) + " above it was left)";
  }
  return text;
}

std::string render_chart(const ChartData& d) {
  const std::size_t points = std::min(d.xs.size(), d.balances.size());
  std::string title = d.title;
  if (d.final) title += d.outcome ? ": " + *d.outcome : std::string(" (run over)");
  std::string subtitle;
  if (points > 0) {
    // The spin count is the last x value, not the number of points, and the plural is chosen from
    // the rounded text so that noun and number agree.
    const std::string spins = halvorn::svg::format_number(d.xs[points - 1], 0);
    subtitle = "after " + spins + (spins == "1" ? " spin" : " spins") + ": balance " +
               amount(d.balances[points - 1]) + ", ";
  }
  subtitle += d.stake != 0 ? "stake " + amount(d.stake) : std::string("no stake");
  // The last spin, as the balance tells it: up after a win, down after a loss.
  const int last_move = points < 2                                        ? 0
                        : d.balances[points - 1] > d.balances[points - 2] ? 1
                        : d.balances[points - 1] < d.balances[points - 2] ? -1
                                                                          : 0;
  if (last_move != 0) subtitle += last_move > 0 ? ", last spin won" : ", last spin lost";
  halvorn::svg::Chart chart(title, subtitle);
  chart.x_axis.title = "spin";
  chart.x_axis.whole = true;
  chart.y_axis.title = "balance";
  if (const auto why = stop_reason(d)) chart.note(*why, halvorn::palette::kVermillion);

  chart.y_rule(d.starting_balance, halvorn::palette::kGrey, "start: " + amount(d.starting_balance),
               "start");
  if (d.goal_line) {
    chart.y_rule(*d.goal_line, halvorn::palette::kGreen,
                 line_label("goal", *d.goal_line, d.starting_balance), "goal");
  }
  if (d.loss_line) {
    chart.y_rule(*d.loss_line, halvorn::palette::kVermillion,
                 line_label("loss line", *d.loss_line, d.starting_balance), "loss");
  }
  std::vector<double> xs(d.xs.begin(), d.xs.begin() + static_cast<long>(points));
  std::vector<double> ys(d.balances.begin(), d.balances.begin() + static_cast<long>(points));
  chart.line(xs, ys, halvorn::palette::kBlue, "balance", "balance");
  // A point above the one before it follows a won spin, one below a lost spin (or a stake
  // taken while betting was closed).
  std::vector<double> won_x, won_y, lost_x, lost_y;
  // Starts at 1 because the first point has nothing to be compared with. Equal neighbours get no
  // marker: balances 100, 105, 105, 103 mark index 1 as won and index 3 as lost.
  for (std::size_t i = 1; i < points; ++i) {
    if (ys[i] > ys[i - 1]) {
      won_x.push_back(xs[i]);
      won_y.push_back(ys[i]);
    } else if (ys[i] < ys[i - 1]) {
      lost_x.push_back(xs[i]);
      lost_y.push_back(ys[i]);
    }
  }
  chart.points(std::move(won_x), std::move(won_y), halvorn::palette::kGreen, "won spin", "won",
               3.5);
  chart.points(std::move(lost_x), std::move(lost_y), halvorn::palette::kVermillion, "lost spin",
               "lost", 3.5);
  // back() needs at least one element, so an empty series gets no last marker.
  if (points > 0) {
    const char* colour = last_move > 0   ? halvorn::palette::kGreen
                         : last_move < 0 ? halvorn::palette::kVermillion
                                         : halvorn::palette::kBlue;
    chart.points({xs.back()}, {ys.back()}, colour, "", "last", 6);
  }
  return chart.render();
}

void write_chart(const std::filesystem::path& file, const ChartData& data) {
  halvorn::svg::write_svg_file(file, render_chart(data));
}

}  // namespace rotamor_sim
