// Pieces shared by the two games' sweeps: input checks and the tally of final balances.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/odds/odds.h"

namespace halvorn::odds::detail {

// Below this magnitude sums of a few rounded amounts round back to the exact sum of their
// hundredths, so whole-hundredth arithmetic books what the double arithmetic books.
inline constexpr double kExactLimit = 0x1p36;

// Throws std::invalid_argument naming `what` unless `value` is a finite number.
void require_finite(double value, const char* what);
// Throws std::invalid_argument unless |value| is below kExactLimit.
void require_exact(double value, const char* what);

// The whole number of hundredths of an amount already rounded to two places.
std::int64_t hundredths(double rounded);

std::int64_t gcd_step(std::int64_t step, std::int64_t amount);

// Floor division for a positive divisor.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The probability mass of the final balances, which lie on the lattice start + k * step within
// [low, high]. Held densely while that lattice is small enough, else by balance in a hash map
// (a deep loss line with few balances reached on the way down).
class FinalBalances {
 public:
  FinalBalances(std::int64_t start, std::int64_t step, std::int64_t low, std::int64_t high);
  void add(std::int64_t balance, double mass) {
    if (dense_.empty()) {
      sparse_[balance] += mass;
      if (sparse_.size() > kMaxSparseBalances) refuse_sparse();
    } else {
      dense_[index(balance)] += mass;
    }
  }
  // Fills the distribution and the expected final balance of `odds`.
  void fill(Odds& odds) const;

 private:
  static constexpr std::int64_t kDenseCells = 1 << 22;
  // A hash entry costs some five times a dense cell.
  static constexpr std::size_t kMaxSparseBalances = kMaxCells / 4;
  std::size_t index(std::int64_t balance) const;
  [[noreturn]] static void refuse_sparse();
  std::int64_t origin_;
  std::int64_t step_;
  std::vector<double> dense_;
  std::unordered_map<std::int64_t, double> sparse_;
};

// The chance that a run of `game` places a round whose table stake is `stake` or more at least
// once (0 for a stake of 0 or less): the game solved with such a round ending the run.
double chance_of_stake(const LiveGame& game, double stake);

// The live game as if the opening scan always found three groups, so that every run bets 18
// numbers from its first round: the game beside which the whole one is measured (the rounds
// before a third group move each chance by less than the chance of such a scan, some 1.9e-5).
Odds without_opening(const LiveGame& game);

// "about 7.1e+07": an estimate for a message.
std::string estimate_text(double count);

}  // namespace halvorn::odds::detail
