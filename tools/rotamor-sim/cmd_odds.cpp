// rotamor-sim odds: the exact odds of the simulator's game or of the live game, optionally beside
// a Monte Carlo of the same game, as a table, as JSON, and as a chart of the final balance.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/charts/charts.h"
#include "analysis/odds/duration.h"
#include "analysis/odds/figures.h"
#include "analysis/odds/figures_json.h"
#include "analysis/odds/live_model.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/planning_json.h"
#include "host/sim/svg/svg_chart.h"
#include "strategy/live/outcome.h"
#include "strategy/random.h"
#include "strategy/simulator.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"
#include "tools/rotamor-sim/play_options.h"
#include "tools/rotamor-sim/progress.h"

namespace rotamor_sim::cmd {
namespace {

using cli::Args;
using cli::Command;
using cli::Field;
using cli::money_text;
using cli::shortest;
using cli::UsageError;

// The help of --runs in kOdds spells out this same limit, so the two have to change together.
constexpr std::uint64_t kMaxRuns = 1'000'000'000;
using halvorn::live::Outcome;
using halvorn::odds::Interval;
using halvorn::odds::LiveEnd;

// Live runs that play this many spins are counted as unfinished (only a base unit of 0 gets
// near it: such a run ends only when the progression overflows).
constexpr std::uint64_t kMaxSpinsPerRun = 10'000'000;

// The tally of one Monte Carlo. The counts add up to `runs`, and the entries that a game does not
// use stay 0. With `runs` at 0 nothing was played, and `estimate` must not be called, as it
// divides by it.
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
  // The generator is made once, outside the loop. Seeding it again for each step would repeat the
  // same draws and count the same runs over and over.
  halvorn::Xoshiro256 random(seed);
  const halvorn::simulator::Inputs in{game.base_unit, game.initial_balance, game.goal,
                                      game.max_loss};
  MonteCarlo mc;
  mc.runs = runs;
  std::uint64_t yes = 0;
  for (std::uint64_t done = 0; done < runs;) {
    // The last step is cut to what is left: 20000 runs go as 16384 and then 3616. No step is above
    // 16384, so the cast to int below loses nothing.
    const std::uint64_t step = std::min(kRunsPerStep, runs - done);
    yes += static_cast<std::uint64_t>(
        halvorn::simulator::count_reached(in, static_cast<int>(step), random));
    done += step;
    // Relaxed order is enough, as the number serves the progress display alone and no other data
    // is published through it.
    completed.store(done, std::memory_order_relaxed);
  }
  mc.counts[0] = yes;
  // Each run of the simulator's game ends in one of two ways, so "no" is whatever "yes" leaves
  // over.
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
    // The end's numeric value is the index, so the order of LiveEnd, the six counts and the labels
    // of `print_text` must agree: 4 is overflow and 5 unfinished.
    ++mc.counts[static_cast<std::size_t>(run.end)];
    // Reported once in 16384 runs, to keep the atomic store out of nearly every pass. i + 1 is the
    // number of runs finished, as i starts from 0.
    if ((i + 1) % kRunsPerStep == 0) completed.store(i + 1, std::memory_order_relaxed);
  }
  return mc;
}

// Takes a share from 0 to 1. Eight places with four decimals keep the points under each other:
// 0.48648 gives " 48.6480 %".
std::string percent(double p) {
  char text[32];
  std::snprintf(text, sizeof text, "%8.4f %%", 100 * p);
  return text;
}

std::string estimate(const MonteCarlo& mc, std::size_t outcome) {
  // The Wilson interval stays useful for rare outcomes: one seen in 0 of 1000 runs still gets an
  // upper end of about 0.38 %, not a width of zero.
  const Interval ci = halvorn::odds::wilson_interval(mc.counts[outcome], mc.runs);
  char text[96];
  std::snprintf(text, sizeof text, "%8.4f %%  [%.4f, %.4f]",
                100.0 * static_cast<double>(mc.counts[outcome]) / static_cast<double>(mc.runs),
                100 * ci.low, 100 * ci.high);
  return text;
}

// What the command line asks for.
struct Request {
  bool live = false;
  cli::FieldsTaken taken;
  cli::GameInputs in;
  std::optional<std::uint64_t> runs;  // the Monte Carlo's, if any
  std::uint64_t seed = 1;
  // Held apart from a number so that "not given" cannot be mistaken for a count. It is set only
  // together with `live`, as `read_request` refuses --series without it.
  std::optional<int> series_runs;
  std::string chart;  // empty: none
  bool json = false;
};

