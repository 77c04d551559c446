/*
 * Runs the wheel, chips and money of one roulette table in whole cents. Chips can lie on the table
 * only while the balance covers them all, but no money moves until `close_betting_and_spin` takes
 * the stake and pays the winning number. Scripted answers are used up front to back; when a queue
 * is empty, a default or a wheel draw takes its place. The constructor ends in `restart`, so a new
 * table and a restarted one begin by the same steps.
 */
#include "host/sim/table.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace rotamor_sim {

// Integer division turns -7 / 100 into a plain 0, which loses the sign, so "-" is put in front:
// "-0.07". At -105 the whole part is -1 and carries the sign itself: "-1.05".
std::string amount_text(Cents cents) {
  const Cents whole = cents / 100;
  const Cents part = (cents < 0 ? -cents : cents) % 100;
  return (cents < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." +
         (part < 10 ? "0" : "") + std::to_string(part);
}

Cents to_cents(double amount, const char* what) {
  const double scaled = amount * 100.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15) {
    throw std::invalid_argument(std::string(what) + " " + std::to_string(amount) +
                                " is not an amount the table can take");
  }
  // Rounded half away from zero, as std::round does, without its call: |scaled| is at most
  // 10^15 here, so the cut toward zero and the fraction it leaves are exact.
  const auto cut = static_cast<long long>(scaled);
  // For 0.29, `scaled` is 28.999999999999996: the cut gives 28, the fraction left is above 0.5,
  // and `whole` becomes 29.
  const double fraction = scaled - static_cast<double>(cut);
  const double whole = static_cast<double>(cut + (fraction >= 0.5 ? 1 : fraction <= -0.5 ? -1 : 0));
  // Amounts arrive as doubles such as 0.3 (29.999999999999996 cents): allow that noise, not
  // a real fraction of a cent.
  if (std::fabs(scaled - whole) > 1e-6 * std::max(1.0, std::fabs(scaled))) {
    throw std::invalid_argument(std::string(what) + " " + std::to_string(amount) +
                                " is not a whole number of cents");
  }
  return static_cast<Cents>(whole);
}

rotamor::ChipPlan split_into_chips(double amount) {
  rotamor::ChipPlan plan;
  split_into_chips(amount, plan);
  return plan;
}

// Converts before it clears, so a refused amount leaves `plan` as it was; zero gives an empty
// plan. The chip of one cent ends the series, so the rest always comes down to 0. For 3.80 the
// rest runs 380, 180, 80, 30, 10, 0: one chip each of 2, 1, 0.50, 0.20 and 0.10.
void split_into_chips(double amount, rotamor::ChipPlan& plan) {
  Cents rest = to_cents(amount, "amount");
  if (rest < 0) throw std::invalid_argument("amount " + amount_text(rest) + " is negative");
  plan.clear();
  for (const Cents chip : kChipValues) {
    if (rest >= chip) {
      plan.emplace_back(from_cents(chip), rest / chip);
      rest %= chip;
      if (rest == 0) break;  // the smaller chips would add nothing
    }
  }
}

std::uint64_t Wheel::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

int Wheel::spin() {
  // Reject the top of the range that 37 does not divide evenly, so every pocket is as likely.
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                  std::numeric_limits<std::uint64_t>::max() % kPockets;
  // `limit` is a multiple of 37, so the values below it form whole groups of 37; just 12 of the
  // 2^64 values are drawn again.
  std::uint64_t x = next();
  while (x >= limit) x = next();
  return static_cast<int>(x % kPockets);
}

