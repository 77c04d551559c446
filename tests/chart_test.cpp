// The SVG chart builder and the charts drawn with it: the nice ticks, the live chart of won,
// lost, table-limit and tied runs, the odds chart of both games, the study's histogram and its
// paths chart, and the percentile bands against percentiles of stored balances.
#include "host/sim/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/charts/charts.h"
#include "analysis/odds/binning.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"
#include "analysis/study/path_bands.h"
#include "analysis/study/study.h"
#include "host/sim/svg/svg_chart.h"
#include "tests/support/temp_files.h"
#include "tests/support/xml_check.h"

using halvorn::Progression;
using halvorn::Rule;

namespace {

namespace fs = std::filesystem;
namespace svg = halvorn::svg;
using halvorn::study::PathBands;
using halvorn::study::StudyPlan;
using halvorn::testing::read_bytes;
using halvorn::testing::xml_fault;
using rotamor_sim::Cents;

// Upper bound in bytes, 200 KiB, that expect_chart puts on each rendered chart.
constexpr std::size_t kSizeGoal = 200 * 1024;

// Counts the places where `part` starts. The search resumes one character after each match, so
// overlapping matches count too: "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The text of the group `<g id="ID" ...>` up to its end (groups of the charts do not nest).
std::string group(const std::string& svg, const std::string& id) {
  // The closing quote belongs to the search text, so an id matches only as a whole and not as the
  // beginning of a longer one.
  const std::size_t from = svg.find("<g id=\"" + id + "\"");
  // A missing group reads as empty text, and counting in it gives 0.
  if (from == std::string::npos) return "";
  return svg.substr(from, svg.find("</g>", from) - from);
}

// What every chart must hold: well-formed XML, a title, at least four tick labels on each axis,
// and the given texts.
// A chart of stacked panels holds these for each panel's id prefix.
void expect_chart(const std::string& svg, const std::vector<std::string>& texts,
                  const std::vector<std::string>& panels = {""}) {
  EXPECT_EQ(xml_fault(svg), std::nullopt) << svg.substr(0, 400);
  for (const std::string& p : panels) {
    SCOPED_TRACE("panel " + p);
    EXPECT_NE(svg.find("id=\"" + p + "title\""), std::string::npos);
    EXPECT_GE(count(group(svg, p + "x-ticks"), "class=\"tick\""), 4u);
    EXPECT_GE(count(group(svg, p + "y-ticks"), "class=\"tick\""), 4u);
  }
  for (const std::string& text : texts) EXPECT_NE(svg.find(text), std::string::npos) << text;
  EXPECT_LE(svg.size(), kSizeGoal);
}

// Tests the checker itself, because expect_chart relies on it for every chart. No value means
// well-formed; otherwise the result describes the fault.
TEST(XmlCheck, FindsTheFaultsOfBrokenDocuments) {
  EXPECT_EQ(xml_fault("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>t &amp; &#60;</a>\n"), std::nullopt);
  // In order: crossed tags, an unclosed tag, an unquoted attribute, a repeated attribute, an
  // entity XML does not predefine, a bare '<' in text, two roots, text before the root, and an
  // empty document.
  for (const char* broken : {"<a><b></a></b>", "<a>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>",
                             "<a>&nbsp;</a>", "<a>1 < 2</a>", "<a/><b/>", "text<a/>", ""}) {
    EXPECT_NE(xml_fault(broken), std::nullopt) << broken;
  }
}

// The ranges include the awkward shapes: both ends equal, the ends reversed (12.5 to 3), values
// around 1e15 only 50 apart, and a single point at 1e-300.
TEST(NiceTicks, CoverTheRangeInStepsOfOneTwoOrFive) {
  const struct {
    double low, high;
  } ranges[] = {{47.25, 107.75}, {0, 1},       {0.001, 0.0013}, {0, 3e12}, {1e15, 1e15 + 50},
                {100, 100},      {0, 0},       {-57.3, -2.1},   {-5, 12},  {-1e-9, 1e-9},
                {12.5, 3},       {0.29, 0.31}, {1e-300, 1e-300}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.low) + " .. " + std::to_string(r.high));
    const svg::Ticks t = svg::nice_ticks(r.low, r.high);
    ASSERT_GE(t.values.size(), 5u);
    EXPECT_LE(t.values.size(), 12u);
    // min and max are taken because the ends may come reversed; the ticks are expected to ascend
    // all the same.
    EXPECT_LE(t.values.front(), std::min(r.low, r.high));
    EXPECT_GE(t.values.back(), std::max(r.low, r.high));
    // Divides out the power of ten: a step of 20 has log10 1.30, floor 1, and leaves 2. The 1e-9
    // catches a logarithm that lands just below a whole number, where the floor would be one too
    // low and the mantissa would come out as 10 instead of 1.
    const double mantissa = t.step / std::pow(10.0, std::floor(std::log10(t.step) + 1e-9));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                std::fabs(mantissa - 5) < 1e-9)
        << t.step;
    for (std::size_t i = 0; i < t.values.size(); ++i) {
      // Each tick must be a whole multiple of the step. The quotient is compared with a tolerance
      // because steps such as 0.005 have no exact binary form.
      const double k = t.values[i] / t.step;
      EXPECT_NEAR(k, std::round(k), 1e-6) << t.values[i];
      // Even spacing, and labels that tell every tick apart.
      if (i > 0) {
        // The tolerance scales with the step, so the same check works for ranges near 1e-300 and
        // near 3e12.
        EXPECT_NEAR(t.values[i] - t.values[i - 1], t.step, t.step * 1e-6);
        EXPECT_NE(svg::format_number(t.values[i], t.decimals),
                  svg::format_number(t.values[i - 1], t.decimals));
      }
    }
  }
  // The live chart's old odd ticks: a step of 20 from 40.
  EXPECT_EQ(svg::nice_ticks(47.25, 107.75).values, (std::vector<double>{40, 60, 80, 100, 120}));
  // With a step of 10, -57.3 goes down to -60 and -2.1 up to 0, which makes seven ticks.
  EXPECT_EQ(svg::nice_ticks(-57.3, -2.1).values,
            (std::vector<double>{-60, -50, -40, -30, -20, -10, 0}));
  // A step of 0.005 covers this range in five ticks, and its labels need the third decimal to
  // differ.
  EXPECT_EQ(svg::nice_ticks(0.29, 0.31).decimals, 3);
  // A negative value that rounds to zero must lose its sign as well, or the label would read
  // "-0.00".
  EXPECT_EQ(svg::format_number(-0.001, 2), "0.00");
  // No finite step can cover a range that ends in NaN or an infinity, so the call has to throw.
  for (const double bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_THROW(svg::nice_ticks(0, bad), std::invalid_argument);
  }
}