// What the engine and the runs answer.
struct Answer {
  halvorn::odds::Odds exact;
  MonteCarlo mc;
  // `compute` fills this for each live game, and the printing code dereferences it on that ground.
  // `mc` is filled only when the request has `runs`.
  std::optional<halvorn::odds::Figures> figures;  // live only
  std::optional<std::vector<halvorn::odds::SeriesPoint>> series;
  // The distribution of the balance plus the total of the series' runs, with the series.
  std::vector<std::pair<double, double>> series_total;
};

// Everything that can be refused in the command line is refused here, before `compute` starts its
// long work. The game is settled first, because the fields that may be read depend on it.
Request read_request(const Args& args) {
  Request r;
  r.live = args.flags.count("live") != 0;
  cli::refuse_live_options(args, r.live);
  r.taken.game = r.live ? cli::Game::kLive : cli::Game::kSimulator;
  r.taken.positional = {Field::kBaseUnit, Field::kBalance, Field::kGoal, Field::kMaxLoss};
  // For the simulator's game the list of options stays empty, so the live fields are neither read
  // nor echoed with the input.
  if (r.live) r.taken.options = {Field::kProgression, Field::kRule, Field::kTableLimit};
  r.in = cli::read_game_inputs(args, r.taken);
  // Without --runs the option stays unset, and the later steps take that as no Monte Carlo.
  // Reading it regardless would be refused, as the table gives it no default.
  if (args.values.count("runs")) r.runs = cli::whole_option(args, "runs", 1, kMaxRuns);
  r.seed = cli::seed_option(args);
  if (args.values.count("series")) {
    if (!r.live) throw UsageError("--series needs --live");
    r.series_runs =
        static_cast<int>(cli::whole_option(args, "series", 1, halvorn::odds::kMaxSeriesRuns));
  }
  // Called even without --chart, when it gives the empty name that stands for no chart. The check
  // of the output file must not see that name, since it refuses an empty path, hence the test on
  // the next line.
  r.chart = cli::name_option(args, "chart");
  if (args.values.count("chart")) cli::check_output_file(r.chart, "--chart");
  r.json = args.flags.count("json") != 0;
  return r;
}

using halvorn::inputs::live_game;
using halvorn::inputs::simulator_game;

// The game in one line, for the table and for a message.
std::string game_line(const Request& r) {
  const cli::GameInputs& in = r.in;
  const std::string amounts = "base unit " + shortest(in.base_unit) + ", balance " +
                              money_text(in.balance) + ", goal " + money_text(in.goal) +
                              ", loss limit " + money_text(in.max_loss);
  if (!r.live) return "simulator's game: " + amounts;
  return "live game, " + std::string(halvorn::inputs::text(in.progression)) + ", " +
         halvorn::inputs::text(in.rule) + ": " + amounts + ", table limit " +
         shortest(in.table_limit);
}

// The exact odds come first, because the figures and the series are worked out from them. The
// Monte Carlo plays the same `game` object on its own and changes none of them.
Answer compute(const Request& r) {
  Answer a;
  try {
    if (r.live) {
      const halvorn::odds::LiveGame game = live_game(r.in);
      a.exact = halvorn::odds::exact(game);
      a.figures = halvorn::odds::figures(game, a.exact);
      if (r.series_runs) {
        // The balance is rounded the same way as `start` in `print_text`, so the totals of the
        // series and the risk figures measured against them share one starting point.
        a.series = halvorn::odds::series(a.exact, halvorn::round2(r.in.balance), *r.series_runs,
                                         &a.series_total);
      }
      if (r.runs) {
        // `completed` is declared before the bar that refers to it and so is destroyed after it.
        // Both end with this block, before anything is printed.
        std::atomic<std::size_t> completed{0};
        const cli::ProgressBar bar("odds", completed, *r.runs);
        a.mc = simulate(game, *r.runs, r.seed, completed);
      }
    } else {
      const halvorn::odds::SimulatorGame game = simulator_game(r.in);
      a.exact = halvorn::odds::exact(game);
      if (r.runs) {
        std::atomic<std::size_t> completed{0};
        const cli::ProgressBar bar("odds", completed, *r.runs);
        a.mc = simulate(game, *r.runs, r.seed, completed);
      }
    }
  } catch (const std::bad_alloc&) {
    // A large game can need more memory than there is. The bare bad_alloc would not say which game
    // it was, so it is replaced by an error that names the game and what to change.
    throw std::runtime_error("not enough memory for the exact odds of the " + game_line(r) +
                             ": give smaller amounts or a larger base unit, or free some memory");
  }
  return a;
}

