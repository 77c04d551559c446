/*
 * Pins three progressions to known values from step 1 to the last that fits in 64 bits, checks
 * steps outside that range, and checks that lookup by name returns these same functions.
 */
#include "strategy/progression.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Progression, FirstSteps) {
  const std::uint64_t fib[] = {1, 1, 2, 3, 5, 8, 13, 21};
  const std::uint64_t mart[] = {1, 2, 4, 8, 16, 32, 64, 128};
  const std::uint64_t plus[] = {1, 3, 7, 15, 31, 63, 127, 255};
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(fibo(n), fib[n - 1]) << n;
    EXPECT_EQ(martingale(n), mart[n - 1]) << n;
    EXPECT_EQ(martingale_plus(n), plus[n - 1]) << n;
  }
}

TEST(Progression, NoValueAtZeroAndBelow) {
  for (long long n : {0LL, -1LL, -1000000LL}) {
    EXPECT_FALSE(fibo(n));
    EXPECT_FALSE(martingale(n));
    EXPECT_FALSE(martingale_plus(n));
  }
}

TEST(Progression, ExactAtTheTopOfTheWidthAndAnErrorBeyond) {
  // Step n is 2^(n-1) for martingale and 2^n - 1 for martingale_plus, so both end at 64; fibo
  // grows more slowly and lasts until 93.
  EXPECT_EQ(martingale(64), std::uint64_t{1} << 63);
  EXPECT_EQ(martingale_plus(64), ~std::uint64_t{0});
  EXPECT_EQ(fibo(93), 12200160415121876738ULL);
  EXPECT_EQ(fibo(50), 12586269025ULL);
  EXPECT_THROW(martingale(65), std::overflow_error);
  EXPECT_THROW(martingale_plus(65), std::overflow_error);
  EXPECT_THROW(fibo(94), std::overflow_error);
}

TEST(Progression, MapHoldsTheThreeNamesExactly) {
  EXPECT_EQ(halvorn::function_map("Fibonacci"), &fibo);
  EXPECT_EQ(halvorn::function_map("Martingale"), &martingale);
  EXPECT_EQ(halvorn::function_map("Martingale Plus"), &martingale_plus);
  // A difference in case or a trailing space is enough to get a null pointer instead of a
  // function.
  for (const char* other : {"martingale", "Martingale plus", "", "Fibonacci ", "D'Alembert"}) {
    EXPECT_EQ(halvorn::function_map(other), nullptr) << other;
  }
}

}  // namespace
