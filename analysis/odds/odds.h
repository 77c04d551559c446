// Exact odds of the strategy's two games, computed from the rules rather than sampled.
//
// The simulator's game is the run of `Halvorn_Simulator`: one group of six numbers a spin, the
// fixed 44-step table. The live game is a model of a live run against the stand-in table:
// betting open in every round, the table's last 13 results before the run random (each pocket
// 1/37), the table limit answered the same every time, and money booked as the table takes and
// pays it: every round debits what its placement puts down (a fresh placement the stake over 18
// to the cent on each chosen number, a repeat twice the last spun layout, the Martingale Plus
// top-up one base unit to the cent on each chosen number) and a win credits 36 times what lies
// on the winning number. Once three groups have been seen a round bets 18 numbers and is won
// with probability 18/37; before that the count of numbers follows the rule (analysis/odds/
// table_booking.h), and those rounds are modelled round by round, layouts per group included,
// one state for each class of states that play alike.
//
// Both are absorbing Markov chains over whole-hundredth balances. The engine numbers the
// reachable states and sweeps them in an order in which every state comes after all states
// that lead to it; a win that leads back to the very state it left, or back to the same base
// state, is summed as a geometric series. In the simulator's game the rounding of very small
// base units can make a win lose money, which closes longer cycles; that case is solved as a
// banded linear system.
//
// Inputs are refused with std::invalid_argument when an amount is not a finite number, the base
// unit is negative, an amount is too large for exact hundredths, or
// (live) a round is played while the first stake per number rounds to nothing, so that nothing
// ever lies on the table and the run never ends;
// with TooLarge when the estimated number of states (or the working memory it needs) is beyond
// the documented bounds below. Pure functions of their inputs; safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "strategy/choices.h"
#include "strategy/live/outcome.h"

namespace halvorn::odds {

using live::Outcome;

struct SimulatorGame {
  double base_unit, initial_balance, goal, max_loss;
};

struct LiveGame {
  Progression progression;
  double base_unit, initial_balance, goal, max_loss;
  std::optional<double> table_limit;  // element 0 of max_bets; no value: no limit
  Rule rule = Rule::kGoAgainst;
};

struct Odds {
  // The probability of each outcome, indexed by live::index_of. Live: the four outcomes.
  // Simulator: Won is P("yes"), Lost is P("no"), the other two 0.
  std::array<double, live::kOutcomes> p{};
  double of(Outcome outcome) const { return p[live::index_of(outcome)]; }
  // Live only: the run ends with the progression's overflow error, a losing streak having
  // stepped past the last multiplier that fits in 64 bits (fibo 93, the Martingales 64). Such
  // runs count in the expectations and the distribution with the balance they had then.
  double p_overflow = 0;
  double expected_spins = 0, expected_staked = 0, expected_final_balance = 0;
  // Expected sum, over the rounds played, of the stake per number (the amount a win pays 36
  // times): the house edge identity checks the other expectations against it.
  // For a round whose layout is not 18 equal amounts, its table stake over 18 (a win of the
  // round pays 36 times that with probability 18/37 on average).
  double expected_per_number = 0;
  // Live only: the largest table stake of one round that a run places with a chance above 0
  // (0 when no round is played).
  double largest_stake = 0;
  // Live only: the chance that a run places largest_stake or more in some round, where the
  // solve could follow it beside its own sweep; empty where it could not.
  std::optional<double> p_largest_stake;
  // (final balance, probability), balance increasing.
  std::vector<std::pair<double, double>> distribution;
  std::uint64_t states = 0;  // states swept: states in which a round is played
  // Stopping states, once for each swept state (or for the stop before the first round) that
  // leads into one; not counted in `states`.
  std::uint64_t end_states = 0;
};

// The engine refuses work beyond these bounds, which keep its memory within some 3 GiB: at most
// kMaxCells base balances (8 bytes each), kMaxCells states held at once in the lists of the live
// game's sweep (16 bytes each), and kMaxCells / 4 different final balances where they are too
// spread out for a dense array.
// A build with less memory (the WebAssembly build for the odds page, whose whole memory stops at
// 2 GiB) sets smaller bounds through HALVORN_ODDS_MAX_STATES and HALVORN_ODDS_MAX_CELLS.
#ifndef HALVORN_ODDS_MAX_STATES
#define HALVORN_ODDS_MAX_STATES 1'000'000'000
#endif
#ifndef HALVORN_ODDS_MAX_CELLS
#define HALVORN_ODDS_MAX_CELLS (1ull << 26)
#endif
inline constexpr std::uint64_t kMaxStates = HALVORN_ODDS_MAX_STATES;  // estimated states to sweep
inline constexpr std::uint64_t kMaxCells = HALVORN_ODDS_MAX_CELLS;  // entries of one working array

// Thrown when the estimated state count or working memory is beyond the bounds above; the
// message gives the estimate.
struct TooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The probability of a win per round.
inline constexpr double kSimulatorWin = 6.0 / 37.0;
inline constexpr double kLiveWin = 18.0 / 37.0;

Odds exact(const SimulatorGame& game);
// The most states the live engine follows over the rounds before a run has seen three groups
// (where the choice of groups is still rebuilt, or was fixed with an unusual layout down) before
// it refuses the game with TooLarge. They are counted as they grow, and what they hold grows with
// that count, so a game beyond the bound is refused once it reaches it, not after: some 0.5 s
// and a few tens of MB at this bound.
inline constexpr std::size_t kMostOpeningStates = 16'000'000;
// The live game, with those rounds refused after `most_opening_states`: a caller with a budget
// of its own is refused sooner.
Odds exact(const LiveGame& game, std::size_t most_opening_states = kMostOpeningStates);
// The engine's estimate of the states exact(game) takes, the figure it checks against
// kMaxStates: the states of the rounds before a third group, which are followed for the
// estimate, and those the sweep is estimated to take from what they leave; 0 when no round is
// played. Those rounds are followed no further than `budget` states (and kMostOpeningStates): a
// game whose rounds pass it is answered with a figure just above the budget, so that a caller
// that compares the estimate with its budget leaves the game out having followed no more than
// that. Costs those rounds and one excursion from one base, far less than the solve when those
// rounds are few. Refuses inputs as exact does, and with TooLarge only where those rounds pass
// kMostOpeningStates below `budget` (which exact refuses the same way).
double estimated_states(const LiveGame& game, double budget = static_cast<double>(kMaxStates));

// A 95 % interval, of a proportion or of an amount: the one interval type of the analysis.
struct Interval {
  double low = 0, high = 0;

  bool operator==(const Interval&) const = default;
};
// The 95 % Wilson score interval of a proportion observed as `successes` out of `runs`: exactly
// 0 below with no success, exactly 1 above with every run one; [0, 1] for no run.
Interval wilson_interval(std::uint64_t successes, std::uint64_t runs);

}  // namespace halvorn::odds
