// The live game's exact odds, in phases: the model, the rounds before a third group, the lattice
// and the estimate, then the sweep of the bases.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/odds/live/model.h"
#include "analysis/odds/live/opening.h"
#include "analysis/odds/live/sweep.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"

namespace halvorn::odds {
namespace {

using namespace engine;  // NOLINT

// The final balances a game may end on: at least what a played state leaves after its debit, at
// most a win from just below the goal.
struct FinalRange {
  std::int64_t low, high;
};
FinalRange final_range(const Model& m) {
  FinalRange range{m.start, m.start};
  for (std::size_t c = 1; c < m.steps.size(); ++c) {
    const Step& step = m.steps[c];
    if (!step.playable) continue;
    range.low = std::min(range.low, step.threshold - step.stake);
    range.high =
        std::max(range.high, m.goal_at - 1 + std::max<std::int64_t>(0, step.credit - step.stake));
  }
  return range;
}

// The odds of a game whose first round is not played: it ends at once on its start balance.
Odds no_round(const Model& m, const FinalRange& range, double* capped) {
  Odds odds;
  const std::vector<Move> moves = lattice_moves(m);
  detail::FinalBalances finals(m.start, m.lattice, range.low, range.high);
  Sweep sweep(m, moves, &finals, nullptr, m.start, m.start);
  sweep.note_end_state();
  sweep.end(0, 1.0);
  sweep.fill(odds);
  finals.fill(odds);
  if (capped != nullptr) *capped = sweep.capped();
  return odds;
}

// The lattice takes in every amount the rounds before a third group moved: they put 24 or 30
// numbers down, say, where the steps put 18; their final balances widen the range.
void take_in_opening(Model& m, const Opening& opening, FinalRange& range) {
  std::int64_t lattice = m.normal_lattice;
  for (const auto& [balance, mass] : opening.finals) {
    lattice = detail::gcd_step(lattice, balance - m.start);
    range.low = std::min(range.low, balance);
    range.high = std::max(range.high, balance);
  }
  for (const auto& [balance, mass] : opening.bases) {
    lattice = detail::gcd_step(lattice, balance - m.start);
  }
  for (const auto& [key, mass] : opening.injected) {
    lattice = detail::gcd_step(lattice, std::get<0>(key) - m.start);
    lattice = detail::gcd_step(lattice, std::get<2>(key) - m.start);
  }
  if (lattice != 0) m.lattice = lattice;
}

struct Estimate {
  std::int64_t base_count = 0;  // the bases below the goal on the lattice
  double states = 0;            // the states the sweep is estimated to take
  std::uint64_t widest = 0;     // the states of the widest excursion
  std::size_t counted_top = 0;  // the deepest counter the widest excursion plays
};

// The estimate made before anything is allocated: every base on the lattice below the goal that
// the runs can reach (the steps move a base by whole multiples of their own lattice, so the
// opening's bases start the only other rows), each with as many states as the widest excursion,
// the one from the highest base.
Estimate estimate(const Model& m, const std::vector<Move>& moves, const Opening& opening,
                  const FinalRange& range) {
  Estimate e;
  e.base_count = (m.goal_at - m.start + m.lattice - 1) / m.lattice;
  std::set<std::int64_t> rows = {0};
  const std::int64_t row_step = m.normal_lattice != 0 ? m.normal_lattice : m.lattice;
  for (const auto& [balance, mass] : opening.bases) rows.insert((balance - m.start) % row_step);
  for (const auto& [key, mass] : opening.injected) {
    rows.insert((std::get<0>(key) - m.start) % row_step);
  }
  const double row_count = static_cast<double>(rows.size());
  const double reached_bases = static_cast<double>(e.base_count) * static_cast<double>(m.lattice) /
                               static_cast<double>(row_step) * row_count;
  Sweep counting(m, moves, nullptr, nullptr, range.low, range.high);
  counting.excursion<Pass::kCount>(e.base_count - 1, 1.0);
  e.widest = counting.states();
  e.counted_top = counting.counted_top();
  e.states = std::max(1.0, reached_bases) * static_cast<double>(counting.states());
  return e;
}

// The states the rounds before a third group hand in, by base, each base's sorted by counter
// and then deficit (the map's order is by base, counter and balance, so the deficits of one
// counter come out falling).
std::map<std::int64_t, std::vector<Injected>> injected_by_base(const Model& m,
                                                               const Opening& opening) {
  std::map<std::int64_t, std::vector<Injected>> injected;
  for (const auto& [key, mass] : opening.injected) {
    const auto& [last, counter, balance] = key;
    injected[(last - m.start) / m.lattice].push_back(
        {static_cast<std::size_t>(counter), (last - balance) / m.lattice, mass});
  }
  for (auto& [base, list] : injected) {
    std::sort(list.begin(), list.end(), [](const Injected& a, const Injected& b) {
      return a.counter != b.counter ? a.counter < b.counter : a.deficit < b.deficit;
    });
  }
  return injected;
}

// Whether the chance of the largest stake can be followed beside the sweep: its counter, the
// deepest the widest excursion plays, stakes more than every lower counter and every round
// before the bases, and no state is handed in at or past it.
bool can_follow_largest(const Model& m, const Opening& opening, std::size_t counted_top) {
  if (counted_top < 2 || counted_top >= m.steps.size()) return false;
  const Step& top = m.steps[counted_top];
  bool follows = top.playable && top.within_limit && opening.largest < top.stake;
  for (std::size_t c = 1; c < counted_top; ++c) follows = follows && m.steps[c].stake < top.stake;
  for (const auto& [key, mass] : opening.injected) {
    follows = follows && static_cast<std::size_t>(std::get<1>(key)) < counted_top;
  }
  return follows;
}

// Every base in increasing balance, with the mass the runs put on it: the states handed in
// there first (what they bring back is more mass on the base), then its excursion, recorded
// and scaled by its returns when `record`, else swept once more for them.
void sweep_bases(const Model& m, Sweep& sweep, std::vector<double>& bases,
                 const std::map<std::int64_t, std::vector<Injected>>& injected, bool record) {
  const Step& first = m.steps[1];
  const std::int64_t first_threshold = index_at_or_above(m, first.threshold);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const auto base = static_cast<std::int64_t>(i);
    if (const auto it = injected.find(base); it != injected.end()) {
      bases[i] += sweep.injected_excursion(base, it->second).returned;
    }
    const double mass = bases[i];
    if (mass == 0) continue;
    if (!(base >= first_threshold && first.within_limit)) {
      sweep.note_end_state();
      sweep.end(base, mass);
      continue;
    }
    if (record) {
      sweep.recorded(base, mass);
      continue;
    }
    const Sweep::Flow flow = sweep.excursion<Pass::kBoth>(base, mass);
    if (flow.returned > 0) {
      // The base is entered mass / (1 - r) times over, r = returned / mass; the first pass
      // played it once. The escape is summed, not taken as 1 - r, so that r near 1 keeps its
      // precision.
      if (!(flow.escaped > 0)) throw std::logic_error("exact odds: a base state never left");
      sweep.excursion<Pass::kTally>(base, mass * (flow.returned / flow.escaped));
    }
  }
}

// The exact odds of `game`; with `cap`, a round that would put that much or more on the table
// ends the run instead, and `capped` receives the chance of that.
// With `estimate_only`, only the estimate of the states a solve takes is made, into it (0 when
// no round is played): the rounds before a third group are followed (as far as
// `most_opening_states`, past which the count reached answers when that is below the engine's
// own most), and nothing is allocated for the sweep.
// With `with_opening` false, every run starts on its base with 18 numbers (without_opening).
Odds solve(const LiveGame& game, std::optional<std::int64_t> cap, double* capped,
           double* estimate_only = nullptr, std::size_t most_opening_states = kMostOpeningStates,
           bool with_opening = true) {
  Model m = make_model(game, cap);
  const Step& first = m.steps[1];
  // The first round's top test, with the stake of 18 numbers (the count is not known before
  // the scan).
  const bool plays = m.start >= first.threshold && m.start < m.goal_at && first.within_limit;
  if (plays && first.stake == 0) {
    throw std::invalid_argument(
        "the first stake per number (over 18, to the cent) is 0: nothing is ever put on the "
        "table, so nothing moves and the run never ends");
  }
  FinalRange range = final_range(m);
  if (!plays) {
    if (estimate_only == nullptr) return no_round(m, range, capped);
    *estimate_only = 0;
    return Odds{};
  }
  Opening opening(m, most_opening_states);
  if (!with_opening) {
    opening.bases[m.start] = 1.0;
  } else if (estimate_only != nullptr && most_opening_states < kMostOpeningStates) {
    // Followed as far as the caller's budget: past it, the count reached answers.
    try {
      opening.run();
    } catch (const TooLarge&) {
      *estimate_only = static_cast<double>(opening.counted()) + 1;
      return Odds{};
    }
  } else {
    opening.run();
  }
  take_in_opening(m, opening, range);
  const std::vector<Move> moves = lattice_moves(m);
  const Estimate e = estimate(m, moves, opening, range);
  const double states = e.states + static_cast<double>(opening.counted());
  if (estimate_only != nullptr) {
    *estimate_only = states;
    return Odds{};
  }
  if (states > static_cast<double>(kMaxStates) ||
      e.base_count > static_cast<std::int64_t>(kMaxCells)) {
    throw TooLarge("exact odds: about " + detail::estimate_text(states) + " states (" +
                   std::to_string(e.base_count) + " base balances), more than the " +
                   std::to_string(kMaxStates) + " the engine sweeps");
  }

  detail::FinalBalances finals(m.start, m.lattice, range.low, range.high);
  std::vector<double> bases(static_cast<std::size_t>(e.base_count), 0.0);
  Sweep sweep(m, moves, &finals, &bases, range.low, range.high);
  sweep.add(opening.sums, static_cast<double>(opening.largest) / 100);
  for (const auto& [balance, mass] : opening.finals) {
    sweep.add_final((balance - m.start) / m.lattice, mass);
  }
  for (const auto& [balance, mass] : opening.bases) {
    bases[static_cast<std::size_t>((balance - m.start) / m.lattice)] += mass;
  }
  if (cap && capped != nullptr) sweep.set_chance_only();
  const bool record = sweep.can_record(e.widest);
  if (record) sweep.build_profile();
  if (record && !cap && can_follow_largest(m, opening, e.counted_top)) {
    sweep.follow_stake(e.counted_top, bases);
  }
  sweep_bases(m, sweep, bases, injected_by_base(m, opening), record);

  Odds odds;
  sweep.fill(odds);
  finals.fill(odds);
  odds.p_largest_stake = sweep.followed_chance();
  if (capped != nullptr) *capped = sweep.capped();
  return odds;
}

}  // namespace

Odds exact(const LiveGame& game, std::size_t most_opening_states) {
  return solve(game, std::nullopt, nullptr, nullptr, most_opening_states);
}

double estimated_states(const LiveGame& game, double budget) {
  double estimate = 0;
  const std::size_t most = budget < static_cast<double>(kMostOpeningStates)
                               ? static_cast<std::size_t>(std::max(0.0, budget))
                               : kMostOpeningStates;
  solve(game, std::nullopt, nullptr, &estimate, most);
  return estimate;
}

namespace detail {

Odds without_opening(const LiveGame& game) {
  return solve(game, std::nullopt, nullptr, nullptr, kMostOpeningStates, false);
}

double chance_of_stake(const LiveGame& game, double stake) {
  if (!(stake > 0)) return 0;
  double capped = 0;
  solve(game, hundredths(round2(stake)), &capped);
  return capped;
}

}  // namespace detail

}  // namespace halvorn::odds