void print_json(const Request& r, const Answer& a) {
  nlohmann::json input = cli::input_json(r.in, r.taken);
  // Null when no Monte Carlo was asked for, so the key is there either way. The seed is written
  // even then.
  input["runs"] = r.runs ? nlohmann::json(*r.runs) : nlohmann::json();
  input["seed"] = r.seed;
  // The figures as the odds page shows them, from the same function, after the input.
  nlohmann::json out = halvorn::odds::odds_json(a.exact, a.figures ? &*a.figures : nullptr,
                                                a.series ? &*a.series : nullptr);
  if (r.live) {
    halvorn::odds::add_planning_json(out, live_game(r.in), a.exact, *a.figures,
                                     a.series ? &a.series_total : nullptr,
                                     r.series_runs.value_or(0));
  }
  out["input"] = std::move(input);
  if (r.runs) {
    // Entry 0 is Won in the live game and "yes" in the simulator's, so the same three keys serve
    // both. Without --runs they are left out altogether.
    const Interval ci = halvorn::odds::wilson_interval(a.mc.counts[0], a.mc.runs);
    out["mc_runs"] = a.mc.runs;
    out["mc_won"] = a.mc.counts[0];
    out["mc_interval"] = {ci.low, ci.high};
  }
  std::printf("%s\n", out.dump().c_str());
}

// The losing streak from the first stake, round by round, and where it stops.
void print_ladder(const halvorn::odds::Ladder& ladder) {
  std::printf(
      "losing streak from the first stake (p_placed: the chance that a run stakes at "
      "least as much in some round)\n");
  std::printf("  %4s %14s %14s %14s %14s\n", "k", "stake", "total lost", "balance", "p_placed");
  for (const halvorn::odds::LadderRow& row : ladder.rows) {
    std::printf("  %4d %14s %14s %14s %12.6g %%\n", row.k, money_text(row.stake).c_str(),
                money_text(row.total_lost).c_str(), money_text(row.balance).c_str(),
                100 * row.p_placed);
  }
  std::printf("  stop at round %d (%s): %s\n", ladder.stop.k, ladder.stop.outcome.c_str(),
              ladder.stop.why.c_str());
}

// How long a run lasts: the cumulative chances at a few spins (1, 2, 5, 10, 20, 50, ...) and at
// the last one.
void print_by_spin(const halvorn::odds::LiveGame& game, const halvorn::odds::Odds& odds) {
  std::string why;
  // The points may be withheld, in which case `why` holds the text that is printed in place of the
  // table.
  const auto points = halvorn::odds::by_spin_within_bounds(game, odds, why);
  if (!points) {
    std::printf("how long a run lasts     %s\n", why.c_str());
    return;
  }
  std::printf("how long a run lasts (the chance that a run is over by spin n, by outcome)\n");
  std::printf("  %8s %12s %12s %12s %12s\n", "spin", "Won", "Lost", "Table Limit", "Tied");
  const auto row = [](const halvorn::odds::SpinPoint& p) {
    std::printf("  %8llu %10.4f %% %10.4f %% %10.4f %% %10.4f %%\n",
                static_cast<unsigned long long>(p.spin), 100 * p.p_won, 100 * p.p_lost,
                100 * p.p_table_limit, 100 * p.p_tied);
  };
  std::uint64_t next = 1;
  // The points are indexed by spin, and the loop stops short of the last one, which is printed
  // after it in any case. With a last index of 100 it prints 1, 2, 5, 10, 20 and 50, and then 100
  // once and not twice.
  for (int step = 0; next < points->size() - 1; ++step) {
    row((*points)[next]);
    // The factors go 2, 2.5, 2. The middle one is made from whole numbers as times 5 and then
    // halved: 2 becomes 10 and then 5, and 20 becomes 100 and then 50.
    next *= step % 3 == 1 ? 5 : 2;  // 1, 2, 5, 10, 20, 50, ...
    if (step % 3 == 1) next /= 2;
  }
  row(points->back());
  std::printf("  less than 1e-9 of the runs still plays after spin %llu\n",
              static_cast<unsigned long long>(points->back().spin));
}