// Puts markup characters into each kind of text the chart takes here: title, subtitle, note, axis
// title, bar tip, legend, rule label and description.
TEST(SvgChart, EscapesEveryText) {
  svg::Chart chart("a <b> & \"c\" 'd'\x01", "sub <x>");
  chart.note("note & <y>");
  chart.x_axis.title = "x < 1";
  chart.bars({{0, 1, 2, "tip <&>"}}, "#123", "legend <z>");
  chart.y_rule(1, "red", "rule \"q\"");
  chart.description("row\t<1>\n");
  const std::string out = chart.render();
  EXPECT_EQ(xml_fault(out), std::nullopt) << out;
  // The title's \x01 is a character XML 1.0 forbids even as a reference, so it must vanish: 'd' is
  // followed directly by the closing tag. Apostrophes stay as they are, and the description keeps
  // its tab and newline.
  for (const char* part : {"a &lt;b&gt; &amp; &quot;c&quot; 'd'</text>", "sub &lt;x&gt;",
                           "note &amp; &lt;y&gt;", "x &lt; 1", "tip &lt;&amp;&gt;",
                           "legend &lt;z&gt;", "rule &quot;q&quot;", "<desc>row\t&lt;1&gt;\n"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
}

// The live chart of a run, as the stand-in's window draws it.
rotamor_sim::ChartData live_run(const std::vector<double>& balances, const char* outcome) {
  rotamor_sim::ChartData d;
  d.title = "Halvorn";
  for (std::size_t i = 0; i < balances.size(); ++i) d.xs.push_back(static_cast<double>(i));
  d.balances = balances;
  d.starting_balance = 100;
  d.goal_line = 105;
  d.loss_line = 50;
  d.table_limit = 5;
  // A null `outcome` stands for a run still in progress: `final` is false and the optional outcome
  // stays empty.
  d.final = outcome != nullptr;
  if (outcome) d.outcome = outcome;
  return d;
}

TEST(LiveChart, NamesTheOutcomeAndWhyTheRunStopped) {
  std::vector<double> long_run;
  // 4000 balances cycling through 97 to 103, which is 3999 spins.
  for (int i = 0; i < 4000; ++i) long_run.push_back(100 + (i % 7) - 3);
  const struct {
    const char* name;
    rotamor_sim::ChartData data;
    std::vector<std::string> texts;
    // Expected marks: a rise from one balance to the next is a won spin, a fall a lost one. 100,
    // 98.2, 101.8, 100, 103.6, 105.4 gives three won and two lost.
    std::size_t won, lost;
  } cases[] = {
      {"won",
       live_run({100, 98.2, 101.8, 100, 103.6, 105.4}, "Won"),
       {"Halvorn: Won", "after 5 spins: balance 105.40"},
       3,
       2},
      {"lost, the next stake unknown",
       live_run({100, 96.4, 89.2, 74.8}, "Lost"),
       {"Halvorn: Lost",
        "stopped: the next stake would pass the loss line at 50.00 (only 24.80 above it was "
        "left)"},
       0,
       3},
      {"table limit",
       live_run({100, 96.4, 89.2, 74.8}, "Table Limit"),
       {"Halvorn: Table Limit",
        "stopped: a sixth of the next stake would pass the table limit "
        "of 5.00"},
       0,
       3},
      {"tied", live_run({100, 98.2, 100}, "Tied"), {"Halvorn: Tied", "back at the start"}, 1, 1},
      {"still playing", live_run({100, 98.2}, nullptr), {"Halvorn</text>", "no stake"}, 0, 1},
      {"long", live_run(long_run, "Won"), {"after 3999 spins"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = rotamor_sim::render_chart(c.data);
    expect_chart(out, c.texts);
    expect_chart(out, {"goal: 105.00 (start + 5.00)", "loss line: 50.00 (start - 50.00)",
                       "start: 100.00", "id=\"balance\""});
    // The long run states 0 for both counts, which here means that its marks are not compared.
    if (c.won + c.lost > 0) {
      EXPECT_EQ(count(group(out, "won"), "<circle"), c.won);
      EXPECT_EQ(count(group(out, "lost"), "<circle"), c.lost);
    }
    // The stop reason must appear exactly when the run has ended without winning. The optional is
    // tested before it is read, since a run in progress has no outcome.
    EXPECT_EQ(out.find("stopped:") != std::string::npos,
              c.data.outcome && *c.data.outcome != "Won");
  }
  // With the stake the run would have placed next, the line names it.
  rotamor_sim::ChartData lost = live_run({100, 96.4, 89.2, 74.8, 46}, "Lost");
  lost.next_stake = 28.8;
  // Once the next stake is known, the sentence names it in place of the money left above the loss
  // line.
  EXPECT_EQ(rotamor_sim::stop_reason(lost),
            "stopped: the next stake, 28.80, would pass the loss line at 50.00");
}

// The stake and the last balance sit above the plot, never on the balance line.
TEST(LiveChart, ShowsTheStakeAndBalanceAboveThePlot) {
  rotamor_sim::ChartData d = live_run({100, 98.2, 94.6, 101.8}, nullptr);
  d.stake = 3.6;
  const std::string out = rotamor_sim::render_chart(d);
  const std::size_t subtitle = out.find("id=\"subtitle\"");
  ASSERT_NE(subtitle, std::string::npos);
  // Searching only the 80 characters after the id ties the match to the subtitle and not to some
  // later text.
  EXPECT_NE(out.substr(subtitle, 80).find("balance 101.80, stake 3.60"), std::string::npos);
  // Every point lies below the heading.
  const std::string line = group(out, "balance");
  // The 8 skips the characters of `points="`, so the text starts at the first coordinate.
  const std::size_t at = line.find("points=\"") + 8;
  const std::string points = line.substr(at, line.find('"', at) - at);
  // std::stod stops at the closing quote, so the rest of the document can follow the number.
  const double heading_y = std::stod(out.substr(out.find("y=\"", subtitle) + 3));
  // Points are written as "x,y", so a y coordinate follows each comma. SVG's y grows downwards: a
  // larger value lies lower on the page, here more than 20 below the heading.
  for (std::size_t p = points.find(','); p != std::string::npos; p = points.find(',', p + 1)) {
    EXPECT_GT(std::stod(points.substr(p + 1)), heading_y + 20);
  }
}

// Spins are counted: the x axis of a short run ticks at whole spins, never at 0.2 of one.
TEST(LiveChart, TicksAtWholeSpins) {
  const std::string out = rotamor_sim::render_chart(live_run({100, 118}, "Won"));
  EXPECT_NE(out.find("after 1 spin: balance 118.00"), std::string::npos);
  const std::string ticks = group(out, "x-ticks");
  std::vector<std::string> labels;
  for (std::size_t at = ticks.find("class=\"tick\""); at != std::string::npos;
       at = ticks.find("class=\"tick\"", at + 1)) {
    // A label is the text between the end of the tick's opening tag and the next '<'.
    const std::size_t from = ticks.find('>', at) + 1;
    labels.push_back(ticks.substr(from, ticks.find('<', from) - from));
  }
  // The axis runs on to 4 although there was only one spin; that leaves whole-number steps and
  // still enough labels for expect_chart.
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// Odds with the whole probability on one final balance, 105, booked as won: the smallest
// distribution a chart can be drawn from.
halvorn::odds::Odds single_value() {
  halvorn::odds::Odds o;
  o.p[halvorn::live::index_of(halvorn::live::Outcome::kWon)] = 1;
  o.distribution = {{105, 1}};
  return o;
}

// The odds chart's panels: the lost side above, the rest under it.
const std::vector<std::string> kPanels = {"lost-", "won-"};

TEST(OddsChart, BarsBothSidesOfTheStartWithinTheSizeGoal) {
  const halvorn::odds::SimulatorGame simulator{0.1, 100, 20, 50};
  const halvorn::odds::LiveGame live{Progression::kMartingale, 1, 1000, 50, 900, 20};
  const halvorn::odds::LiveGame dense{Progression::kFibonacci, 0.01, 1000, 200, 900, std::nullopt};
  const struct {
    const char* name;
    std::string svg;
    std::size_t values;
    std::vector<std::string> texts;
  } cases[] = {
      {"simulator",
       halvorn::charts::odds_chart(simulator, halvorn::odds::exact(simulator)),
       halvorn::odds::exact(simulator).distribution.size(),
       {"Final balance, simulator's game",
        "base unit 0.1, balance 100.00, goal 20.00, loss "
        "limit 50.00",
        "goal: 120.00 (start + 20.00)", "loss line: 50.00 (start - 50.00)"}},
      {"live",
       halvorn::charts::odds_chart(live, halvorn::odds::exact(live)),
       halvorn::odds::exact(live).distribution.size(),
       {"Final balance, live game (Martingale)", "table limit 20", "Table Limit 35.37 %",
        "goal: 1050.00 (start + 50.00)", "the loss line 100.00 further left"}},
      {"dense",
       halvorn::charts::odds_chart(dense, halvorn::odds::exact(dense)),
       halvorn::odds::exact(dense).distribution.size(),
       {"Final balance, live game (Fibonacci)", "per bin of 50.00", "table limit none"}},
      {"one value",
       halvorn::charts::odds_chart(halvorn::odds::SimulatorGame{1, 100, 5, 50}, single_value()),
       1,
       {"above the start: 100.00 %", "below the start: 0.00 %", "105.00: 100.00 %"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_chart(c.svg, c.texts, kPanels);
    expect_chart(c.svg, {"start: ", "<desc>final balance\tprobability\n"}, kPanels);
    const std::size_t bars = count(c.svg, "<rect class=\"bar\"");
    EXPECT_GE(bars, 1u);
    EXPECT_LE(bars, std::min<std::size_t>(c.values, halvorn::odds::kMostBars + 2));
    // Below the start in one colour, above in another.
    EXPECT_EQ(count(group(c.svg, "won-above"), "fill=\"#D55E00\""), 0u);
    EXPECT_EQ(count(group(c.svg, "lost-below"), "fill=\"#0072B2\""), 0u);
  }
  EXPECT_GT(cases[2].values, 5000u);  // the dense case is dense
}

TEST(OddsChart, TheSharesOfTheSidesAddUpToTheDistribution) {
  const halvorn::odds::LiveGame game{Progression::kFibonacci, 0.1, 1000, 100, 900, std::nullopt};
  const auto odds = halvorn::odds::exact(game);
  double below = 0, above = 0;
  for (const auto& [v, p] : odds.distribution) (v < 1000 ? below : above) += p;
  const std::string out = halvorn::charts::odds_chart(game, odds);
  EXPECT_NE(out.find("below the start: " + svg::format_number(100 * below, 2) + " %"),
            std::string::npos);
  EXPECT_NE(out.find("above the start: " + svg::format_number(100 * above, 2) + " %"),
            std::string::npos);
}

// Binned, every bar lies on one side of the start: the start itself has a bar of its own.
TEST(OddsChart, BinsMeetAtTheStart) {
  halvorn::odds::Odds odds;
  for (int v = 50; v < 150; ++v) odds.distribution.emplace_back(v, 0.01);
  const std::string out =
      halvorn::charts::odds_chart(halvorn::odds::SimulatorGame{1, 100, 49, 50}, odds);
  expect_chart(out,
               {"below the start: 50.00 %", "at the start: 1.00 %", "above the start: 49.00 %",
                "per bin of 2.00", "from 98.00 to below 100.00\t0.02000000",
                "above 100.00 to 102.00\t0.02000000", "100.00\t0.01000000"},
               kPanels);
  EXPECT_LE(count(out, "<rect class=\"bar\""), halvorn::odds::kMostBars + 2);
}

// The numbers under one panel's x axis.
std::vector<double> x_ticks(const std::string& svg, const std::string& panel) {
  const std::string ticks = group(svg, panel + "x-ticks");
  std::vector<double> values;
  for (std::size_t at = ticks.find("class=\"tick\""); at != std::string::npos;
       at = ticks.find("class=\"tick\"", at + 1)) {
    values.push_back(std::stod(ticks.substr(ticks.find('>', at) + 1)));
  }
  return values;
}

// The lost panel spans from the loss line while the lowest lost bar is within a quarter of the
// way from it to the start; further up, the panel spans its bars and the start alone, and its
// heading names the loss line. Each panel has its own scales.
TEST(OddsChart, TheLostPanelLeavesOutAFarLossLine) {
  const halvorn::odds::SimulatorGame game{1, 100, 5, 50};  // loss line 50, the quarter at 62.50
  const struct {
    const char* name;
    double lowest;
    bool far;
  } cases[] = {{"near", 55, false},
               {"at the quarter", 62.5, false},
               {"far", 80, true},
               {"far, near the start", 90, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halvorn::odds::Odds odds;
    odds.distribution = {{c.lowest, 0.04}, {c.lowest + 1, 0.06}, {105, 0.9}};
    const std::string out = halvorn::charts::odds_chart(game, odds);
    expect_chart(out, {"below the start: 10.00 %", "Ends at or above the balance: 90.00 %"},
                 kPanels);
    const std::vector<double> lost = x_ticks(out, "lost-"), won = x_ticks(out, "won-");
    ASSERT_FALSE(lost.empty());
    ASSERT_FALSE(won.empty());
    EXPECT_GE(won.front(), 100);  // the won panel's scale is its own
    EXPECT_LE(won.back(), 110);
    const std::string named = "the loss line 50.00 further left";
    if (c.far) {
      EXPECT_GT(lost.front(), 62.5);
      EXPECT_LE(lost.front(), c.lowest);
      EXPECT_EQ(out.find("id=\"lost-loss\""), std::string::npos);
      EXPECT_NE(out.find("Ends below the balance: 10.00 %; the lowest " +
                         svg::format_number(c.lowest, 2) + ", " + named),
                std::string::npos);
    } else {
      EXPECT_LE(lost.front(), 50);
      EXPECT_NE(out.find("id=\"lost-loss\""), std::string::npos);
      EXPECT_NE(out.find("loss line: 50.00 (start - 50.00)"), std::string::npos);
      EXPECT_EQ(out.find(named), std::string::npos);
    }
  }
}

// No run ends below the start: the lost panel says so, with the loss line still marked.
TEST(OddsChart, AnEmptyLostPanelSaysSo) {
  const std::string out =
      halvorn::charts::odds_chart(halvorn::odds::SimulatorGame{1, 100, 5, 50}, single_value());
  expect_chart(out, {"no run ends below the balance", "id=\"lost-loss\"", "id=\"won-goal\""},
               kPanels);
}

// Only the arguments vary between the tests. The starting balance is fixed at 100, which is the
// 10000 hundredths that the path checks use.
StudyPlan plan_of(const std::string& progression, double goal, double max_loss,
                  std::optional<double> table_limit, std::size_t runs) {
  StudyPlan plan;
  plan.run.casino = "Demo Casino";
  plan.run.table = "European Roulette";
  plan.run.currency = "EUR";
  plan.run.base_unit = 0.1;
  plan.run.initial_balance = 100;
  plan.run.goal = goal;
  plan.run.max_loss = max_loss;
  plan.run.number = std::vector<std::string>{"Go against", progression};
  plan.run.to_addr = "player@example.com";
  plan.run.version = "1.0";
  plan.runs = runs;
  plan.table_limit = table_limit;
  return plan;
}

// A study's runs with their paths kept, and the bands gathered on three workers.
struct Played {
  // `results` and `paths` are both indexed by run, so entry i of each belongs to the same run.
  std::vector<halvorn::study::RunResult> results;
  std::vector<std::vector<Cents>> paths;
  PathBands bands;
};

// Plays the study and keeps all its paths, so that the merged bands can be compared with
// percentiles taken from the stored balances. Both vectors get their full size first: workers then
// write to existing elements and nothing is reallocated under them.
Played play(const StudyPlan& plan) {
  Played p;
  p.paths.resize(plan.runs);
  p.results.resize(plan.runs);
  // One collector for each of the three workers passed to run_study. No two workers add to the
  // same one, so no lock is needed, and they are merged only after run_study has returned.
  std::vector<PathBands> per_worker(3);
  halvorn::study::StudyWatch watch;
  // The callback holds references to `p` and `per_worker`, which both outlive the run_study call
  // that uses it.
  watch.on_path = [&](unsigned worker, std::size_t run, const halvorn::study::RunResult& r,
                      const std::vector<Cents>& path) {
    p.results[run] = r;  // each run index is written by one worker only
    p.paths[run] = path;
    per_worker[worker].add_run(run, 10000, path);
  };
  halvorn::study::run_study(plan, 3, watch);
  for (const PathBands& b : per_worker) p.bands.merge(b);
  return p;
}

TEST(StudyCharts, HistogramAndPathsOfTwoConfigurations) {
  const struct {
    const char* name;
    StudyPlan plan;
    std::vector<std::string> texts;
  } cases[] = {
      {"Martingale at a low limit",
       plan_of("Martingale", 20, 90, 1, 300),
       {"Go against, Martingale, base unit 0.1, balance 100.00, goal 20.00, loss limit 90.00",
        "table limit 1", "goal: 120.00 (start + 20.00)", "loss line: 10.00 (start - 90.00)"}},
      {"Fibonacci",
       plan_of("Fibonacci", 5, 50, std::nullopt, 200),
       {"Go against, Fibonacci", "table limit 500", "goal: 105.00 (start + 5.00)",
        "loss line: 50.00 (start - 50.00)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played p = play(c.plan);
    // Exact odds of the very game the plan plays, to be drawn beside the simulated shares.
    const auto exact = halvorn::odds::exact(halvorn::study::live_game(c.plan));
    const std::string histogram = halvorn::charts::study_chart(
        c.plan, halvorn::charts::final_balances(p.results), &exact.distribution);
    expect_chart(histogram, c.texts);
    expect_chart(histogram, {"Final balances of " + std::to_string(c.plan.runs) +
                                 " runs beside the exact distribution",
                             "exact probability", "share of runs\texact probability"});
    EXPECT_GE(count(histogram, "<rect class=\"bar\""), 2u);
    EXPECT_GE(count(group(histogram, "exact"), "<circle class=\"point\""), 2u);

    const std::string paths = halvorn::charts::paths_chart(c.plan, p.bands);
    expect_chart(paths, c.texts);
    expect_chart(paths, {"Balance after each spin, " + std::to_string(c.plan.runs) + " runs",
                         "5-95 % of runs", "25-75 % of runs", "median", "sample runs"});
    for (const char* id : {"band-5-95", "band-25-75", "median", "sample-0", "sample-4"}) {
      EXPECT_NE(paths.find("id=\"" + std::string(id) + "\""), std::string::npos) << id;
    }
    // The axis ends where the longest run ends: the median's last point is on the plot's
    // right edge (820 - 36 px), and the note says which spin that is.
    std::size_t longest = 0;
    // A path holds one balance per spin and leaves out the starting one, so its size is the number
    // of spins played.
    for (const auto& path : p.paths) longest = std::max(longest, path.size());
    expect_chart(paths, {"the longest run ended after spin " + std::to_string(longest) +
                         ", where the axis ends"});
    const std::string median = group(paths, "median");
    // The last point starts after the last space before the attribute's closing quote, and its x
    // coordinate ends at the comma.
    const std::size_t last = median.rfind(' ', median.find("\"/>"));
    EXPECT_EQ(median.substr(last + 1, median.find(',', last) - last - 1), "784.0") << median;
  }
  // Without the exact odds the histogram says so.
  const StudyPlan plan = plan_of("Fibonacci", 5, 50, std::nullopt, 20);
  const std::string alone = halvorn::charts::study_chart(
      plan, halvorn::charts::final_balances(play(plan).results), nullptr);
  // The closing tag in the expected text proves that the title ends there, without the words about
  // the exact distribution.
  expect_chart(alone, {"Final balances of 20 runs</text>", "not available"});
}

// The nearest-rank percentile of `values`: the smallest value at least p % of them do not
// exceed.
Cents percentile(std::vector<Cents> values, std::uint64_t p) {
  // The vector was passed by value, so sorting it leaves the caller's order alone. It must not be
  // empty.
  std::sort(values.begin(), values.end());
  // Adding 99 before dividing rounds the rank up: 5 % of 150 values is 7.5, and (750 + 99) / 100
  // gives the 8th smallest. The minimum of 1 keeps `rank - 1` from wrapping.
  const std::size_t rank = std::max<std::size_t>(1, (p * values.size() + 99) / 100);
  return values[rank - 1];
}

TEST(PathBands, AgreeWithThePercentilesOfStoredBalances) {
  for (const StudyPlan& plan :
       {plan_of("Martingale", 20, 90, 1, 150), plan_of("Fibonacci", 5, 50, std::nullopt, 101)}) {
    SCOPED_TRACE(halvorn::study::progression_of(plan));
    const Played p = play(plan);
    const auto bands = p.bands.percentiles();
    std::size_t longest = 0;
    for (const auto& path : p.paths) longest = std::max(longest, path.size());
    // Entry 0 is the balance before the first spin, hence one entry more than the longest path has
    // spins.
    ASSERT_EQ(bands.size(), longest + 1);
    for (std::size_t spin = 0; spin <= longest; ++spin) {
      // Every run's balance after this spin, or its final balance once it has ended.
      std::vector<Cents> at;
      for (const auto& path : p.paths) {
        // path[0] is the balance after spin 1, so spin s is read at s - 1. A path of three spins
        // asked for spin 5 gives path[2], its final balance. Spin 0 and empty paths are answered
        // first, because the index would wrap for them.
        at.push_back(spin == 0      ? 10000
                     : path.empty() ? 10000
                                    : path[std::min(spin, path.size()) - 1]);
      }
      const PathBands::Percentiles expected{spin,
                                            percentile(at, 5),
                                            percentile(at, 25),
                                            percentile(at, 50),
                                            percentile(at, 75),
                                            percentile(at, 95)};
      // A fatal check, so one wrong band isn't reported again for every later spin.
      ASSERT_EQ(bands[spin], expected) << "spin " << spin;
    }
    // The samples are the paths of the lowest run indices, whatever worker played them.
    ASSERT_EQ(p.bands.samples().size(), PathBands::kSamples);
    for (const auto& [index, path] : p.bands.samples()) {
      EXPECT_LT(index, PathBands::kSamples);
      // The samples begin with the starting balance, which the stored paths leave out, so it is
      // put in front before comparing.
      std::vector<Cents> expected{10000};
      expected.insert(expected.end(), p.paths[index].begin(), p.paths[index].end());
      EXPECT_EQ(path, expected);
    }
  }
}

TEST(PathBands, AHandCountedFixture) {
  PathBands a, b;
  // The collector with the higher run index and the longer path is the one merged into, so the
  // merge must cope with runs out of order and carry the shorter paths on to spin 2.
  a.add_run(2, 100, {90, 80});
  b.add_run(0, 100, {110});
  // A run without spins still counts and stays at its starting 100 throughout.
  b.add_run(1, 100, {});
  a.merge(b);
  EXPECT_EQ(a.runs(), 3u);
  // Spin 1: 90, 110 and the unplayed run's 100; spin 2: 80, 110 (carried), 100 (carried).
  const std::vector<PathBands::Percentiles> expected = {
      {0, 100, 100, 100, 100, 100}, {1, 90, 90, 100, 110, 110}, {2, 80, 80, 100, 110, 110}};
  // With three runs the 5 % and 25 % ranks are both 1, the median's is 2, and 75 % and 95 % both
  // give 3. Spin 1 sorts to 90, 100, 110 and so reads 90, 90, 100, 110, 110.
  EXPECT_EQ(a.percentiles(), expected);
  // Without runs there is not even an entry for spin 0.
  EXPECT_TRUE(PathBands().percentiles().empty());
}

// googletest builds a new fixture object for each test, so each test gets its own TempDir.
class ChartFile : public ::testing::Test {
 protected:
  halvorn::testing::TempDir dir_{"chart_file_"};
};

TEST_F(ChartFile, AFailedWriteLeavesNoTemporary) {
  // A folder of the chart's name cannot be replaced by a file; an empty name names no file.
  fs::create_directories(dir_ / "c.svg" / "inside");
  EXPECT_THROW(svg::write_svg_file(dir_ / "c.svg", "<svg/>"), std::runtime_error);
  EXPECT_THROW(svg::write_svg_file("", "<svg/>"), std::runtime_error);
  // A path ending in a separator has an empty file name, like the empty path above. Its folder
  // "sub" does not exist, and the listing below shows that the failed call did not create it.
  EXPECT_THROW(svg::write_svg_file(dir_ / "sub" / "", "<svg/>"), std::runtime_error);
  std::vector<std::string> names;
  // The iterator does not descend, so the folder inside c.svg is not listed and c.svg must be the
  // only name.
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"c.svg"});
}

#ifndef _WIN32
// A link planted at the chart's own name or at a predictable temporary name beside it never
// has its target written: the chart replaces the link itself.
TEST_F(ChartFile, PlantedLinksKeepTheirTargets) {
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  halvorn::testing::write_bytes(outside / "victim", "untouched");
  const fs::path chart = dir_ / "chart.svg";
  fs::create_symlink(outside / "victim", chart);
  // This link points to a file that does not exist. Writing through it would create the target,
  // which is what the check on "tmp-target" looks for.
  fs::create_symlink(outside / "tmp-target", dir_ / "chart.svg.tmp");
  svg::write_svg_file(chart, "<svg/>\n");
  EXPECT_EQ(read_bytes(outside / "victim"), "untouched");
  EXPECT_FALSE(fs::exists(outside / "tmp-target"));
  // is_symlink looks at the entry itself without following it, so this shows that a regular file
  // has taken the link's place.
  EXPECT_FALSE(fs::is_symlink(chart));
  EXPECT_EQ(read_bytes(chart), "<svg/>\n");
  // The link beside the chart must survive too: the writer neither used that name nor removed it.
  EXPECT_TRUE(fs::is_symlink(dir_ / "chart.svg.tmp"));
}
#endif

}  // namespace
