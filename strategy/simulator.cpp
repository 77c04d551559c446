#include "strategy/simulator.h"

#include <cmath>

#include "strategy/random.h"

namespace halvorn::simulator {
namespace {

// Below this magnitude a sum of a few doubles that each lie within half an ulp of a hundredth
// stays far closer than 0.005 to the exact sum of those hundredths, so rounding the double sum
// to two places gives exactly the whole-hundredth sum.
constexpr double kExactLimit = 0x1p36;

std::int64_t hundredths(double rounded) { return std::llround(rounded * 100); }

bool small(double x) { return std::fabs(x) < kExactLimit; }

}  // namespace

std::optional<Plan> Plan::make(const Inputs& in) {
  const double initial_balance = round2(in.initial_balance);
  const double max_loss = round2(in.max_loss);
  const double goal = round2(in.goal);
  const double floor_balance = initial_balance - max_loss;
  const double target = initial_balance + goal;
  if (!small(initial_balance) || !small(max_loss) || !small(goal) || !small(floor_balance) ||
      !small(target)) {
    return std::nullopt;
  }
  Plan plan;
  plan.start_ = hundredths(initial_balance);
  plan.goal_ = least_hundredths_at_or_above(target);
  for (int step = 0; step < kSteps; ++step) {
    const double stake = round2((kProgression[step] * 6) * in.base_unit);
    const double per_number = round2(stake / 6);
    if (!small(stake) || !small(36 * per_number) || !small(floor_balance + stake)) {
      return std::nullopt;  // also declines NaN and infinities
    }
    plan.stake_[step] = hundredths(stake);
    plan.payout_[step] = 36 * hundredths(per_number);
    plan.threshold_[step] = least_hundredths_at_or_above(floor_balance + stake);
  }
  for (int g = 0; g < 6; ++g) {
    for (int number : kGroups[g]) plan.group_mask_[g] |= std::uint64_t{1} << number;
  }
  return plan;
}

}  // namespace halvorn::simulator
