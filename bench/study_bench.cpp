// Live runs per second of a study: the real live-run code against a simulated table with
// virtual time, on one thread, and over several threads for the parallel efficiency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "host/sim/study.h"

namespace {

using rotamor_sim::study::StudySpec;

// (Martingale, "Go against", base unit 0.1, balance 100, goal 5, loss limit 50).
StudySpec reference_spec(std::size_t runs) {
  StudySpec spec;
  spec.play.casino = "Demo Casino";
  spec.play.table = "European Roulette";
  spec.play.currency = "EUR";
  spec.play.base_unit = 0.1;
  spec.play.balance = 100;
  spec.play.goal = 5;
  spec.play.max_loss = 50;
  spec.play.rule = "Go against";
  spec.play.progression = "Martingale";
  spec.play.to_addr = "player@example.com";
  spec.play.version = "1.0";
  spec.play.live_stats = true;
  spec.runs = runs;
  return spec;
}

// One complete live run per iteration, each on a fresh table with the next seed.
void BM_LiveRunOneThread(benchmark::State& state) {
  const StudySpec spec = reference_spec(1);
  std::uint64_t seed = 1;
  long long spins = 0;
  for (auto _ : state) {
    const auto result = rotamor_sim::study::play_one(spec, seed++);
    spins += result.spins;
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());  // runs
  state.counters["spins_per_run"] =
      static_cast<double>(spins) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LiveRunOneThread);

// A whole study of 100,000 runs on J threads, wall time. Efficiency at J is the rate per
// thread here against the rate at J = 1.
void BM_StudyOnThreads(benchmark::State& state) {
  const auto jobs = static_cast<unsigned>(state.range(0));
  const StudySpec spec = reference_spec(100'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rotamor_sim::study::run_study(spec, jobs));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(spec.runs));
  state.counters["runs_per_s_per_thread"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(spec.runs) / jobs,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StudyOnThreads)
    ->Arg(1)
    ->Arg(4)
    ->Arg(static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
