// The figures a player plans with, beside the solve they build on: the losing-streak ladder
// (one solve per distinct stake above the first, with the largest stake's chance reused), the
// percentiles and risk of the final balance, and the target searches of one row (both
// answers, for each progression). The cases are the page's defaults for each progression and the
// large Fibonacci case of odds_bench; the counters give the ladder's rungs and solves, and the
// target row's solves and states swept.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/ladder.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/risk.h"
#include "analysis/odds/target.h"
#include "analysis/page/engine.h"

using halvorn::Progression;
using halvorn::Rule;

namespace {

using halvorn::odds::LiveGame;

const LiveGame kGames[] = {
    {Progression::kMartingale, 0.1, 100, 5, 50, 500},
    {Progression::kMartingalePlus, 0.1, 100, 5, 50, 500},
    {Progression::kFibonacci, 0.1, 100, 5, 50, 500},
    {Progression::kFibonacci, 0.01, 10000, 500, 5000, std::nullopt},
    {Progression::kFibonacci, 0.01, 10000, 500, 5000, 500},
};

void BM_Solve(benchmark::State& state) {
  const LiveGame& game = kGames[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(halvorn::odds::exact(game).expected_spins);
}
BENCHMARK(BM_Solve)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The solve, the figures with the largest stake's chance, the ladder and the risk, as the
// command line's live odds make them.
void BM_OddsLive(benchmark::State& state) {
  const LiveGame& game = kGames[state.range(0)];
  for (auto _ : state) {
    const auto odds = halvorn::odds::exact(game);
    const auto figures = halvorn::odds::figures(game, odds);
    const auto ladder = halvorn::odds::ladder(game, &figures);
    benchmark::DoNotOptimize(ladder.rows.size());
    benchmark::DoNotOptimize(halvorn::odds::risk(odds.distribution, game.initial_balance));
  }
}
BENCHMARK(BM_OddsLive)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Ladder(benchmark::State& state) {
  const LiveGame& game = kGames[state.range(0)];
  const auto odds = halvorn::odds::exact(game);
  const auto figures = halvorn::odds::figures(game, odds);
  halvorn::odds::Ladder ladder;
  for (auto _ : state) ladder = halvorn::odds::ladder(game, &figures);
  state.counters["rungs"] = static_cast<double>(ladder.rows.size());
  state.counters["solves"] = ladder.solves;
}
BENCHMARK(BM_Ladder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Risk(benchmark::State& state) {
  const LiveGame& game = kGames[state.range(0)];
  const auto odds = halvorn::odds::exact(game);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorn::odds::risk(odds.distribution, game.initial_balance));
  }
}
BENCHMARK(BM_Risk)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The series of 1 to 20 runs (the page's default) from the large case's distribution, through
// the Fourier transform (100 runs, the page's most, spread over more cells than a series holds).
void BM_Series(benchmark::State& state) {
  const LiveGame& game = kGames[3];
  const auto odds = halvorn::odds::exact(game);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        halvorn::odds::series(odds, game.initial_balance, static_cast<int>(state.range(0))));
  }
}
BENCHMARK(BM_Series)->Arg(20)->Unit(benchmark::kMillisecond);

// Target at 90 % for one base unit (a row per progression; the counters are those of the
// case's progression), with a budget that lets the large case finish.
void BM_TargetBaseUnit(benchmark::State& state) {
  const LiveGame& game = kGames[state.range(0)];
  halvorn::odds::TargetTable table;
  for (auto _ : state) {
    table = halvorn::odds::target(game.initial_balance, game.goal, game.max_loss, {game.base_unit},
                                  game.table_limit, 0.9, 2'000'000'000);
  }
  const auto& row = table.rows[state.range(0) == 0 ? 0 : state.range(0) == 1 ? 1 : 2];
  state.counters["solves"] = row.solves;
  state.counters["states"] = static_cast<double>(row.states);
}
BENCHMARK(BM_TargetBaseUnit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Each part the odds page asks its workers for, at the page's defaults, through the same entry
// point as the page (JSON in and out): the native figure to set beside the page's own timings
// and the engine compiled to WebAssembly.
constexpr const char* kPageDefaults =
    R"({"balance":"100","goal":"5","max-loss":"50","base-unit":"0.1","progression":"Martingale",)"
    R"("rule":"Go against","table-limit":"500","base-units":"0.1, 0.2, 0.5, 1, 2, 5",)"
    R"("series":"20","seconds-per-round":"45","target-chance":"90","curves":")";
void BM_PagePart(benchmark::State& state, const char* part, const char* curves) {
  const std::string request = std::string(kPageDefaults) + curves + "\"}";
  std::size_t size = 0;
  for (auto _ : state) size = halvorn::page::answer(request, part).size();
  state.counters["chars"] = static_cast<double>(size);
}
BENCHMARK_CAPTURE(BM_PagePart, odds, "odds", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagePart, series, "series", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagePart, heatmap, "heatmap", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagePart, curve_martingale, "progressions", "Martingale")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagePart, curve_martingale_plus, "progressions", "Martingale Plus")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagePart, curve_fibonacci, "progressions", "Fibonacci")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagePart, compare, "compare", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagePart, target, "target", "")->Unit(benchmark::kMillisecond);

// Each job the page's workers compute for the two large settings, with the candidates 0.01 to
// 0.5: the Fibonacci case and the same game under a Martingale. The page runs them side by side,
// so the longest job is what the page waits for.
constexpr const char* kLargeRequests[] = {
    R"({"balance":"10000","goal":"500","max-loss":"5000","base-unit":"0.01",)"
    R"("progression":"Fibonacci","rule":"Go against","table-limit":"500",)"
    R"("base-units":"0.01, 0.02, 0.05, 0.1, 0.2, 0.5","series":"20","seconds-per-round":"45",)"
    R"("target-chance":"90")",
    R"({"balance":"10000","goal":"500","max-loss":"5000","base-unit":"0.01",)"
    R"("progression":"Martingale","rule":"Go against","table-limit":"500",)"
    R"("base-units":"0.01, 0.02, 0.05, 0.1, 0.2, 0.5","series":"20","seconds-per-round":"45",)"
    R"("target-chance":"90")",
};
void BM_LargePageJob(benchmark::State& state, const char* part, const char* extra) {
  const std::string request = std::string(kLargeRequests[state.range(0)]) + extra + "}";
  std::size_t size = 0;
  for (auto _ : state) size = halvorn::page::answer(request, part).size();
  state.counters["chars"] = static_cast<double>(size);
}
#define LARGE_JOB(name, part, extra)                    \
  BENCHMARK_CAPTURE(BM_LargePageJob, name, part, extra) \
      ->DenseRange(0, 1)                                \
      ->Unit(benchmark::kMillisecond)                   \
      ->Iterations(1)
LARGE_JOB(odds, "odds", "");
LARGE_JOB(series, "series", "");
LARGE_JOB(compare, "compare", "");
LARGE_JOB(target, "target", "");
LARGE_JOB(heatmap_0_of_3, "heatmap", R"(,"rows":"0/3")");
LARGE_JOB(heatmap_1_of_3, "heatmap", R"(,"rows":"1/3")");
LARGE_JOB(heatmap_2_of_3, "heatmap", R"(,"rows":"2/3")");
LARGE_JOB(curve_martingale, "progressions", R"(,"curves":"Martingale")");
LARGE_JOB(curve_martingale_plus, "progressions", R"(,"curves":"Martingale Plus")");
LARGE_JOB(curve_fibonacci, "progressions", R"(,"curves":"Fibonacci")");

}  // namespace

BENCHMARK_MAIN();
