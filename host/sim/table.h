// A simulated European roulette table (37 pockets, 0 to 36) with its betting cycle, its chips
// and its own balance.
//
// Money on the table is kept in whole cents, as a casino keeps it, so the table's balance
// never drifts; amounts given in the currency must be whole cents. The table is seeded: the
// same seed and scenario give the same history and spins.
//
// The cycle: betting is open; `close_betting_and_spin` closes it, spins the wheel, takes what
// lies on the table, pays its payout (36 times the chip on the winning number, unless the table
// was made with another) and opens betting again for the next spin. A scenario may script the
// answers of the cycle; a scripted "closed" answer closes nothing and spins nothing.
//
// Thread safety: none; the bot serialises the calls.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/rotamor.h"
#include "host/sim/scenario.h"

namespace rotamor_sim {

using Cents = long long;

inline constexpr int kPockets = 37;  // the pocket numbers 0 to 36

// Converts a currency amount to whole cents; throws std::invalid_argument (naming `what`) for
// an amount that is not finite or not a whole number of cents.
Cents to_cents(double amount, const char* what);
inline double from_cents(Cents cents) { return static_cast<double>(cents) / 100.0; }
// The amount with two decimals, exactly: "-0.07", "105.40".
std::string amount_text(Cents cents);

// The table's chip values, largest first: the 1-2-5 series from 0.01 to 500. A constant, read
// by every table on every thread and never written.
inline constexpr std::array<Cents, 15> kChipValues = {
    50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1};

// Splits `amount` into the fewest chips, largest first (the 1-2-5 series makes the greedy
// split the fewest). Throws std::invalid_argument for a negative amount or one that is not a
// whole number of cents.
rotamor::ChipPlan split_into_chips(double amount);
// The same into `plan`, in the room it holds.
void split_into_chips(double amount, rotamor::ChipPlan& plan);

// splitmix64 with an unbiased draw from 0..36: the same sequence on every platform.
class Wheel {
 public:
  explicit Wheel(std::uint64_t seed) : state_(seed) {}
  int spin();
  // A spin of a wheel with `bias`: each of its pockets weighs its weight, every other 1.
  int spin(const Bias& bias);

 private:
  std::uint64_t next();
  std::uint64_t state_;
};

// A table's past results, latest first. Kept oldest first in one vector, so that a spin costs an
// append, a result is read by one subtraction, and a table restarted keeps the room.
class History {
 public:
  using value_type = int;
  using const_iterator = std::vector<int>::const_reverse_iterator;

  void push_front(int result) { oldest_first_.push_back(result); }
  // The results of [first, last), given latest first.
  template <class It>
  void assign(It first, It last) {
    oldest_first_.assign(first, last);
    std::reverse(oldest_first_.begin(), oldest_first_.end());
  }
  void clear() { oldest_first_.clear(); }
  // The result `i` places before the latest: 0 is the latest.
  int operator[](std::size_t i) const { return oldest_first_[oldest_first_.size() - 1 - i]; }
  std::size_t size() const { return oldest_first_.size(); }
  bool empty() const { return oldest_first_.empty(); }
  const_iterator begin() const { return oldest_first_.rbegin(); }
  const_iterator end() const { return oldest_first_.rend(); }
  bool operator==(const History&) const = default;

 private:
  std::vector<int> oldest_first_;
};

struct Spin {
  int number = 0;  // counted from 1
  int result = 0;
  Cents stake = 0;
  Cents balance_before = 0;
  Cents balance_after = 0;
  int numbers_bet = 0;  // pocket numbers with chips on them
};

class Table {
 public:
  static constexpr double kDefaultLimit = 500;  // per number
  static constexpr Cents kPayout = 36;          // times the chip on the winning number

  // A table's rules are given when it is made: its limit by the scenario, its payout here (a
  // table that pays 35 or 37 is how a test checks what audits the table's money). Throws
  // std::invalid_argument for a negative payout.
  // An empty std::deque allocates, even moved from: the scenario is taken by reference.
  Table(std::uint64_t seed, Scenario&& scenario, std::optional<Cents> starting_balance,
        Cents payout = kPayout);
  Table(std::uint64_t seed, const Scenario& scenario, std::optional<Cents> starting_balance,
        Cents payout = kPayout)
      : Table(seed, Scenario(scenario), starting_balance, payout) {}

