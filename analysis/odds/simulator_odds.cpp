// Exact odds of the simulator's game.
//
// Every group holds six numbers, so which group is bet on does not change the odds: a state is
// (balance, step). From a base state (b, 0) the run loses along the steps until a win takes it
// to the base b + net(step) or a stop test ends it. The bases are the unknowns: with the stake
// and payout tables of the simulator's plan, the expected number of visits of every base gives
// everything else.
//
// Where every net is positive a win always lands on a higher base, and one sweep in increasing
// balance settles each base before any base it feeds. A net of zero lands on the same base and
// is summed as a geometric series. Rounding a very small base unit can make a win at some step
// lose money (a negative net); the bases then form cycles, and the visits are solved exactly as
// a banded linear system whose narrow side is the largest loss of such a win.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"
#include "strategy/money.h"
#include "strategy/simulator.h"

namespace halvorn::odds {
namespace {

using simulator::kSteps;
constexpr double kSimulatorLoss = 31.0 / 37.0;

struct Tables {
  std::int64_t start = 0, goal_at = 0;
  std::array<std::int64_t, kSteps> stake{}, payout{}, threshold{};
  std::int64_t lattice = 1;
};

// One base's excursion: where its wins lead and where it ends, for one visit.
template <class OnStep, class OnWin, class OnEnd>
void excursion(const Tables& t, std::int64_t base, OnStep&& on_step, OnWin&& on_win,
               OnEnd&& on_end) {
  std::int64_t balance = base;
  double reach = 1;
  for (int step = 0; step < kSteps; ++step) {
    if (!(balance >= t.threshold[step] && balance < t.goal_at)) {
      on_end(balance, reach);
      return;
    }
    on_step(step, reach);
    balance -= t.stake[step];
    on_win(balance + t.payout[step], reach * kSimulatorWin);
    reach *= kSimulatorLoss;
  }
  on_end(balance, reach);  // the table ran out
}

class Solver {
 public:
  Solver(const Tables& t, std::int64_t low_base)
      : t_(t), low_(low_base), count_((t.goal_at - low_base + t.lattice - 1) / t.lattice) {}

  std::int64_t count() const { return count_; }
  bool is_base(std::int64_t b) const { return b >= low_ && b < t_.goal_at; }
  std::size_t index(std::int64_t b) const {
    return static_cast<std::size_t>((b - low_) / t_.lattice);
  }
  std::int64_t base(std::size_t i) const {
    return low_ + static_cast<std::int64_t>(i) * t_.lattice;
  }

  // Visits of every base when all nets are >= 0: one sweep in increasing balance.
  std::vector<double> sweep() const {
    std::vector<double> visits(static_cast<std::size_t>(count_), 0.0);
    visits[index(t_.start)] = 1.0;
    for (std::size_t i = 0; i < visits.size(); ++i) {
      if (visits[i] == 0) continue;
      const std::int64_t b = base(i);
      double stay = 0;
      double leave = 0;
      auto none = [](int, double) {};
      excursion(
          t_, b, none, [&](std::int64_t to, double p) { (to == b ? stay : leave) += p; },
          [&](std::int64_t, double p) { leave += p; });
      if (stay > 0) visits[i] *= (stay + leave) / leave;  // 1 / (1 - stay), without cancelling
      const double mass = visits[i];
      excursion(
          t_, b, none,
          [&](std::int64_t to, double p) {
            if (to != b && is_base(to)) visits[index(to)] += mass * p;
          },
          [](std::int64_t, double) {});
    }
    return visits;
  }

  // Visits of every base in general: (I - P^T) v = e_start, banded, eliminated without pivoting
  // (the matrix is column diagonally dominant). `below` and `above` are the band's widths.
  std::vector<double> solve(std::int64_t below, std::int64_t above) const {
    const auto n = static_cast<std::size_t>(count_);
    const auto lo = static_cast<std::size_t>(below);  // row i holds columns i - lo .. i + hi
    const auto hi = static_cast<std::size_t>(above);
    const std::size_t width = lo + hi + 1;
    std::vector<double> a(n * width, 0.0);
    auto at = [&](std::size_t row, std::size_t col) -> double& {
      return a[row * width + (col + lo - row)];
    };
    for (std::size_t i = 0; i < n; ++i) {
      at(i, i) += 1.0;
      const std::int64_t b = base(i);
      auto none = [](int, double) {};
      excursion(
          t_, b, none,
          [&](std::int64_t to, double p) {
            if (is_base(to)) at(index(to), i) -= p;
          },
          [](std::int64_t, double) {});
    }
    std::vector<double> v(n, 0.0);
    v[index(t_.start)] = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double pivot = at(k, k);
      if (!(pivot > 0)) throw std::logic_error("exact odds: a base state never left");
      for (std::size_t i = k + 1; i <= std::min(n - 1, k + lo); ++i) {
        const double factor = at(i, k) / pivot;
        if (factor == 0) continue;
        for (std::size_t j = k + 1; j <= std::min(n - 1, k + hi); ++j)
          at(i, j) -= factor * at(k, j);
        v[i] -= factor * v[k];
      }
    }
    for (std::size_t k = n; k-- > 0;) {
      double sum = v[k];
      for (std::size_t j = k + 1; j <= std::min(n - 1, k + hi); ++j) sum -= at(k, j) * v[j];
      v[k] = sum / at(k, k);
    }
    return v;
  }

