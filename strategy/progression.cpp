/*
 * Works out stake multipliers in exact 64-bit integers and finds a rule by its progression name.
 * Each rule tests its step number first, so no later addition or shift can overflow.
 */
#include "strategy/progression.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

[[noreturn]] void too_large(const char* rule, long long n) {
  throw std::overflow_error(std::string(rule) + "(" + std::to_string(n) +
                            "): the multiplier does not fit in 64 bits");
}

}  // namespace

std::optional<std::uint64_t> fibo(long long n) {
  if (n <= 0) return std::nullopt;
  if (n > 93) too_large("fibo", n);  // fibo(94) exceeds 2^64 - 1
  std::uint64_t a = 1;
  std::uint64_t b = 1;
  // Before each pass a and b hold the values for step - 2 and step - 1. The sum is formed before b
  // is overwritten; for n = 5, b becomes 2, 3, 5. Steps 1 and 2 skip the loop.
  for (long long step = 3; step <= n; ++step) a = std::exchange(b, a + b);
  return b;
}

std::optional<std::uint64_t> martingale(long long n) {
  if (n <= 0) return std::nullopt;
  if (n > 64) too_large("martingale", n);
  return std::uint64_t{1} << (n - 1);
}

// Step 64 needs its own branch, since shifting a 64-bit value by 64 is undefined.
std::optional<std::uint64_t> martingale_plus(long long n) {
  if (n <= 0) return std::nullopt;
  if (n > 64) too_large("martingale_plus", n);
  // 1, then 2 * bet + 1 for each further step: 2^n - 1.
  return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

namespace halvorn {

ProgressionRule function_map(std::string_view name) noexcept {
  static constexpr std::array<std::pair<std::string_view, ProgressionRule>, 3> map{{
      {"Fibonacci", &fibo},
      {"Martingale", &martingale},
      {"Martingale Plus", &martingale_plus},
  }};
  for (const auto& [key, rule] : map) {
    if (key == name) return rule;
  }
  return nullptr;
}

}  // namespace halvorn
