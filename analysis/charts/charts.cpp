/*
 * Draws balance distributions and balance paths as SVG text. The public functions first turn the
 * settings into rounded marker balances, and the distribution charts then put all their balances
 * into one Binning centred on the start. That same Binning yields the bar keys, the bar edges, the
 * axis title and the text table, so a key from one Binning must not be used with another. Weights
 * stay fractions until they are drawn, when they are multiplied by 100. The charts are built up in
 * local Chart objects and rendered last, so nothing is carried from one call to the next.
 */
#include "analysis/charts/charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "analysis/odds/binning.h"
#include "analysis/odds/game_inputs.h"
#include "host/sim/chart.h"
#include "host/sim/svg/palette.h"
#include "host/sim/svg/svg_chart.h"
#include "host/sim/table.h"
#include "strategy/money.h"

namespace halvorn::charts {
namespace {

using halvorn::svg::format_number;
using rotamor_sim::Cents;
using rotamor_sim::from_cents;

// In the distribution charts these colours tell the side of the start; paths_chart borrows kAbove
// for its percentile bands, where it says nothing about a side.
constexpr const char* kBelow = halvorn::palette::kVermillion;
constexpr const char* kAbove = halvorn::palette::kBlue;
constexpr const char* kAtStart = halvorn::palette::kGrey;
constexpr const char* kExact = "#111";

std::string amount(double v) { return format_number(v, 2); }
// Takes a fraction, not a percentage: 0.125 is formatted as 12.5.
std::string percent(double fraction) { return format_number(100 * fraction, 2) + " %"; }

// The shortest text without an exponent that reads back as `value`.
std::string shortest(double value) {
  // The largest double has 309 digits before the point; with a sign, the point and twelve decimals
  // it still fits.
  char text[400];
  // Goes from few decimals to many, so the first text that reads back exactly is the shortest: 2.5
  // fails with none and returns with one.
  for (int decimals = 0; decimals <= 12; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (std::strtod(text, nullptr) == value) return text;
  }
  // Reached by values such as 1.0 / 3 that twelve decimals do not reproduce. Seventeen significant
  // digits bring back any finite double, at the price of a possible exponent.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The balances a chart marks, rounded as the game rounds its amounts.
struct Lines {
  // All three are balances, not distances from the start.
  double start, goal_line, loss_line;
};

Lines lines_of(double balance, double goal, double max_loss) {
  const double start = round2(balance);
  return {start, start + round2(goal), start - round2(max_loss)};
}

// Goal and loss limit are recovered as distances from the start, so the text shows the rounded
// amounts that the lines stand for. The base unit is printed in full, since two decimals could
// hide part of it.
std::string parameters(double base_unit, const Lines& l) {
  return "base unit " + shortest(base_unit) + ", balance " + amount(l.start) + ", goal " +
         amount(l.goal_line - l.start) + ", loss limit " + amount(l.start - l.loss_line);
}

// `vertical` belongs to charts with balances along the x axis, as in study_chart; paths_chart has
// them on the y axis and passes false.
void add_lines(halvorn::svg::Chart& chart, const Lines& l, bool vertical) {
  const auto rule = [&](double v, const char* colour, const std::string& label, const char* id) {
    if (vertical) {
      chart.x_rule(v, colour, label, id);
    } else {
      chart.y_rule(v, colour, label, id);
    }
  };
  rule(l.start, "#555", "start: " + amount(l.start), "start");
  rule(l.goal_line, halvorn::palette::kGreen, rotamor_sim::line_label("goal", l.goal_line, l.start),
       "goal");
  rule(l.loss_line, halvorn::palette::kVermillion,
       rotamor_sim::line_label("loss line", l.loss_line, l.start), "loss");
}

using odds::Binning;

// Weights per bar, and the share on each side of the start.
struct Sides {
  // Fractions by the key of the Binning that summed them; the ordered map makes bars and points
  // come out in key order.
  std::map<long, double> weight;
  double below = 0, at = 0, above = 0;
};

Sides sum_by_bar(const Binning& bins, const std::vector<std::pair<double, double>>& values) {
  Sides s;
  // Balances that fall into one bar are added up: weights 0.1 and 0.2 under the same key give a
  // bar of 0.3.
  for (const auto& [value, w] : values) s.weight[bins.key(value)] += w;
  for (const auto& [k, w] : s.weight) {
    // The side is asked of the bar, not of each balance, so the shares in the legend agree with
    // the colours of the bars.
    const int side = bins.side(k);
    (side < 0 ? s.below : side > 0 ? s.above : s.at) += w;
  }
  return s;
}

// The bars of a distribution in three colours: below, at and above the start; the legend of
// each names its total share.
void add_bars(halvorn::svg::Chart& chart, const Binning& bins, const Sides& s,
              const std::string& what) {
  // Indexed by side plus one: 0 below, 1 at, 2 above the start. This relies on `side` giving -1, 0
  // or 1.
  std::vector<halvorn::svg::Bar> sides[3];
  for (const auto& [k, w] : s.weight) {
    const auto [from, to] = bins.span(k);
    sides[bins.side(k) + 1].push_back({from, to, 100 * w, bins.describe(k) + ": " + percent(w)});
  }
  // Below and above are added even without bars, so that the legend states their share of 0; the
  // bar at the start gets an entry when there is one.
  chart.bars(std::move(sides[0]), kBelow, what + " below the start: " + percent(s.below), "below");
  chart.bars(std::move(sides[2]), kAbove, what + " above the start: " + percent(s.above), "above");
  if (!sides[1].empty()) {
    chart.bars(std::move(sides[1]), kAtStart, what + " at the start: " + percent(s.at), "at-start");
  }
}

std::string y_title(const Binning& bins, const std::string& what) {
  return bins.binned() ? what + " per bin of " + amount(bins.width()) + " (%)" : what + " (%)";
}

// Columns are given as pointers, so the Sides must outlive the call. The table holds fractions,
// where the bars show percentages.
std::string table_of(const Binning& bins, const std::string& heading,
                     const std::vector<std::pair<const char*, const Sides*>>& columns) {
  std::string text = heading;
  for (const auto& c : columns) text += std::string("\t") + c.first;
  text += "\n";
  // Serves as an ordered set of the keys of all columns, so a bar found in one column still gets a
  // row.
  std::map<long, int> keys;
  for (const auto& c : columns) {
    for (const auto& [k, w] : c.second->weight) keys[k];
  }
  for (const auto& [k, unused] : keys) {
    text += bins.describe(k);
    for (const auto& c : columns) {
      const auto it = c.second->weight.find(k);
      // A column without this bar gets 0: when no run ended in a bar that the exact distribution
      // reaches, the row reads 0 beside the exact chance.
      text += "\t" + format_number(it == c.second->weight.end() ? 0 : it->second, 8);
    }
    text += "\n";
  }
  return text;
}

// The final balances in two panels, each with its own scales: the lost side (below the start)
// above, the rest under it, so that a narrow lost side is not squeezed beside a wide won side.
// A lost run ends above the loss line by as much as the stake it could not place: where the
// lowest lost bar is more than a quarter of the way from the loss line to the start, the lost
// panel spans its bars alone and its heading names the loss line instead of a rule far left.
std::string distribution_chart(const std::string& title, const std::string& subtitle,
                               const std::string& note, const Lines& lines,
                               const std::vector<std::pair<double, double>>& distribution) {
  std::vector<double> values;
  for (const auto& [v, p] : distribution) values.push_back(v);
  // One Binning serves both panels, so that their bars have the same width and their shares belong
  // to one total.
  const Binning bins(values, lines.start);
  const Sides s = sum_by_bar(bins, distribution);
  // Sorted here rather than by add_bars, because the lost bars go to one chart and the others to a
  // second.
  std::vector<halvorn::svg::Bar> sides[3];
  // The left edge of the lowest lost bar; stays empty when there is no bar below the start.
  std::optional<double> lowest;
  for (const auto& [k, w] : s.weight) {
    const auto [from, to] = bins.span(k);
    sides[bins.side(k) + 1].push_back({from, to, 100 * w, bins.describe(k) + ": " + percent(w)});
    if (bins.side(k) < 0) lowest = lowest ? std::min(*lowest, from) : from;
  }
  const bool loss_line_far =
      lowest && *lowest - lines.loss_line > 0.25 * (lines.start - lines.loss_line);
  // The heading names the lowest balance itself, not its bar's edge.
  double lowest_balance = lines.start;
  for (const auto& [v, p] : distribution) {
    // A balance listed with probability 0 cannot be reached and must not be named as the lowest.
    if (p > 0 && v < lowest_balance) lowest_balance = v;
  }
  const std::string per = bins.binned() ? " (bars of " + amount(bins.width()) + ")" : "";

  halvorn::svg::Chart lost(title, subtitle);
  // Both panels draw a rule with the id "start"; the prefixes keep the ids apart once the panels
  // are stacked into one document.
  lost.id_prefix = "lost-";
  lost.height = 400;
  if (!note.empty()) lost.note(note);
  lost.note("Ends below the balance: " + percent(s.below) + per +
                (loss_line_far ? "; the lowest " + amount(lowest_balance) + ", the loss line " +
                                     amount(lines.loss_line) + " further left"
                               : std::string()) +
                (sides[0].empty() ? "; no run ends below the balance" : ""),
            "#111");
  lost.x_axis.title = "final balance";
  lost.y_axis.title = y_title(bins, "probability");
  lost.y_axis.from_zero = true;
  lost.bars(std::move(sides[0]), kBelow, "below the start: " + percent(s.below), "below");
  lost.x_rule(lines.start, "#555", "start: " + amount(lines.start), "start");
  if (!loss_line_far) {
    lost.x_rule(lines.loss_line, halvorn::palette::kVermillion,
                rotamor_sim::line_label("loss line", lines.loss_line, lines.start), "loss");
  }

  // Runs that end exactly at the start are counted here, so the two headings together cover the
  // whole distribution.
  halvorn::svg::Chart won("Ends at or above the balance: " + percent(s.at + s.above) + per, "");
  won.id_prefix = "won-";
  won.height = 400;
  won.x_axis.title = "final balance";
  won.y_axis.title = y_title(bins, "probability");
  won.y_axis.from_zero = true;
  won.bars(std::move(sides[2]), kAbove, "above the start: " + percent(s.above), "above");
  if (!sides[1].empty()) {
    won.bars(std::move(sides[1]), kAtStart, "at the start: " + percent(s.at), "at-start");
  }
  won.x_rule(lines.start, "#555", "start: " + amount(lines.start), "start");
  won.x_rule(lines.goal_line, halvorn::palette::kGreen,
             rotamor_sim::line_label("goal", lines.goal_line, lines.start), "goal");
  // One table describes both panels. The charts are passed by address and have to live until
  // `stack` returns.
  return halvorn::svg::stack(title, table_of(bins, "final balance", {{"probability", &s}}),
                             {&lost, &won});
}

// The simulator's game is told as goal reached or not; the live game has two more outcomes, and
// overflow is mentioned just when it has some probability.
std::string outcome_note(const odds::Odds& o, bool live) {
  if (!live)
    return "reaches the goal: " + percent(o.of(live::Outcome::kWon)) +
           ", does not: " + percent(o.of(live::Outcome::kLost));
  std::string text = "Won " + percent(o.of(live::Outcome::kWon)) + ", Lost " +
                     percent(o.of(live::Outcome::kLost)) + ", Table Limit " +
                     percent(o.of(live::Outcome::kTableLimit)) + ", Tied " +
                     percent(o.of(live::Outcome::kTied));
  if (o.p_overflow > 0) text += ", overflow " + percent(o.p_overflow);
  return text + "; expected final balance " + amount(o.expected_final_balance);
}

// A plan without a table limit shows the table's default limit, whereas odds_chart for a live game
// prints "none".
std::string plan_parameters(const halvorn::study::StudyPlan& plan, const Lines& l) {
  const auto& p = plan.run;
  return halvorn::study::rule_of(plan) + ", " + halvorn::study::progression_of(plan) + ", " +
         parameters(p.base_unit, l) + " (" + p.currency + "), table limit " +
         shortest(plan.table_limit.value_or(rotamor_sim::Table::kDefaultLimit));
}

}  // namespace

std::string odds_chart(const odds::SimulatorGame& game, const odds::Odds& odds) {
  const Lines l = lines_of(game.initial_balance, game.goal, game.max_loss);
  return distribution_chart("Final balance, simulator's game", parameters(game.base_unit, l),
                            outcome_note(odds, false), l, odds.distribution);
}

std::string odds_chart(const odds::LiveGame& game, const odds::Odds& odds) {
  const Lines l = lines_of(game.initial_balance, game.goal, game.max_loss);
  return distribution_chart(
      "Final balance, live game (" + std::string(halvorn::inputs::text(game.progression)) + ")",
      parameters(game.base_unit, l) + ", table limit " +
          (game.table_limit ? shortest(*game.table_limit) : std::string("none")),
      outcome_note(odds, true), l, odds.distribution);
}

std::map<Cents, std::uint64_t> final_balances(
    const std::vector<halvorn::study::RunResult>& results) {
  std::map<Cents, std::uint64_t> finals;
  for (const auto& r : results) {
    // A run without an outcome is left out, which also keeps it out of the divisor of the shares
    // in study_chart.
    if (r.outcome) ++finals[r.table_final];
  }
  return finals;
}

std::string study_chart(const halvorn::study::StudyPlan& plan,
                        const std::map<Cents, std::uint64_t>& finals,
                        const std::vector<std::pair<double, double>>* exact) {
  const Lines l = lines_of(plan.run.initial_balance, plan.run.goal, plan.run.max_loss);
  std::uint64_t runs = 0;
  // The divisor of the shares: 3 runs of 12 give 0.25. With no finals it stays 0, but then the
  // loop that divides has no pass.
  for (const auto& [cents, n] : finals) runs += n;
  std::vector<std::pair<double, double>> shares;
  std::vector<double> values;
  for (const auto& [cents, n] : finals) {
    shares.emplace_back(from_cents(cents), static_cast<double>(n) / static_cast<double>(runs));
    values.push_back(from_cents(cents));
  }
  if (exact) {
    for (const auto& [v, p] : *exact) {
      // Balances of probability 0 are kept from influencing the choice of bars.
      if (p > 0) values.push_back(v);
    }
  }
  // Built from observed and exact balances together, so that a point and a bar with the same key
  // stand at the same place.
  const Binning bins(values, l.start);
  const Sides observed = sum_by_bar(bins, shares);
  halvorn::svg::Chart chart("Final balances of " + std::to_string(runs) + " runs" +
                                (exact ? " beside the exact distribution" : ""),
                            plan_parameters(plan, l));
  chart.x_axis.title = "final balance";
  chart.y_axis.title = y_title(bins, "share of runs");
  chart.y_axis.from_zero = true;
  add_bars(chart, bins, observed, "runs");
  // Declared outside the branch because `columns` keeps a pointer to it until the table is
  // written.
  Sides expected;
  if (exact) {
    expected = sum_by_bar(bins, *exact);
    std::vector<double> xs, ys;
    for (const auto& [k, p] : expected.weight) {
      const auto [from, to] = bins.span(k);
      // The point sits in the middle of its bar, and its height is a percentage like the bar's.
      xs.push_back((from + to) / 2);
      ys.push_back(100 * p);
    }
    chart.points(std::move(xs), std::move(ys), kExact, "exact probability", "exact", 4.5);
  } else {
    chart.note("exact distribution: not available for these parameters");
  }
  add_lines(chart, l, true);
  std::vector<std::pair<const char*, const Sides*>> columns = {{"share of runs", &observed}};
  if (exact) columns.push_back({"exact probability", &expected});
  chart.description(table_of(bins, "final balance", columns));
  return chart.render();
}

std::string paths_chart(const halvorn::study::StudyPlan& plan,
                        const halvorn::study::PathBands& bands) {
  const Lines l = lines_of(plan.run.initial_balance, plan.run.goal, plan.run.max_loss);
  const auto percentiles = bands.percentiles();
  // At most about 1000 spins drawn: a longer study is drawn at every k-th spin and its last.
  constexpr std::size_t kMostSpins = 1000;
  // Division rounded up: 1000 entries give 1, 1001 give 2, 2600 give 3. The lower bound of 1 keeps
  // `drawn` from dividing by zero when there are no percentiles.
  const std::size_t stride =
      std::max<std::size_t>(1, (percentiles.size() + kMostSpins - 1) / kMostSpins);
  const auto drawn = [&](std::size_t i, std::size_t size) {
    // With 2600 entries and a stride of 3 the last index, 2599, is no multiple of 3 and is kept by
    // the second condition.
    return i % stride == 0 || i + 1 == size;
  };
  std::vector<double> xs, p5, p25, p50, p75, p95;
  for (std::size_t i = 0; i < percentiles.size(); ++i) {
    if (!drawn(i, percentiles.size())) continue;
    const auto& p = percentiles[i];
    xs.push_back(static_cast<double>(p.spin));
    p5.push_back(from_cents(p.p5));
    p25.push_back(from_cents(p.p25));
    p50.push_back(from_cents(p.p50));
    p75.push_back(from_cents(p.p75));
    p95.push_back(from_cents(p.p95));
  }
  halvorn::svg::Chart chart("Balance after each spin, " + std::to_string(bands.runs()) + " runs",
                            plan_parameters(plan, l));
  // The spins run to the end of the longest run, and the axis ends there too, not at the next
  // round tick, so that the bands reach the plot's right edge.
  const std::size_t last_spin = percentiles.empty() ? 0 : percentiles.back().spin;
  chart.note(
      "a run that has ended counts with its final balance at every later spin; the "
      "longest run ended after spin " +
      std::to_string(last_spin) + ", where the axis ends");
  chart.x_axis.title = "spin";
  chart.x_axis.whole = true;
  chart.x_axis.to_data = true;
  chart.y_axis.title = "balance";
  // `xs` and the percentile series are copied, not moved, since the median line and the table
  // still need them.
  chart.band(xs, p5, p95, kAbove, 0.22, "5-95 % of runs", "band-5-95");
  chart.band(xs, p25, p75, kAbove, 0.45, "25-75 % of runs", "band-25-75");
  int n = 0;
  for (const auto& [index, path] : bands.samples()) {
    std::vector<double> sx, sy;
    for (std::size_t i = 0; i < path.size(); ++i) {
      // Judged by the path's own length, so a short run keeps its own last point. The index in the
      // path is its x value, the number of the spin.
      if (!drawn(i, path.size())) continue;
      sx.push_back(static_cast<double>(i));
      sy.push_back(from_cents(path[i]));
    }
    // The first sample alone carries a label, so the legend has one entry for all of them.
    chart.line(std::move(sx), std::move(sy), "#777", n++ == 0 ? "sample runs" : "",
               "sample-" + std::to_string(index), 1, halvorn::svg::Dash::kSolid);
  }
  chart.line(xs, p50, halvorn::palette::kBlue, "median", "median", 2.5);
  add_lines(chart, l, false);
  std::string table = "spin\tp5\tp25\tmedian\tp75\tp95\n";
  // Lists the drawn spins, so the table is thinned along with the curves.
  for (std::size_t i = 0; i < xs.size(); ++i) {
    table += format_number(xs[i], 0) + "\t" + amount(p5[i]) + "\t" + amount(p25[i]) + "\t" +
             amount(p50[i]) + "\t" + amount(p75[i]) + "\t" + amount(p95[i]) + "\n";
  }
  chart.description(table);
  return chart.render();
}

}  // namespace halvorn::charts
