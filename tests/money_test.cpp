#include "strategy/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace {

using halvorn::round2;

// Correctly rounded reference: glibc prints the exact binary value rounded half to even and
// reads text back correctly rounded.
double reference(double x) {
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", x);
  return std::strtod(text, nullptr);
}

TEST(Round2, NamedCases) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {2.675, 2.67},
      {0.125, 0.12},
      {0.375, 0.38},
      {-0.125, -0.12},
      {-2.675, -2.67},
      {1.005, 1.0},
      {1.015, 1.01},
      {0.6, 0.6},
      {1.2000000000000002, 1.2},
      {100.0, 100.0},
      {-7.0, -7.0},
      {0.0, 0.0},
      {0.004999, 0.0},
      {0.005, 0.01},
      {1e300, 1e300},
      {0x1p46 + 0.25, 0x1p46 + 0.25},
      {123456789.125, 123456789.12},
      {5e-324, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(round2(c.in), c.out) << c.in;
  EXPECT_TRUE(std::signbit(round2(-0.001)));  // as "%.2f" gives "-0.00"
  EXPECT_TRUE(std::isnan(round2(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(round2(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

TEST(Round2, WholeNumbersUnchanged) {
  for (double x : {1.0, 36.0, 1e15, -1e15, 9007199254740992.0, 4503599627370497.0}) {
    EXPECT_EQ(round2(x), x);
  }
}

TEST(Round2, MatchesCorrectlyRoundedReferenceOnAMillionInputs) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> digits(0, 12);
  for (int i = 0; i < 1'000'000; ++i) {
    double x;
    switch (i % 4) {
      case 0:  // amounts of every size
        x = unit(random) * std::pow(10.0, digits(random) - 3);
        break;
      case 1:  // next to a tie: n + 1/2 hundredths, and the doubles beside it
      {
        const double tie = (std::floor(unit(random) * std::pow(10.0, digits(random))) + 0.5) / 100;
        x = (i & 4) ? std::nextafter(tie, 0.0) : ((i & 8) ? std::nextafter(tie, 1e300) : tie);
        break;
      }
      case 2:  // exact binary ties like 0.125 and 0.375
        x = static_cast<double>(random() % 100000) / 8;
        break;
      default:  // arbitrary bit patterns below 2^47
        x = std::ldexp(unit(random), digits(random) * 4 - 1);
        break;
    }
    if (i & 16) x = -x;
    ASSERT_EQ(round2(x), reference(x)) << std::hexfloat << x;
  }
}

}  // namespace
