// rotamor-sim odds: the exact odds of the simulator's game or of the live game, optionally beside
// a Monte Carlo of the same game, as a table, as JSON, and as a chart of the final balance.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/charts/charts.h"
#include "host/sim/svg/svg_chart.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"
#include "tools/rotamor-sim/play_options.h"
#include "tools/rotamor-sim/progress.h"
#include "strategy/live/outcome.h"
#include "analysis/odds/figures.h"
#include "analysis/odds/figures_json.h"
#include "analysis/odds/live_model.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/planning_json.h"
#include "strategy/random.h"
#include "strategy/simulator.h"

namespace rotamor_sim::cmd {
namespace {

using namespace cli;

constexpr std::uint64_t kMaxRuns = 1'000'000'000;
using halvorn::odds::Interval;
using halvorn::odds::LiveEnd;
using halvorn::live::Outcome;

// Live runs that play this many spins are counted as unfinished (only a base unit of 0 gets
// near it: such a run ends only when the progression overflows).
constexpr std::uint64_t kMaxSpinsPerRun = 10'000'000;

struct MonteCarlo {
  std::uint64_t runs = 0;
  // Simulator: [0] "yes", [1] "no". Live: Won, Lost, Table Limit, Tied, overflow, unfinished.
  std::array<std::uint64_t, 6> counts{};
};

// The runs between two moves of the progress display.
constexpr std::uint64_t kRunsPerStep = 1 << 14;

// The runs go in steps, one generator drawing on through all of them: the same draws, and so
// the same counts, as in one go.
MonteCarlo simulate(const halvorn::odds::SimulatorGame& game, std::uint64_t runs,
                    std::uint64_t seed, std::atomic<std::size_t>& completed) {
  halvorn::Xoshiro256 random(seed);
  const halvorn::simulator::Inputs in{game.base_unit, game.initial_balance, game.goal,
                                      game.max_loss};
  MonteCarlo mc;
  mc.runs = runs;
  std::uint64_t yes = 0;
  for (std::uint64_t done = 0; done < runs;) {
    const std::uint64_t step = std::min(kRunsPerStep, runs - done);
    yes += static_cast<std::uint64_t>(
        halvorn::simulator::count_reached(in, static_cast<int>(step), random));
    done += step;
    completed.store(done, std::memory_order_relaxed);
  }
  mc.counts[0] = yes;
  mc.counts[1] = runs - yes;
  return mc;
}

MonteCarlo simulate(const halvorn::odds::LiveGame& game, std::uint64_t runs, std::uint64_t seed,
                    std::atomic<std::size_t>& completed) {
  halvorn::Xoshiro256 random(seed);
  MonteCarlo mc;
  mc.runs = runs;
  for (std::uint64_t i = 0; i < runs; ++i) {
    const auto run = halvorn::odds::play_live(game, random, kMaxSpinsPerRun);
    ++mc.counts[static_cast<std::size_t>(run.end)];
    if ((i + 1) % kRunsPerStep == 0) completed.store(i + 1, std::memory_order_relaxed);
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

// The losing streak from the first stake, round by round, and where it stops.
void print_ladder(const halvorn::odds::Ladder& ladder) {
  std::printf("losing streak from the first stake (p_placed: the chance that a run stakes at "
              "least as much in some round)\n");
  std::printf("  %4s %14s %14s %14s %14s\n", "k", "stake", "total lost", "balance", "p_placed");
  for (const halvorn::odds::LadderRow& row : ladder.rows) {
    std::printf("  %4d %14s %14s %14s %12.6g %%\n", row.k, money(row.stake).c_str(),
                money(row.total_lost).c_str(), money(row.balance).c_str(), 100 * row.p_placed);
  }
  std::printf("  stop at round %d (%s): %s\n", ladder.stop.k, ladder.stop.outcome.c_str(),
              ladder.stop.why.c_str());
}

// The percentiles of a final balance, its value at risk and the average of its worst 5 %.
void print_risk(const std::string& what, const halvorn::odds::Risk& risk) {
  std::printf("%-26s", (what + " percentiles").c_str());
  for (std::size_t i = 0; i < risk.percentiles.size(); ++i) {
    std::printf("%s%d %%: %s", i == 0 ? "" : ", ", halvorn::odds::kPercentileLevels[i],
                money(risk.percentiles[i]).c_str());
  }
  std::printf("\n%-26svalue at risk (95 %%) %s, the worst 5 %% of runs end %s below the "
              "balance on average\n",
              "", money(risk.var95).c_str(), money(risk.cvar95).c_str());
}

int odds(const Args& args) {
  expect_positional(args, 4, "BASE_UNIT BALANCE GOAL MAX_LOSS");
  const bool live = args.flags.count("live") != 0;
  if (!live && (args.values.count("progression") || args.values.count("table-limit") ||
                args.values.count("rule"))) {
    throw UsageError("--progression, --rule and --table-limit need --live");
  }
  GameInputs in;
  in.game = live ? Game::kLive : Game::kSimulator;
  in.base_unit = number(args.positional[0], "BASE_UNIT");
  in.balance = number(args.positional[1], "BALANCE");
  in.goal = number(args.positional[2], "GOAL");
  in.max_loss = number(args.positional[3], "MAX_LOSS");
  if (live) {
    in.progression = progression_named(args.text("progression", kDefaultProgression));
    in.rule = rule_named(args.text("rule", kDefaultRule));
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
  std::optional<int> series_runs;
  if (args.values.count("series")) {
    if (!live) throw UsageError("--series needs --live");
    series_runs = static_cast<int>(whole_option(args, "series", 1, 1, halvorn::odds::kMaxSeriesRuns));
  }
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
    live_game.rule = in.rule;
    exact = halvorn::odds::exact(live_game);
    if (runs) {
      std::atomic<std::size_t> completed{0};
      const cli::ProgressBar bar("odds", completed, *runs);
      mc = simulate(live_game, *runs, seed, completed);
    }
    labels.assign(halvorn::live::kOutcomeTexts.begin(), halvorn::live::kOutcomeTexts.end());
    labels.push_back("overflow");
  } else {
    const halvorn::odds::SimulatorGame game{base_unit, balance, goal, max_loss};
    exact = halvorn::odds::exact(game);
    if (runs) {
      std::atomic<std::size_t> completed{0};
      const cli::ProgressBar bar("odds", completed, *runs);
      mc = simulate(game, *runs, seed, completed);
    }
    labels = {"yes", "no"};
  }
  const std::array<double, 5> p = {exact.p[0], exact.p[1], exact.p[2], exact.p[3], exact.p_overflow};
  // The game's own rounding of the starting balance, for the table.
  const double start = halvorn::round2(balance);

  if (!chart.empty()) {
    halvorn::svg::write_svg_file(chart, live ? halvorn::charts::odds_chart(live_game, exact)
                                    : halvorn::charts::odds_chart(
                                          halvorn::odds::SimulatorGame{base_unit, balance, goal,
                                                                       max_loss},
                                          exact));
  }

  if (args.flags.count("json")) {
    nlohmann::json input = input_json(in);
    input["runs"] = runs ? nlohmann::json(*runs) : nlohmann::json();
    input["seed"] = seed;
    std::optional<halvorn::odds::Figures> figures;
    std::optional<std::vector<halvorn::odds::SeriesPoint>> series;
    std::vector<std::pair<double, double>> series_total;
    if (live) {
      figures = halvorn::odds::figures(live_game, exact);
      if (series_runs) series = halvorn::odds::series(exact, start, *series_runs, &series_total);
    }
    // The figures as the odds page shows them, from the same function, after the input.
    nlohmann::json out = halvorn::odds::odds_json(exact, figures ? &*figures : nullptr,
                                                  series ? &*series : nullptr);
    if (live) {
      halvorn::odds::add_planning_json(out, live_game, exact, *figures,
                                       series ? &series_total : nullptr, series_runs.value_or(0));
    }
    out["input"] = std::move(input);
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
    std::printf("live game, %s, %s: base unit %s, balance %s, goal %s, loss limit %s, table "
                "limit %s\n",
                live_game.progression.c_str(), live_game.rule.c_str(), shortest(base_unit).c_str(),
                money(start).c_str(),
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
  if (live) {
    const halvorn::odds::Figures f = halvorn::odds::figures(live_game, exact);
    std::printf("expected result         %.6g per run (house edge %.4f %% of the money staked)\n",
                f.expected_result, 100 * f.house_edge);
    std::printf("average win, loss       %.6g when a run ends ahead, %.6g when it ends behind\n",
                f.mean_win, f.mean_loss);
    std::printf("first stake             %s on the table (18 numbers x %s)\n",
                money(f.first_stake).c_str(), money(f.first_per_number).c_str());
    std::printf("largest stake           %s, placed in %.6g %% of the runs\n",
                money(f.max_stake).c_str(), 100 * f.p_max_stake);
    print_ladder(halvorn::odds::ladder(live_game, &f));
    print_risk("final balance", halvorn::odds::risk(exact.distribution, start));
    if (series_runs) {
      std::vector<std::pair<double, double>> total;
      halvorn::odds::series(exact, start, *series_runs, &total);
      print_risk("after " + std::to_string(*series_runs) + " runs", halvorn::odds::risk(total, start));
    }
  }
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
        {"live", "", "the live game: the opening scan, the rule's count of numbers, the chosen progression"},
        {"progression", "P", "the live game's progression (with --live)", kDefaultProgression,
         progression_values()},
        {"rule", "R", "the live game's betting rule (with --live)", kDefaultRule, rule_values()},
        {"table-limit", "L",
         "the live game's table limit (with --live): the run stops with Table Limit before a "
         "round whose stake, over 6, is above it; above 0",
         "no limit"},
        {"runs", "N", "also play N runs of the same game, from 1 to 1000000000"},
        {"seed", "N", "the seed of those runs", "1"},
        {"series", "N",
         "with --live, also the series of 1 to N runs from the same balance: with --json the "
         "chance that their total is ahead, even or behind, and its expected value, and for N "
         "runs (as in the table) the percentiles and risk of the balance plus their total; from "
         "1 to 1000"},
        {"json", "",
         "print one JSON object: input, the probabilities, expectations and the distribution; "
         "with --live also expected_result, house_edge, mean_win, mean_loss (over the runs "
         "that end above and below the balance), max_stake, p_max_stake, first_stake and "
         "first_per_number, the losing streak's ladder ([{k, stake, total_lost, balance, "
         "p_placed}] and ladder_stop), the final balance's percentiles {\"5\", \"25\", \"50\", "
         "\"75\", \"95\"}, var95 and cvar95"},
        {"chart", "FILE", "write the distribution of the final balance as an SVG chart"},
    },
    "The simulator's game: \"yes\" when the balance reaches BALANCE + GOAL, \"no\" when the "
    "next stake could take it below BALANCE - MAX_LOSS.\n" +
        std::string(kLiveOutcomes) +
        " overflow: a losing streak stepped the progression past the last multiplier that fits "
        "in 64 bits, which ends a live run with an error.",
    odds};

}  // namespace rotamor_sim::cmd
