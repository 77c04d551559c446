// Nanoseconds per simulated spin of Halvorn_Percentage on three tables, beside the limit of a
// spin: one draw, one group-membership test, one integer add and the group index update.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "strategy/halvorn.h"
#include "strategy/random.h"
#include "strategy/simulator.h"

namespace {

using halvorn::simulator::Inputs;

constexpr Inputs kTables[] = {
    {1, 100, 30, 1000},
    {0.1, 100, 50, 60},
    {0.1, 1000, 100, 1000},
};

// Spins played by one Halvorn_Percentage call, on average, counted with a separate generator.
double spins_per_call(const Inputs& in) {
  halvorn::Xoshiro256 random(12345);
  std::int64_t spins = 0;
  auto counting = [&] {
    ++spins;
    return random();
  };
  constexpr int kCalls = 20;
  for (int i = 0; i < kCalls; ++i) {
    halvorn::simulator::count_reached(in, halvorn::simulator::kRepetition, counting);
  }
  return static_cast<double>(spins) / kCalls;
}

void BM_Percentage(benchmark::State& state) {
  const Inputs& in = kTables[state.range(0)];
  const double spins = spins_per_call(in);
  // The entry point writes its progress line on every call; keep it off the terminal.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, STDOUT_FILENO);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Halvorn_Percentage(in.base_unit, in.initial_balance, in.goal, in.max_loss));
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(devnull);
  // Seconds per spin, printed with an SI prefix ("4.3n" is 4.3 ns).
  state.counters["per_spin"] =
      benchmark::Counter(spins * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["spins_per_call"] = spins;
}
BENCHMARK(BM_Percentage)->DenseRange(0, 2);

// The same runs without the entry point's progress line, whose write costs a system call.
void BM_PercentageCore(benchmark::State& state) {
  const Inputs& in = kTables[state.range(0)];
  const double spins = spins_per_call(in);
  halvorn::Xoshiro256 random(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorn::simulator::success_percentage(in, random));
  }
  state.counters["per_spin"] =
      benchmark::Counter(spins * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PercentageCore)->DenseRange(0, 2);

// The same runs in doubles, rounding after every debit and credit: what the plan saves.
void BM_PlainArithmetic(benchmark::State& state) {
  const Inputs& in = kTables[state.range(0)];
  const double spins = spins_per_call(in);
  halvorn::Xoshiro256 random(7);
  for (auto _ : state) {
    int reached = 0;
    for (int i = 0; i < halvorn::simulator::kRepetition; ++i) {
      reached += halvorn::simulator::simulate_plain(in, random).reached ? 1 : 0;
    }
    benchmark::DoNotOptimize(reached);
  }
  state.counters["per_spin"] =
      benchmark::Counter(spins * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainArithmetic)->DenseRange(0, 2);

void BM_LimitLoop(benchmark::State& state) {
  std::uint64_t masks[6] = {};
  for (int g = 0; g < 6; ++g) {
    for (int n : halvorn::simulator::kGroups[g]) masks[g] |= std::uint64_t{1} << n;
  }
  halvorn::Xoshiro256 random(1);
  constexpr int kSpins = 100000;
  for (auto _ : state) {
    std::int64_t balance = 0;
    int group = 0;
    for (int i = 0; i < kSpins; ++i) {
      if ((masks[group] >> random()) & 1) {
        balance += 30;
        group = group == 5 ? 0 : group + 1;
      } else {
        balance -= 6;
      }
    }
    benchmark::DoNotOptimize(balance);
  }
  state.counters["per_spin"] =
      benchmark::Counter(static_cast<double>(kSpins) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LimitLoop);

}  // namespace

BENCHMARK_MAIN();
