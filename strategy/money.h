// Money arithmetic.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace halvorn {

// The bits of a double as a whole number. std::bit_cast says the same, but not every standard
// library in use has it (the WebAssembly build's does not); compilers reduce this copy to a move.
inline std::uint64_t double_bits(double x) noexcept {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof x);
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Rounds to two places: the double nearest to the multiple of 0.01 that is nearest to the
// exact stored value of `x`, ties going to the even hundredth (2.675, stored as 2.67499..., gives
// 2.67; the exact tie 0.125 gives 0.12). Whole numbers, infinities and NaN come back unchanged.
// Exact integer arithmetic on the binary value: no text conversion.
inline double round2(double x) noexcept {
  // From 2^46 on, doubles lie at least 1/64 apart, so x is the nearest double to its own
  // nearest hundredth (which is within 0.005 of it).
  if (!(std::fabs(x) < 0x1p46)) return x;
  const std::uint64_t bits = double_bits(x);
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 1074;  // |x| = mantissa * 2^-shift; subnormals have no implicit bit
  if (biased_exponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    shift = 1075 - biased_exponent;  // > 6 here, since |x| < 2^46
  }
  const std::uint64_t hundredths = mantissa * 100;  // 100|x| * 2^shift, below 2^60
  std::uint64_t n = 0;                              // round-half-even(100|x|)
  if (shift < 64) {
    const std::uint64_t quotient = hundredths >> shift;
    const std::uint64_t remainder = hundredths - (quotient << shift);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    n = quotient + ((remainder > half || (remainder == half && (quotient & 1))) ? 1 : 0);
  }
  // n < 2^53 is exact as a double, and IEEE division rounds n / 100 correctly.
  const double magnitude = static_cast<double>(n) / 100.0;
  return (bits >> 63) ? -magnitude : magnitude;
}

// The least whole number k of hundredths with k / 100.0 >= limit, as the double comparison
// `balance >= limit` sees it for a balance of k / 100.0. For a finite `limit` well inside the
// range of std::int64_t.
inline std::int64_t least_hundredths_at_or_above(double limit) noexcept {
  auto k = static_cast<std::int64_t>(std::floor(limit * 100));
  while (static_cast<double>(k) / 100.0 >= limit) --k;
  while (static_cast<double>(k) / 100.0 < limit) ++k;
  return k;
}

// An amount of money as every message, table and report prints it: two decimals ("16.92").
inline std::string money_text(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

}  // namespace halvorn
