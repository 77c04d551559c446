// What lies on the table: the chips a live run's clicks have put on each pocket number, in whole
// hundredths, with their sum.
//
// The run keeps two: what its clicks put down since the last spin, and what lay on the table at
// the last spin that had bets, which the table's repeat control puts down again. The run books
// from them, so its balance follows the table's: the debit is what a round put down, the credit
// 36 times what lies on the winning number.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace halvorn::live {

using Cents = std::int64_t;

class TableLayout {
 public:
  static constexpr int kPockets = 37;  // the pocket numbers 0 to 36

  // Puts `amount` more on `number`; a value that is no pocket number holds nothing.
  void add(int number, Cents amount) noexcept {
    if (number < 0 || number >= kPockets) return;
    on_[static_cast<std::size_t>(number)] += amount;
    used_ |= std::uint64_t{1} << number;
    total_ += amount;
  }
  // Puts down everything of `other` once more, number by number (the table's repeat).
  void add(const TableLayout& other) noexcept {
    for_each_used(other.used_, [&](std::size_t n) { on_[n] += other.on_[n]; });
    used_ |= other.used_;
    total_ += other.total_;
  }
  // Doubles everything lying (the table's double).
  void double_all() noexcept {
    for_each_used(used_, [&](std::size_t n) { on_[n] *= 2; });
    total_ *= 2;
  }
  void clear() noexcept {
    for_each_used(used_, [&](std::size_t n) { on_[n] = 0; });
    used_ = 0;
    total_ = 0;
  }

  // What lies on `number`; 0 for a value that is no pocket number.
  Cents on(int number) const noexcept {
    return number >= 0 && number < kPockets ? on_[static_cast<std::size_t>(number)] : 0;
  }
  Cents total() const noexcept { return total_; }
  bool empty() const noexcept { return total_ == 0; }

 private:
  // Calls `f` with each number whose bit is set in `used`; the layouts of a round touch at most
  // the few dozen numbers bet, so no operation goes through all 37.
  template <class F>
  static void for_each_used(std::uint64_t used, F&& f) noexcept {
    while (used != 0) {
      f(static_cast<std::size_t>(std::countr_zero(used)));
      used &= used - 1;
    }
  }

  std::array<Cents, kPockets> on_{};
  std::uint64_t used_ = 0;  // bit n: a chip was put on n since the last clear
  Cents total_ = 0;
};

}  // namespace halvorn::live