  // Begins again as the table made with `seed`, `starting_balance` and the same scenario and
  // payout would begin, keeping the memory it holds (for many runs on one thread). The
  // scenario's queued answers are not given back: those used stay used.
  void restart(std::uint64_t seed, std::optional<Cents> starting_balance);

  bool is_light();
  std::vector<double> max_bets() const;
  // The same into `limits`, in the room it holds.
  void max_bets(std::vector<double>& limits) const;
  std::vector<double> base_units() const;
  rotamor::PlacementAnswer optimize_bet_placement();
  bool can_I_bet();
  // True when the betting time closed: the wheel spun and the spin was settled.
  bool close_betting_and_spin();
  // The result at `index` of the history, 1 the latest. Throws std::out_of_range outside
  // 1..history size.
  int result(int index) const;

  // The table's real balance starts here unless it was given at construction.
  void open_account(double starting_balance);
  void select_chip(double chip);
  // Throws when no chip is selected, for a number outside 0..36, and when the balance does
  // not cover what would then lie on the table.
  void put_chip(int number) {
    if (!chip_ || number < 0 || number >= kPockets || on_table() + *chip_ > balance()) {
      refuse_chip(number);
    }
    bets().add(number, *chip_);
  }
  void double_bets();
  void repeat_bets();

  Cents balance() const { return balance_.value_or(0); }
  Cents on_table() const { return bets().total; }
  int spins() const { return spins_; }
  const std::optional<Spin>& last_spin() const { return last_spin_; }
  const History& history() const { return history_; }

 private:
  void require_cover(Cents added) const;
  // Throws the error of a click that put_chip refuses.
  [[noreturn]] void refuse_chip(int number) const;

  // The wheel's next result, with the scenario's bias if it has one.
  int draw() { return scenario_.bias ? wheel_.spin(*scenario_.bias) : wheel_.spin(); }

  Wheel wheel_;
  Scenario scenario_;
  History history_;
  std::optional<Cents> balance_;
  std::optional<Cents> chip_;
  // The chips per pocket number, kept with their sum, the count of numbers that have any and a
  // bit for each of those, so that a click costs the same however much lies on the table and a
  // repeat, a double or a spin goes through the numbers bet only.
  struct Bets {
    std::array<Cents, kPockets> on{};
    Cents total = 0;
    int numbers = 0;
    std::uint64_t used = 0;  // bit n: chips lie on n

    void add(int number, Cents amount) {
      if (on[static_cast<std::size_t>(number)] == 0) ++numbers;
      on[static_cast<std::size_t>(number)] += amount;
      used |= std::uint64_t{1} << number;
      total += amount;
    }
    // Calls `f` with each number that has chips.
    template <class F>
    void for_each_used(F&& f) const {
      for (std::uint64_t rest = used; rest != 0; rest &= rest - 1) {
        f(static_cast<std::size_t>(std::countr_zero(rest)));
      }
    }
    void clear() {
      for_each_used([this](std::size_t n) { on[n] = 0; });
      total = 0;
      numbers = 0;
      used = 0;
    }
  };
  // What lies on the table now, and what lay on it at the last spin that had bets (for
  // repeat): two rooms whose roles swap at such a spin, so that no spin copies a whole table.
  std::array<Bets, 2> rooms_{};
  std::size_t now_ = 0;
  Bets& bets() { return rooms_[now_]; }
  const Bets& bets() const { return rooms_[now_]; }
  Bets& last_bets() { return rooms_[now_ ^ 1]; }
  const Bets& last_bets() const { return rooms_[now_ ^ 1]; }
  int spins_ = 0;
  std::optional<Spin> last_spin_;
  Cents payout_;  // times the chip on the winning number
};

}  // namespace rotamor_sim