// Takes exactly one draw. The biased pockets index the array directly, so they must lie in 0..36;
// one listed twice still gets the weight once. With weight 3 on pocket 0 alone the total is 39:
// pocket 0 owns 0 up to 3 and pocket 1 owns 3 up to 4, so a `u` of 3.5 gives 1.
int Wheel::spin(const Bias& bias) {
  std::array<double, kPockets> weights;
  weights.fill(1.0);
  for (const int p : bias.pockets) weights[static_cast<std::size_t>(p)] = bias.weight;
  double total = 0;
  for (const double w : weights) total += w;
  // 53 random bits, scaled to the total weight; the pockets laid end to end in order.
  const double u = static_cast<double>(next() >> 11) * 0x1.0p-53 * total;
  double end = 0;
  for (int p = 0; p < kPockets; ++p) {
    end += weights[static_cast<std::size_t>(p)];
    if (u < end) return p;
  }
  // Reached when no end lies above `u`, as when rounding the product lifts `u` to the total
  // itself.
  return kPockets - 1;
}

Table::Table(std::uint64_t seed, Scenario&& scenario, std::optional<Cents> starting_balance,
             Cents payout)
    : wheel_(seed), scenario_(std::move(scenario)), balance_(starting_balance), payout_(payout) {
  if (payout < 0) {
    throw std::invalid_argument("a table's payout of " + std::to_string(payout) +
                                " times the chip is negative");
  }
  restart(seed, starting_balance);
}

void Table::restart(std::uint64_t seed, std::optional<Cents> starting_balance) {
  // Must come before the history is drawn, since those draws and the later spins share one
  // sequence. A scripted history draws nothing, so the first unscripted spin then gets the start
  // of that sequence.
  wheel_ = Wheel(seed);
  balance_ = starting_balance;
  chip_.reset();
  for (Bets& room : rooms_) room.clear();
  now_ = 0;
  spins_ = 0;
  last_spin_.reset();
  if (scenario_.history) {
    history_.assign(scenario_.history->begin(), scenario_.history->end());
  } else {
    std::array<int, kMinHistory> drawn;  // latest first
    for (int& result : drawn) result = draw();
    history_.assign(drawn.begin(), drawn.end());
  }
}

bool Table::is_light() {
  if (scenario_.is_light.empty()) return false;
  const bool answer = scenario_.is_light.front();
  scenario_.is_light.pop_front();
  return answer;
}

std::vector<double> Table::max_bets() const {
  return scenario_.max_bets.value_or(std::vector<double>{kDefaultLimit});
}

void Table::max_bets(std::vector<double>& limits) const {
  if (scenario_.max_bets) {
    limits.assign(scenario_.max_bets->begin(), scenario_.max_bets->end());
  } else if (limits.size() == 1) {
    limits[0] = kDefaultLimit;  // the answer of every round: one limit, in the room it had
  } else {
    limits.assign(1, kDefaultLimit);
  }
}

std::vector<double> Table::base_units() const {
  return scenario_.base_units.value_or(std::vector<double>{0.1, 0.2, 0.5, 1, 2, 5});
}

rotamor::PlacementAnswer Table::optimize_bet_placement() {
  if (scenario_.optimize_bet_placement.empty()) return std::string("Old way");
  auto answer = std::move(scenario_.optimize_bet_placement.front());
  scenario_.optimize_bet_placement.pop_front();
  return answer;
}

bool Table::can_I_bet() {
  if (scenario_.can_I_bet.empty()) return true;  // betting reopens at once after every spin
  const bool answer = scenario_.can_I_bet.front();
  scenario_.can_I_bet.pop_front();
  return answer;
}

