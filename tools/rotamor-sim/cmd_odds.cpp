// rotamor-sim odds: the exact odds of the simulator's game or of the live game, optionally beside
// a Monte Carlo of the same game, as a table, as JSON, and as a chart of the final balance.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"
#include "analysis/study/study.h"
#include "analysis/odds/live_model.h"
#include "analysis/odds/odds.h"
#include "strategy/random.h"
#include "strategy/simulator.h"

namespace rotamor_sim::cmd {
namespace {

using namespace cli;

constexpr std::uint64_t kMaxRuns = 1'000'000'000;
using halvorn::odds::Interval;
using halvorn::odds::LiveEnd;

// Live runs that play this many spins are counted as unfinished (only a base unit of 0 gets
// near it: such a run ends only when the progression overflows).
constexpr std::uint64_t kMaxSpinsPerRun = 10'000'000;

struct MonteCarlo {
  std::uint64_t runs = 0;
  // Simulator: [0] "yes", [1] "no". Live: Won, Lost, Table Limit, Tied, overflow, unfinished.
  std::array<std::uint64_t, 6> counts{};
};

MonteCarlo simulate(const halvorn::odds::SimulatorGame& game, std::uint64_t runs,
                    std::uint64_t seed) {
  halvorn::Xoshiro256 random(seed);
  const halvorn::simulator::Inputs in{game.base_unit, game.initial_balance, game.goal,
                                      game.max_loss};
  MonteCarlo mc;
  mc.runs = runs;
  const std::uint64_t yes = static_cast<std::uint64_t>(
      halvorn::simulator::count_reached(in, static_cast<int>(runs), random));
  mc.counts[0] = yes;
  mc.counts[1] = runs - yes;
  return mc;
}

MonteCarlo simulate(const halvorn::odds::LiveGame& game, std::uint64_t runs, std::uint64_t seed) {
  halvorn::Xoshiro256 random(seed);
  MonteCarlo mc;
  mc.runs = runs;
  for (std::uint64_t i = 0; i < runs; ++i) {
    const auto run = halvorn::odds::play_live(game, random, kMaxSpinsPerRun);
    ++mc.counts[static_cast<std::size_t>(run.end)];
  }
  return mc;
}

std::string percent(double p) {
  char text[32];
  std::snprintf(text, sizeof text, "%8.4f %%", 100 * p);
  return text;
}

std::string estimate(const MonteCarlo& mc, std::size_t outcome) {
  const Interval ci = halvorn::odds::wilson_interval(mc.counts[outcome], mc.runs);
  char text[96];
  std::snprintf(text, sizeof text, "%8.4f %%  [%.4f, %.4f]",
                100.0 * static_cast<double>(mc.counts[outcome]) / static_cast<double>(mc.runs),
                100 * ci.low, 100 * ci.high);
  return text;
}

// The final-balance distribution as bars, with the start, goal and loss lines.
std::string render_distribution(const halvorn::odds::Odds& odds, const std::string& title,
                                double start, double goal_line, double loss_line) {
  constexpr double kWidth = 800, kHeight = 450;
  constexpr double kLeft = 70, kRight = 30, kTop = 50, kBottom = 60;
  auto num = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return std::string(text);
  };
  double x0 = std::min({start, goal_line, loss_line});
  double x1 = std::max({start, goal_line, loss_line});
  double top = 0;
  for (const auto& [balance, p] : odds.distribution) {
    x0 = std::min(x0, balance);
    x1 = std::max(x1, balance);
    top = std::max(top, p);
  }
  const double pad = std::max(1.0, (x1 - x0) * 0.03);
  x0 -= pad;
  x1 += pad;
  if (top <= 0) top = 1;
  auto x = [&](double v) { return kLeft + (v - x0) / (x1 - x0) * (kWidth - kLeft - kRight); };
  auto y = [&](double p) { return kHeight - kBottom - p / top * (kHeight - kTop - kBottom); };
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
         num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + num(kLeft) + "\" y=\"28\" font-size=\"16\">" + title + "</text>\n";
  svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(y(0)) + "\" x2=\"" + num(kWidth - kRight) +
         "\" y2=\"" + num(y(0)) + "\" stroke=\"black\"/>\n";
  svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(kLeft) +
         "\" y2=\"" + num(y(0)) + "\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(y(top) + 4) + "\" text-anchor=\"end\">" +
         num(top) + "</text>\n";
  svg += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(y(0) + 4) +
         "\" text-anchor=\"end\">0</text>\n";
  svg += "<text x=\"" + num((kLeft + kWidth - kRight) / 2) + "\" y=\"" + num(kHeight - 12) +
         "\" text-anchor=\"middle\">final balance (probability per value)</text>\n";
  svg += "<g id=\"distribution\" stroke=\"navy\" stroke-width=\"2\">\n";
  for (const auto& [balance, p] : odds.distribution) {
    svg += "<line x1=\"" + num(x(balance)) + "\" y1=\"" + num(y(0)) + "\" x2=\"" + num(x(balance)) +
           "\" y2=\"" + num(y(p)) + "\"><title>" + num(balance) + ": " + std::to_string(p) +
           "</title></line>\n";
  }
  svg += "</g>\n";
  auto vline = [&](double v, const char* colour, const char* label, double text_y) {
    return "<line x1=\"" + num(x(v)) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(x(v)) +
           "\" y2=\"" + num(y(0)) + "\" stroke=\"" + colour +
           "\" stroke-dasharray=\"8 4\"/>\n<text x=\"" + num(x(v)) + "\" y=\"" + num(text_y) +
           "\" text-anchor=\"middle\" fill=\"" + colour + "\">" + label + " " + num(v) +
           "</text>\n";
  };
  svg += vline(start, "grey", "start", kTop - 6);
  svg += vline(goal_line, "green", "goal", kHeight - kBottom + 18);
  svg += vline(loss_line, "red", "loss", kHeight - kBottom + 18);
  svg += "</svg>\n";
  return svg;
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("odds: cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file);
}

int odds(const Args& args) {
  expect_positional(args, 4, "BASE_UNIT BALANCE GOAL MAX_LOSS");
  const bool live = args.flags.count("live") != 0;
  if (!live && (args.values.count("progression") || args.values.count("table-limit"))) {
    throw UsageError("--progression and --table-limit need --live");
  }
  GameInputs in;
  in.game = live ? Game::kLive : Game::kSimulator;
  in.base_unit = number(args.positional[0], "BASE_UNIT");
  in.balance = number(args.positional[1], "BALANCE");
  in.goal = number(args.positional[2], "GOAL");
  in.max_loss = number(args.positional[3], "MAX_LOSS");
  if (live) {
    in.progression = progression_named(args.text("progression", kDefaultProgression));
    if (args.values.count("table-limit")) {
      in.table_limit = number(args.values.at("table-limit"), "--table-limit");
    }
  }
  check_game(in, kPositionalNames);
  const double base_unit = *in.base_unit, balance = in.balance, goal = in.goal,
               max_loss = in.max_loss;
  std::optional<std::uint64_t> runs;
  if (args.values.count("runs")) runs = whole_option(args, "runs", 0, 1, kMaxRuns);
  const std::uint64_t seed = seed_option(args, 1);
  const std::string chart = args.text("chart", "");
  if (args.values.count("chart")) check_output_file(chart, "--chart");

  halvorn::odds::Odds exact;
  MonteCarlo mc;
  std::vector<std::string> labels;
  halvorn::odds::LiveGame live_game;
  if (live) {
    live_game.progression = in.progression;
    live_game.base_unit = base_unit;
    live_game.initial_balance = balance;
    live_game.goal = goal;
    live_game.max_loss = max_loss;
    live_game.table_limit = in.table_limit;
    exact = halvorn::odds::exact(live_game);
    if (runs) mc = simulate(live_game, *runs, seed);
    labels.assign(study::kOutcomeTexts.begin(), study::kOutcomeTexts.end());
    labels.push_back("overflow");
  } else {
    const halvorn::odds::SimulatorGame game{base_unit, balance, goal, max_loss};
    exact = halvorn::odds::exact(game);
    if (runs) mc = simulate(game, *runs, seed);
    labels = {"yes", "no"};
  }
  const std::array<double, 5> p = {exact.p_won, exact.p_lost, exact.p_table_limit, exact.p_tied,
                                   exact.p_overflow};
  // The game's own rounding of the amounts, for the lines of the chart and the table.
  const double start = halvorn::round2(balance);
  const double goal_line = start + halvorn::round2(goal);
  const double loss_line = start - halvorn::round2(max_loss);

  if (!chart.empty()) {
    const std::string title = live ? "Final balance, live game (" + live_game.progression + ")"
                                   : std::string("Final balance, simulator's game");
    write_text(chart, render_distribution(exact, title, start, goal_line, loss_line));
  }

  if (args.flags.count("json")) {
    nlohmann::json input = input_json(in);
    input["runs"] = runs ? nlohmann::json(*runs) : nlohmann::json();
    input["seed"] = seed;
    nlohmann::json out = {
        {"input", input},
        {"game", live ? "live" : "simulator"},
        {"p_won", exact.p_won},
        {"p_lost", exact.p_lost},
        {"p_table_limit", exact.p_table_limit},
        {"p_tied", exact.p_tied},
        {"expected_spins", exact.expected_spins},
        {"expected_staked", exact.expected_staked},
        {"expected_final_balance", exact.expected_final_balance},
    };
    nlohmann::json distribution = nlohmann::json::array();
    for (const auto& [value, probability] : exact.distribution) {
      distribution.push_back({cents_exact(value), probability});
    }
    out["distribution"] = std::move(distribution);
    if (runs) {
      const Interval ci = halvorn::odds::wilson_interval(mc.counts[0], mc.runs);
      out["mc_runs"] = mc.runs;
      out["mc_won"] = mc.counts[0];
      out["mc_interval"] = {ci.low, ci.high};
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }

  if (live) {
    std::printf("live game, %s: base unit %s, balance %s, goal %s, loss limit %s, table limit %s\n",
                live_game.progression.c_str(), shortest(base_unit).c_str(), money(start).c_str(),
                money(halvorn::round2(goal)).c_str(), money(halvorn::round2(max_loss)).c_str(),
                live_game.table_limit ? shortest(*live_game.table_limit).c_str() : "none");
  } else {
    std::printf("simulator's game: base unit %s, balance %s, goal %s, loss limit %s\n",
                shortest(base_unit).c_str(), money(start).c_str(),
                money(halvorn::round2(goal)).c_str(), money(halvorn::round2(max_loss)).c_str());
  }
  if (runs) {
    std::printf("%-12s %12s   %-40s\n", "outcome", "exact",
                ("Monte Carlo, " + std::to_string(mc.runs) + " runs [95 % Wilson]").c_str());
  } else {
    std::printf("%-12s %12s\n", "outcome", "exact");
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The overflow row appears only where it can happen.
    if (i == 4 && p[4] == 0 && (!runs || mc.counts[4] == 0)) continue;
    std::printf("%-12s %12s", labels[i].c_str(), percent(p[i]).c_str());
    if (runs) std::printf("   %s", estimate(mc, i).c_str());
    std::printf("\n");
  }
  if (runs && mc.counts[5] > 0) {
    std::printf("%-12s %12s   %s\n", "unfinished", "", estimate(mc, 5).c_str());
  }
  std::printf("expected spins          %.6g\n", exact.expected_spins);
  std::printf("expected staked         %.6g\n", exact.expected_staked);
  std::printf("expected final balance  %.6g\n", exact.expected_final_balance);
  std::printf("final balances          %zu values, from %s to %s\n", exact.distribution.size(),
              money(exact.distribution.front().first).c_str(),
              money(exact.distribution.back().first).c_str());
  std::printf("states swept            %llu, and %llu stopping states\n",
              static_cast<unsigned long long>(exact.states),
              static_cast<unsigned long long>(exact.end_states));
  if (!chart.empty()) std::printf("chart: %s\n", chart.c_str());
  return 0;
}

}  // namespace

const Command kOdds = {
    "odds", "BASE_UNIT BALANCE GOAL MAX_LOSS [options]",
    "The exact odds of the simulator's game, or with --live of the live game, optionally beside "
    "a Monte Carlo of the same game: the chance of each outcome, the expected spins, stake and "
    "final balance, and the distribution of the final balance.",
    {
        {"live", "", "the live game: 18 numbers a round with the chosen progression"},
        {"progression", "P", "the live game's progression (with --live)", kDefaultProgression,
         progression_values()},
        {"table-limit", "L",
         "the live game's table limit (with --live): the run stops with Table Limit before a "
         "round whose stake, over 6, is above it; above 0",
         "no limit"},
        {"runs", "N", "also play N runs of the same game, from 1 to 1000000000"},
        {"seed", "N", "the seed of those runs", "1"},
        {"json", "",
         "print one JSON object: input, the probabilities, expectations and the distribution"},
        {"chart", "FILE", "write the distribution of the final balance as an SVG chart"},
    },
    "The simulator's game: \"yes\" when the balance reaches BALANCE + GOAL, \"no\" when the "
    "next stake could take it below BALANCE - MAX_LOSS.\n" +
        std::string(kLiveOutcomes) +
        " overflow: a losing streak stepped the progression past the last multiplier that fits "
        "in 64 bits, which ends a live run with an error.",
    odds};

}  // namespace rotamor_sim::cmd
