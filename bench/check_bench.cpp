// The record check on large records: reading and testing a history of 10^6 spins, and 10^5 run
// records (the total of that many runs is beyond the exact series, so its time is the count of
// Won and the final balances with their simulated records).
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/check/check.h"
#include "host/sim/table.h"

namespace {

using halvorn::check::Records;

std::string spin_text(int spins) {
  std::string text;
  rotamor_sim::Wheel wheel(1);
  for (int i = 0; i < spins; ++i)
    text += std::to_string(wheel.spin()) + (i % 20 == 19 ? "\n" : " ");
  return text;
}

void BM_CheckSpins(benchmark::State& state) {
  const std::string text = spin_text(static_cast<int>(state.range(0)));
  const halvorn::check::Settings settings;
  for (auto _ : state) {
    Records r;
    halvorn::check::read_records("spins.txt", text, r);
    benchmark::DoNotOptimize(halvorn::check::check(r, settings));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckSpins)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_CheckRunRecords(benchmark::State& state) {
  std::string text =
      "index,seed,outcome,spins,total_staked,final_balance,largest_stake,"
      "lowest_balance\n";
  rotamor_sim::Wheel wheel(2);
  for (long i = 0; i < state.range(0); ++i) {
    // Won about 80 % of the time, as the default game is.
    const bool won = wheel.spin() < 30;
    text += std::to_string(i) + "," + std::to_string(i + 1) +
            (won ? ",Won,8,41.40,105.40,14.40,91.00\n" : ",Lost,9,80.10,54.10,50.00,54.10\n");
  }
  const halvorn::check::Settings settings;
  for (auto _ : state) {
    Records r;
    halvorn::check::read_records("runs.csv", text, r);
    benchmark::DoNotOptimize(halvorn::check::check(r, settings));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckRunRecords)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