 private:
  const Tables& t_;
  std::int64_t low_;
  std::int64_t count_;
};

}  // namespace

Odds exact(const SimulatorGame& game) {
  detail::require_finite(game.base_unit, "base unit");
  detail::require_finite(game.initial_balance, "starting balance");
  detail::require_finite(game.goal, "goal");
  detail::require_finite(game.max_loss, "max loss");
  if (game.base_unit < 0) throw std::invalid_argument("base unit must not be negative");
  const auto plan =
      simulator::Plan::make({game.base_unit, game.initial_balance, game.goal, game.max_loss});
  if (!plan) {
    throw std::invalid_argument("an amount is too large for exact whole-hundredth arithmetic");
  }
  Tables t;
  t.start = plan->start();
  t.goal_at = plan->goal();
  t.stake = plan->stake();
  t.payout = plan->payout();
  t.threshold = plan->threshold();

  // Steps some base below the goal can reach: the balance before step s is the base minus the
  // stakes before it.
  std::int64_t lattice = 0, before = 0, low = t.start, high = t.start;
  std::int64_t gain = 0, loss = 0;  // largest net of a win, and largest loss of one
  for (int step = 0; step < kSteps; ++step) {
    if (t.threshold[step] + before >= t.goal_at) break;
    lattice = detail::gcd_step(detail::gcd_step(lattice, t.stake[step]), t.payout[step]);
    const std::int64_t net = t.payout[step] - t.stake[step] - before;
    gain = std::max(gain, net);
    loss = std::max(loss, -net);
    low = std::min(low, t.threshold[step] - t.stake[step]);
    high = std::max(high, t.goal_at - 1 - before + t.payout[step] - t.stake[step]);
    before += t.stake[step];
  }
  // With nothing staked the balance never moves: one base, one final balance.
  t.lattice = lattice != 0 ? lattice : std::max<std::int64_t>(1, t.goal_at - t.start);

  Odds odds;
  detail::FinalBalances finals(t.start, t.lattice, low, high);
  auto end = [&](std::int64_t balance, double mass) {
    finals.add(balance, mass);
    odds.p[live::index_of(balance >= t.goal_at ? Outcome::kWon : Outcome::kLost)] += mass;
  };
  if (!(t.start >= t.threshold[0] && t.start < t.goal_at)) {
    end(t.start, 1.0);
    odds.end_states = 1;
    finals.fill(odds);
    return odds;
  }

  // Bases below the start are reachable only through wins that lose money.
  std::int64_t low_base = t.start;
  if (loss > 0) {
    low_base = t.start - t.lattice * detail::floor_div(t.start - t.threshold[0], t.lattice);
  }
  const Solver solver(t, low_base);
  const double estimate = static_cast<double>(solver.count()) * kSteps;
  const double band = loss > 0 ? static_cast<double>(solver.count()) *
                                     static_cast<double>(gain / t.lattice + loss / t.lattice + 1)
                               : 0.0;
  if (estimate > static_cast<double>(kMaxStates) ||
      solver.count() > static_cast<std::int64_t>(kMaxCells) ||
      band > static_cast<double>(kMaxCells)) {
    throw TooLarge("exact odds: about " + detail::estimate_text(estimate) + " states (" +
                   std::to_string(solver.count()) + " base balances" +
                   (loss > 0 ? ", a band of " + detail::estimate_text(band) + " cells" : "") +
                   "), more than the engine holds");
  }
  const std::vector<double> visits =
      loss > 0 ? solver.solve(gain / t.lattice, loss / t.lattice) : solver.sweep();

  for (std::size_t i = 0; i < visits.size(); ++i) {
    const double mass = visits[i];
    if (mass == 0) continue;
    excursion(
        t, solver.base(i),
        [&](int step, double p) {
          ++odds.states;
          odds.expected_spins += mass * p;
          odds.expected_staked += mass * p * (static_cast<double>(t.stake[step]) / 100.0);
          odds.expected_per_number += mass * p * (static_cast<double>(t.payout[step]) / 3600.0);
        },
        [&](std::int64_t to, double p) {
          if (solver.is_base(to)) return;
          ++odds.end_states;
          end(to, mass * p);
        },
        [&](std::int64_t balance, double p) {
          ++odds.end_states;
          end(balance, mass * p);
        });
  }
  finals.fill(odds);
  return odds;
}

}  // namespace halvorn::odds
