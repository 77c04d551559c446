// Live runs per second of a study: the real live-run code against a simulated table with
// virtual time, on one thread, and over several threads for the parallel efficiency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "analysis/study/study.h"

// Every allocation of the program is counted, so a benchmark can report the allocations and
// the bytes a live run takes. Only this benchmark program replaces the allocator.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_allocated_bytes{0};

void* counted_allocation(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using halvorn::study::StudyPlan;

// (Martingale, "Go against", base unit 0.1, balance 100, goal 5, loss limit 50).
StudyPlan reference_plan(std::size_t runs) {
  StudyPlan plan;
  plan.run.casino = "Demo Casino";
  plan.run.table = "European Roulette";
  plan.run.currency = "EUR";
  plan.run.base_unit = 0.1;
  plan.run.initial_balance = 100;
  plan.run.goal = 5;
  plan.run.max_loss = 50;
  plan.run.number = std::vector<std::string>{"Go against", "Martingale"};
  plan.run.to_addr = "player@example.com";
  plan.run.version = "1.0";
  plan.run.liveStats = true;
  plan.runs = runs;
  return plan;
}

// One complete live run per iteration, each on a table made for it with the next seed (a study
// restarts one table per thread instead: see below).
void BM_LiveRunOneThread(benchmark::State& state) {
  const StudyPlan plan = reference_plan(1);
  std::uint64_t seed = 1;
  long long spins = 0;
  for (auto _ : state) {
    const auto result = halvorn::study::play_one(plan, seed++);
    spins += result.spins;
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());  // runs
  state.counters["spins_per_run"] =
      static_cast<double>(spins) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LiveRunOneThread);

// A study of 100,000 runs on one thread, as a study plays them (one table restarted for each
// run): live runs per second, and the allocations and bytes allocated per run.
void BM_StudyOneThread(benchmark::State& state) {
  const StudyPlan plan = reference_plan(100'000);
  std::uint64_t allocations = 0, bytes = 0;
  for (auto _ : state) {
    const std::uint64_t a = g_allocations.load(), b = g_allocated_bytes.load();
    benchmark::DoNotOptimize(halvorn::study::run_study(plan, 1));
    allocations += g_allocations.load() - a;
    bytes += g_allocated_bytes.load() - b;
  }
  const double runs = static_cast<double>(state.iterations()) * static_cast<double>(plan.runs);
  state.SetItemsProcessed(static_cast<std::int64_t>(runs));
  state.counters["allocations_per_run"] = static_cast<double>(allocations) / runs;
  state.counters["bytes_per_run"] = static_cast<double>(bytes) / runs;
}
BENCHMARK(BM_StudyOneThread)->Unit(benchmark::kMillisecond);

// A whole study of 1,000,000 runs on J threads, wall time, from the plan to the summary.
// Efficiency at J is the rate per thread here against the rate at J = 1.
void BM_StudyOnThreads(benchmark::State& state) {
  const auto jobs = static_cast<unsigned>(state.range(0));
  const StudyPlan plan = reference_plan(1'000'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorn::study::run_study(plan, jobs));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(plan.runs));
  state.counters["runs_per_s_per_thread"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(plan.runs) / jobs,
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
