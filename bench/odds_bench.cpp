// Exact odds beside the 1000-run percentage they replace, and the live game's sweeps.
//
// BM_SimulatorExact and BM_Percentage1000 run on the same three tables; the ratio of their
// times is the figure to watch (goal: exact <= 0.2 x the 1000 runs). BM_LiveExact covers each
// progression on a small table and the large Fibonacci case; its counters give the states swept,
// the time per state and the peak resident memory of the process after the case (getrusage).
// BM_LiveLimitLoop is the limit of the large case's sweep, to compare its time per state with
// (goal: the engine within 2 x the limit).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"
#include "strategy/random.h"
#include "strategy/simulator.h"

using halvorn::Progression;
using halvorn::Rule;

namespace {

using halvorn::odds::LiveGame;
using halvorn::odds::SimulatorGame;

constexpr SimulatorGame kTables[] = {
    {1, 100, 30, 1000},
    {0.1, 100, 50, 60},
    {0.1, 1000, 100, 1000},
};

const LiveGame kLiveGames[] = {
    {Progression::kMartingale, 0.1, 100, 5, 50, 500},
    {Progression::kMartingalePlus, 0.1, 100, 5, 50, 500},
    {Progression::kFibonacci, 0.1, 100, 5, 50, 500},
    {Progression::kFibonacci, 0.01, 10000, 500, 5000, std::nullopt},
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
  state.SetLabel(halvorn::inputs::text(game.progression));
  state.counters["states"] = static_cast<double>(states);
  state.counters["end_states"] = static_cast<double>(end_states);
  state.counters["per_state"] =
      benchmark::Counter(static_cast<double>(states) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_LiveExact)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveExact)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The games whose rounds before a third group once cost far more than the rest of the game:
// argument 0 picks the game, 1 the rule (0 "Go against", 1 FTW), 2 whether the opening is
// followed (1, the whole game) or left out (0, every run on its base with 18 numbers from its
// first round). A game the engine refuses reports refused = 1 and the time to the refusal. Peak
// memory is the process's: run one case a process (--benchmark_filter) to pair two.
const LiveGame kOpeningGames[] = {
    {Progression::kMartingale, 0.01, 10000, 500, 5000, 500},
    {Progression::kMartingale, 0.01, 1000, 50, 500, 500},
    {Progression::kMartingale, 0.1, 100, 5, 50, 500},
    {Progression::kMartingalePlus, 0.2, 10000, 162.38, 7500, std::nullopt},
    {Progression::kMartingalePlus, 0.1, 12500, 625, 6250, 500},
};

void BM_LiveOpening(benchmark::State& state) {
  LiveGame game = kOpeningGames[state.range(0)];
  game.rule = state.range(1) == 0 ? Rule::kGoAgainst : Rule::kFollowWinner;
  const bool whole = state.range(2) != 0;
  std::uint64_t states = 0;
  bool refused = false;
  for (auto _ : state) {
    try {
      const auto odds =
          whole ? halvorn::odds::exact(game) : halvorn::odds::detail::without_opening(game);
      states = odds.states;
      benchmark::DoNotOptimize(odds.of(halvorn::live::Outcome::kWon));
    } catch (const halvorn::odds::TooLarge&) {
      refused = true;
    }
  }
  state.SetLabel(std::string(halvorn::inputs::text(game.progression)) + ", " +
                 halvorn::inputs::text(game.rule) + (whole ? "" : ", opening left out"));
  state.counters["states"] = static_cast<double>(states);
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_LiveOpening)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The limit of the large Fibonacci case (kLiveGames[3]): its list moves, without the merge. The
// case has 2,778 base balances below its goal, and the engine sweeps each twice, since from
// every one of them some win comes back to it exactly; each sweep runs through counters of 1,
// 1, 2, ..., 6,765 states (the Fibonacci numbers; the case's own excursions hold 17,000 to
// 18,400 states). A state is read, tested against the playable range, added into the three
// expectations, and its loss and its win are appended to the next list and to the chain. The
// next counter reads the losses and then as many of the wins as its size needs, in turn, where
// the engine merges them. With argument 1 the losses and wins of the widest counter then stop,
// as on a counter nobody plays: each is added into a final balance, its outcome and the mass
// that left the base, 13,530 stops a sweep (the case has 14,420 a base on average). The time
// per state counts the states of one of the two sweeps, as BM_LiveExact counts them.
void BM_LiveLimitLoop(benchmark::State& state) {
  struct Entry {
    std::int64_t deficit;
    double mass;
  };
  constexpr int kBases = 2778;
  constexpr int kCounters = 20;
  std::vector<std::size_t> sizes = {1, 1};  // states on counters 1, 2, ...
  while (sizes.size() < kCounters)
    sizes.push_back(sizes[sizes.size() - 1] + sizes[sizes.size() - 2]);
  const std::size_t widest = sizes.back();
  // Raw pointers, swapped between counters, so that the stores of entries leave them in
  // registers.
  std::vector<Entry> room(4 * widest);
  Entry* losses = room.data();
  Entry* wins = losses + widest;
  Entry* next = wins + widest;
  Entry* chain = next + widest;
  // Fibonacci stakes in lattice units; a win lowers the deficit by the stake.
  std::vector<std::int64_t> stake(kCounters + 1, 1);
  for (int c = 3; c <= kCounters; ++c) stake[c] = stake[c - 1] + stake[c - 2];
  std::int64_t top = 1 << 30;  // every state is played
  std::uint64_t span = std::uint64_t{1} << 31;
  double bet = 0.18, per_number = 0.01;
  benchmark::DoNotOptimize(top);
  benchmark::DoNotOptimize(span);
  benchmark::DoNotOptimize(bet);
  benchmark::DoNotOptimize(per_number);
  const bool with_stops = state.range(0) != 0;
  std::vector<double> finals(1 << 16);
  std::int64_t final_low = -(1 << 15);
  benchmark::DoNotOptimize(final_low);
  std::uint64_t swept = 0;
  for (auto _ : state) {
    double spins = 0, staked = 0, per_numbers = 0;
    double lost = 0, escaped = 0;
    auto stop_at = [&](const Entry& s) {
      const auto cell = static_cast<std::uint64_t>(s.deficit - final_low) & 0xffff;
      finals[cell] += s.mass;
      lost += s.mass;
      escaped += s.mass;
    };
    swept = 0;
    for (int base = 0; base < kBases; ++base) {
      for (int pass = 0; pass < 2; ++pass) {
        losses[0] = {0, 1.0};
        std::size_t loss_count = 1;
        std::size_t win_count = 0;
        for (int c = 1; c <= kCounters; ++c) {
          const std::int64_t step = stake[static_cast<std::size_t>(c)];
          std::size_t next_count = 0;
          std::size_t chain_count = 0;
          auto visit = [&](const Entry& s) {
            if (!(static_cast<std::uint64_t>(top - s.deficit) < span)) return;
            spins += s.mass;
            staked += s.mass * bet;
            per_numbers += s.mass * per_number;
            next[next_count++] = {s.deficit + step, s.mass * (19.0 / 37.0)};
            chain[chain_count++] = {s.deficit - step, s.mass * (18.0 / 37.0)};
          };
          for (std::size_t i = 0; i < loss_count; ++i) visit(losses[i]);
          for (std::size_t i = 0; i < win_count; ++i) visit(wins[i]);
          if (pass == 0) swept += loss_count + win_count;
          if (c == kCounters) {
            if (with_stops) {
              for (std::size_t i = 0; i < next_count; ++i) stop_at(next[i]);
              for (std::size_t i = 0; i < chain_count; ++i) stop_at(chain[i]);
            }
            break;
          }
          std::swap(losses, next);
          std::swap(wins, chain);
          loss_count = std::min(next_count, sizes[static_cast<std::size_t>(c)]);
          win_count = std::min(chain_count, sizes[static_cast<std::size_t>(c)] - loss_count);
        }
      }
    }
    // Copies, so that the sums themselves never have their address taken.
    double sums[] = {spins, staked, per_numbers, lost, escaped};
    benchmark::DoNotOptimize(sums);
  }
  state.counters["states"] = static_cast<double>(swept);
  state.counters["per_state"] =
      benchmark::Counter(static_cast<double>(swept) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveLimitLoop)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