bool Table::close_betting_and_spin() {
  if (!scenario_.bet_time_closed.empty()) {
    const bool answer = scenario_.bet_time_closed.front();
    scenario_.bet_time_closed.pop_front();
    // Only this one answer is used up; chips, history and wheel stay as they are.
    if (!answer) return false;
  }
  int result;
  // A scripted result takes no draw, so the next unscripted spin goes on where the wheel had
  // stopped.
  if (!scenario_.spins.empty()) {
    result = scenario_.spins.front();
    scenario_.spins.pop_front();
  } else {
    result = draw();
  }
  Spin spin;
  spin.number = ++spins_;
  spin.result = result;
  spin.stake = on_table();
  spin.balance_before = balance();
  spin.numbers_bet = bets().numbers;
  // With 1.00 on 7, 2.00 on 8 and the payout 36, a result of 7 pays 3600 cents against a stake of
  // 300: the balance rises by 3300.
  const Cents paid = payout_ * bets().on[static_cast<std::size_t>(result)];
  if (balance_) *balance_ += paid - spin.stake;
  spin.balance_after = balance();
  history_.push_front(result);
  if (bets().numbers != 0) now_ ^= 1;  // what lay there is now the last bets
  // After a swap this empties the older room for the next round. A spin without bets swaps
  // nothing, so the last bets survive it for a repeat.
  bets().clear();
  last_spin_ = spin;
  return true;
}

namespace {

// The failures of a click and of a result, composed out of the way of the calls that pass.
[[noreturn, gnu::noinline, gnu::cold]] void throw_outside_history(int index, std::size_t size) {
  throw std::out_of_range("result_check: index " + std::to_string(index) +
                          " is outside the history 1.." + std::to_string(size));
}
[[noreturn, gnu::noinline, gnu::cold]] void throw_no_chip() {
  throw std::logic_error("click_on_number: no chip selected");
}
[[noreturn, gnu::noinline, gnu::cold]] void throw_no_pocket(int number) {
  throw std::out_of_range("click_on_number: " + std::to_string(number) +
                          " is not a pocket number 0 to 36");
}
[[noreturn, gnu::noinline, gnu::cold]] void throw_not_covered(Cents balance, Cents on_table) {
  throw std::runtime_error("the balance " + amount_text(balance) + " does not cover " +
                           amount_text(on_table) + " on the table");
}

}  // namespace

int Table::result(int index) const {
  // Without the first test an index of 0 would pass the second, and the subtraction below would
  // wrap around.
  if (index < 1 || static_cast<std::size_t>(index) > history_.size()) {
    throw_outside_history(index, history_.size());
  }
  return history_[static_cast<std::size_t>(index) - 1];
}

// Only the first amount counts: once a balance is set, later ones are neither used nor checked.
void Table::open_account(double starting_balance) {
  if (!balance_) balance_ = to_cents(starting_balance, "starting balance");
}

void Table::select_chip(double chip) {
  const Cents value = to_cents(chip, "chip");
  if (value <= 0) throw std::invalid_argument("chip " + amount_text(value) + " is not positive");
  // Set last, so a refused value leaves the chip selected before.
  chip_ = value;
}

// The balance still includes the chips lying on the table, so their sum is compared, not just the
// addition: with 10.00 in the balance and 8.00 lying, a chip of 3.00 fails.
void Table::require_cover(Cents added) const {
  if (on_table() + added > balance()) throw_not_covered(balance(), on_table() + added);
}

// Repeats the tests of `put_chip` in the same order to find which one failed. A new test there
// needs its own error here, or the last throw answers for it.
void Table::refuse_chip(int number) const {
  if (!chip_) throw_no_chip();
  if (number < 0 || number >= kPockets) throw_no_pocket(number);
  require_cover(*chip_);
  throw std::logic_error("click_on_number: a chip refused without a reason");
}

void Table::double_bets() {
  require_cover(on_table());
  Bets& lying = bets();
  // The same numbers stay covered, so `numbers` and `used` need no change.
  lying.for_each_used([&lying](std::size_t n) { lying.on[n] *= 2; });
  lying.total *= 2;
}

// Adds the last bets to whatever already lies on the table. Their whole sum is checked first, so a
// refusal places none of them.
void Table::repeat_bets() {
  require_cover(last_bets().total);
  const Bets& last = last_bets();
  Bets& lying = bets();
  last.for_each_used([&](std::size_t n) { lying.add(static_cast<int>(n), last.on[n]); });
}

}  // namespace rotamor_sim