// The percentiles of a final balance, its value at risk and the average of its worst 5 %, and
// the losses the 5 % figures miss (of `runs`, "runs" or "series"), where there are some.
void print_risk(const std::string& what, const halvorn::odds::Risk& risk, double start,
                const std::string& runs) {
  std::printf("%-26s", (what + " percentiles").c_str());
  for (std::size_t i = 0; i < risk.percentiles.size(); ++i) {
    std::printf("%s%d %%: %s", i == 0 ? "" : ", ", halvorn::odds::kPercentileLevels[i],
                money_text(risk.percentiles[i]).c_str());
  }
  std::printf(
      "\n%-26svalue at risk (95 %%) %s, the worst 5 %% of runs end %s below the "
      "balance on average\n",
      "", money_text(risk.var95).c_str(), money_text(risk.cvar95).c_str());
  // The note is optional, and its line is printed only when there is something to say. The empty
  // first cell keeps it under the figures above.
  if (const auto note = halvorn::odds::tail_note(risk, start, runs)) {
    std::printf("%-26s%s\n", "", note->c_str());
  }
}

void print_text(const Request& r, const Answer& a) {
  std::vector<std::string> labels;
  if (r.live) {
    // The labels follow the order of the counts and of `p`: the four outcomes first, then overflow
    // as entry 4, which the test in the loop below relies on.
    labels.assign(halvorn::live::kOutcomeTexts.begin(), halvorn::live::kOutcomeTexts.end());
    labels.push_back("overflow");
  } else {
    labels = {"yes", "no"};
  }
  const halvorn::odds::Odds& exact = a.exact;
  // Five entries are built for either game. With the simulator's two labels only the first two are
  // read.
  const std::array<double, 5> p = {exact.p[0], exact.p[1], exact.p[2], exact.p[3],
                                   exact.p_overflow};
  std::printf("%s\n", game_line(r).c_str());
  if (r.runs) {
    std::printf("%-12s %12s   %-40s\n", "outcome", "exact",
                ("Monte Carlo, " + std::to_string(a.mc.runs) + " runs [95 % Wilson]").c_str());
  } else {
    std::printf("%-12s %12s\n", "outcome", "exact");
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The overflow row appears only where it can happen.
    if (i == 4 && p[4] == 0 && (!r.runs || a.mc.counts[4] == 0)) continue;
    std::printf("%-12s %12s", labels[i].c_str(), percent(p[i]).c_str());
    if (r.runs) std::printf("   %s", estimate(a.mc, i).c_str());
    std::printf("\n");
  }
  // A run cut off at the spin limit has no exact counterpart, so it is no label above and its
  // exact cell stays empty.
  if (r.runs && a.mc.counts[5] > 0) {
    std::printf("%-12s %12s   %s\n", "unfinished", "", estimate(a.mc, 5).c_str());
  }
  std::printf("expected spins          %.6g\n", exact.expected_spins);
  std::printf("expected staked         %.6g\n", exact.expected_staked);
  std::printf("expected final balance  %.6g\n", exact.expected_final_balance);
  // Present for a live game only, which is why the live model can be built again from the request
  // inside this block.
  if (a.figures) {
    const halvorn::odds::Figures& f = *a.figures;
    std::printf("expected result         %.6g per run (house edge %.4f %% of the money staked)\n",
                f.expected_result, 100 * f.house_edge);
    std::printf("average win, loss       %.6g when a run ends ahead, %.6g when it ends behind\n",
                f.mean_win, f.mean_loss);
    std::printf("first stake             %s on the table (18 numbers x %s)\n",
                money_text(f.first_stake).c_str(), money_text(f.first_per_number).c_str());
    std::printf("largest stake           %s, placed in %.6g %% of the runs\n",
                money_text(f.max_stake).c_str(), 100 * f.p_max_stake);
    const double start = halvorn::round2(r.in.balance);
    print_by_spin(live_game(r.in), exact);
    print_ladder(halvorn::odds::ladder(live_game(r.in), &f));
    print_risk("final balance", halvorn::odds::risk(exact.distribution, start), start, "runs");
    if (a.series) {
      // `series_runs` is set whenever `series` is, as `compute` makes the second only from the
      // first. The risk here is that of the balance plus the total of all those runs.
      print_risk("after " + std::to_string(*r.series_runs) + " runs",
                 halvorn::odds::risk(a.series_total, start), start, "series");
    }
  }
  // The first and last entries serve as the smallest and largest balance, so the distribution has
  // to be in ascending order and must not be empty.
  std::printf("final balances          %zu values, from %s to %s\n", exact.distribution.size(),
              money_text(exact.distribution.front().first).c_str(),
              money_text(exact.distribution.back().first).c_str());
  std::printf("states swept            %llu, and %llu stopping states\n",
              static_cast<unsigned long long>(exact.states),
              static_cast<unsigned long long>(exact.end_states));
  if (a.series) {
    std::printf("series of runs from the same balance: the total of their results\n");
    std::printf("%6s %10s %10s %10s %16s\n", "runs", "ahead %", "even %", "behind %",
                "expected total");
    for (const halvorn::odds::SeriesPoint& point : *a.series) {
      std::printf("%6d %10.4f %10.4f %10.4f %16.4f\n", point.n, 100 * point.p_ahead,
                  100 * point.p_even, 100 * point.p_behind, point.expected_total);
    }
  }
  if (!r.chart.empty()) std::printf("chart: %s\n", r.chart.c_str());
}

