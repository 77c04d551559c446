// The simulator: one run of the strategy's simplified form against random spins, betting one
// group of six numbers at a time with a fixed progression table.
//
// `simulate_plain` follows the rules step by step in doubles. `Plan` is the same run in whole
// hundredths, worked out once per set of inputs: every balance the run can hold is a rounded
// value, so it is fully described by a whole number of hundredths, and each double comparison
// becomes an integer comparison against a precomputed threshold. The two give the same answer
// and the same final balance for the same draws (tests compare them); the plan declines inputs
// whose amounts are too large for that to hold, and the entry points then play the plain form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "strategy/money.h"

namespace halvorn::simulator {

inline constexpr int kSteps = 44;
// Stake multipliers per step of the progression, step 0 first.
inline constexpr std::array<int, kSteps> kProgression{
    1,   1,   1,   1,   1,   2,   2,   2,   3,   3,   4,   5,    6,    7,   8,
    10,  12,  14,  17,  21,  25,  30,  36,  43,  52,  63,  75,   91,   109, 131,
    158, 190, 228, 274, 330, 396, 477, 573, 689, 829, 996, 1198, 1440, 1732};
// The groups bet on, in the order they are played after each win.
inline constexpr std::array<std::array<int, 6>, 6> kGroups{{
    {5, 15, 16, 19, 24, 32},
    {1, 2, 4, 20, 21, 33},
    {9, 14, 17, 25, 31, 34},
    {6, 13, 18, 22, 27, 29},
    {7, 11, 12, 28, 30, 36},
    {3, 8, 10, 23, 26, 35},
}};

struct Inputs {
  double base_unit;
  double initial_balance;
  double goal;
  double max_loss;
};

struct Outcome {
  bool reached;    // the balance reached initial_balance + goal
  double balance;  // the balance at the end of the run
};

// `draw()` yields the next pocket number, 0..36.
template <class Draw>
Outcome simulate_plain(const Inputs& in, Draw&& draw) {
  const double initial_balance = round2(in.initial_balance);
  const double max_loss = round2(in.max_loss);
  const double goal = round2(in.goal);
  double balance = initial_balance;
  double bet_amount = round2(6 * in.base_unit);
  int group_index = 0;
  int counter = 0;
  while (balance >= (initial_balance - max_loss) + round2(bet_amount) &&
         balance < initial_balance + goal) {
    balance = round2(balance - round2(bet_amount));
    const int result = draw();
    bool won = false;
    for (int number : kGroups[group_index]) won = won || number == result;
    if (won) {
      balance = round2(balance + 36 * round2(bet_amount / 6));
      bet_amount = round2(6 * in.base_unit);
      group_index = (group_index + 1) % 6;
      counter = 0;
    } else {
      ++counter;
      if (counter >= kSteps) break;
      bet_amount = round2((kProgression[counter] * 6) * in.base_unit);
    }
  }
  return {balance >= initial_balance + goal, balance};
}

class Plan {
 public:
  // The plan for `in`, or no value when an amount is not finite or too large for exact
  // whole-hundredth arithmetic to match the double arithmetic.
  static std::optional<Plan> make(const Inputs& in);

  template <class Draw>
  Outcome run(Draw&& draw) const {
    std::int64_t balance = start_;
    int group_index = 0;
    int counter = 0;
    while (balance >= threshold_[counter] && balance < goal_) {
      balance -= stake_[counter];
      const int result = draw();
      if ((group_mask_[group_index] >> result) & 1) {
        balance += payout_[counter];
        group_index = group_index == 5 ? 0 : group_index + 1;
        counter = 0;
      } else if (++counter == kSteps) {
        break;
      }
    }
    return {balance >= goal_, static_cast<double>(balance) / 100.0};
  }

  // The whole-hundredth tables the run is played from, for analysis that must book every
  // amount exactly as the run does.
  std::int64_t start() const { return start_; }
  std::int64_t goal() const { return goal_; }
  const std::array<std::int64_t, kSteps>& stake() const { return stake_; }
  const std::array<std::int64_t, kSteps>& payout() const { return payout_; }
  const std::array<std::int64_t, kSteps>& threshold() const { return threshold_; }

 private:
  Plan() = default;
  std::int64_t start_ = 0;                        // initial balance
  std::int64_t goal_ = 0;                         // least balance that reaches the goal
  std::array<std::int64_t, kSteps> stake_{};      // stake at each step
  std::array<std::int64_t, kSteps> payout_{};     // 36 times the stake per number
  std::array<std::int64_t, kSteps> threshold_{};  // least balance that may pay the stake
  std::array<std::uint64_t, 6> group_mask_{};     // bit n set for each number n of the group
};

// Counts the runs out of `runs` that reach the goal, playing the plan when the inputs allow it.
template <class Draw>
int count_reached(const Inputs& in, int runs, Draw&& draw) {
  int reached = 0;
  if (const auto plan = Plan::make(in)) {
    for (int i = 0; i < runs; ++i) reached += plan->run(draw).reached ? 1 : 0;
  } else {
    for (int i = 0; i < runs; ++i) reached += simulate_plain(in, draw).reached ? 1 : 0;
  }
  return reached;
}

inline constexpr int kRepetition = 1000;

// The success percentage out of 1000 runs, rounded to two places.
template <class Draw>
double success_percentage(const Inputs& in, Draw&& draw) {
  return round2(count_reached(in, kRepetition, draw) * 100 / static_cast<double>(kRepetition));
}

}  // namespace halvorn::simulator
