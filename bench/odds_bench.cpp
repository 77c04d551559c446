// Exact odds beside the 1000-run percentage they replace, and the live game's sweeps.
//
// BM_SimulatorExact and BM_Percentage1000 run on the same three tables; the ratio of their
// times is the figure to watch (goal: exact <= 0.2 x the 1000 runs). BM_LiveExact covers each
// progression on a small table and the large Fibonacci case; its counters give the states swept
// and the peak resident memory of the process after the case (getrusage).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <optional>

#include "analysis/odds/odds.h"
#include "strategy/random.h"
#include "strategy/simulator.h"

namespace {

using halvorn::odds::LiveGame;
using halvorn::odds::SimulatorGame;

constexpr SimulatorGame kTables[] = {
    {1, 100, 30, 1000},
    {0.1, 100, 50, 60},
    {0.1, 1000, 100, 1000},
};

const LiveGame kLiveGames[] = {
    {"Martingale", 0.1, 100, 5, 50, 500},
    {"Martingale Plus", 0.1, 100, 5, 50, 500},
    {"Fibonacci", 0.1, 100, 5, 50, 500},
    {"Fibonacci", 0.01, 10000, 500, 5000, std::nullopt},
};

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_SimulatorExact(benchmark::State& state) {
  const SimulatorGame& game = kTables[state.range(0)];
  std::uint64_t states = 0;
  for (auto _ : state) {
    const auto odds = halvorn::odds::exact(game);
    states = odds.states;
    benchmark::DoNotOptimize(odds.of(halvorn::live::Outcome::kWon));
  }
  state.counters["states"] = static_cast<double>(states);
}
BENCHMARK(BM_SimulatorExact)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The work of one Halvorn_Percentage call without its progress line: 1000 runs of the plan.
void BM_Percentage1000(benchmark::State& state) {
  const SimulatorGame& g = kTables[state.range(0)];
  const halvorn::simulator::Inputs in{g.base_unit, g.initial_balance, g.goal, g.max_loss};
  halvorn::Xoshiro256 random(42);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorn::simulator::success_percentage(in, random));
  }
}
BENCHMARK(BM_Percentage1000)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_LiveExact(benchmark::State& state) {
  const LiveGame& game = kLiveGames[state.range(0)];
  std::uint64_t states = 0;
  std::uint64_t end_states = 0;
  for (auto _ : state) {
    const auto odds = halvorn::odds::exact(game);
    states = odds.states;
    end_states = odds.end_states;
    benchmark::DoNotOptimize(odds.of(halvorn::live::Outcome::kWon));
  }
  state.SetLabel(game.progression);
  state.counters["states"] = static_cast<double>(states);
  state.counters["end_states"] = static_cast<double>(end_states);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_LiveExact)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveExact)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