int odds(const Args& args) {
  const Request r = read_request(args);
  const Answer a = compute(r);
  if (!r.chart.empty()) {
    // Written before anything is printed, so the chart line that ends the text names a file that
    // has already been handled. With --json the chart is written too, but the output does not
    // mention it.
    halvorn::svg::write_svg_file(
        r.chart, r.live ? halvorn::charts::odds_chart(live_game(r.in), a.exact)
                        : halvorn::charts::odds_chart(simulator_game(r.in), a.exact));
  }
  if (r.json) {
    print_json(r, a);
  } else {
    print_text(r, a);
  }
  return 0;
}

}  // namespace

// "seed" carries a default, while "runs", "series" and "chart" have none, so `read_request` asks
// whether those three were given before acting on them. The limits written in the texts,
// 1000000000 and 1000, are not taken from the constants that enforce them and have to be kept in
// step by hand.
const Command kOdds = {
    "odds",
    "BASE_UNIT BALANCE GOAL MAX_LOSS [options]",
    "The exact odds of the simulator's game, or with --live of the live game, optionally beside "
    "a Monte Carlo of the same game: the chance of each outcome, the expected spins, stake and "
    "final balance, and the distribution of the final balance.",
    {
        {"live", "",
         "the live game: the opening scan, the rule's count of numbers, the chosen progression"},
        cli::field_option(Field::kProgression, "the live game's progression (with --live)"),
        cli::field_option(Field::kRule, "the live game's betting rule (with --live)"),
        cli::field_option(Field::kTableLimit,
                          "the live game's table limit (with --live): the run stops with Table "
                          "Limit before a round whose stake, over 6, is above it; above 0"),
        {"runs", "N", "also play N runs of the same game, from 1 to 1000000000"},
        {"seed", "N", "the seed of those runs", "1"},
        {"series", "N",
         "with --live, also the series of 1 to N runs from the same balance: the chance that "
         "their total is ahead, even or behind, and its expected value, and for N runs the "
         "percentiles and risk of the balance plus their total; from 1 to 1000"},
        {"json", "",
         "print one JSON object: input, the probabilities, expectations and the distribution; "
         "with --live also expected_result, house_edge, mean_win, mean_loss (over the runs "
         "that end above and below the balance), max_stake, p_max_stake, first_stake and "
         "first_per_number, the losing streak's ladder ([{k, stake, total_lost, balance, "
         "p_placed}] and ladder_stop), the final balance's percentiles {\"1\", \"5\", \"25\", "
         "\"50\", \"75\", \"95\"}, var95, cvar95, p_below and mean_below (the share of "
         "runs that end below the balance and their average loss) and tail_note (the line "
         "saying so where the 5 % figures miss them, else null)"},
        {"chart", "FILE", "write the distribution of the final balance as an SVG chart"},
    },
    "The simulator's game: \"yes\" when the balance reaches BALANCE + GOAL, \"no\" when the "
    "next stake could take it below BALANCE - MAX_LOSS.\n" +
        std::string(cli::kLiveOutcomes) +
        " overflow: a losing streak stepped the progression past the last multiplier that fits "
        "in 64 bits, which ends a live run with an error.",
    odds};

}  // namespace rotamor_sim::cmd
