// The distributions behind the record check, against values computed another way: the
// chi-square tail from a 40-digit evaluation of the incomplete gamma function, and the binomial
// and Poisson-binomial p-values from exact enumeration in rational arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "analysis/check/stats.h"

namespace halvorn::check {
namespace {

// Within a relative 1e-9 (or 1e-300, for a value that is 0 to double precision).
void expect_close(double actual, double expected) {
  EXPECT_NEAR(actual, expected, std::max(1e-9 * std::fabs(expected), 1e-300))
      << "expected " << expected;
}

TEST(CheckStats, ChiSquareTailMatchesReferenceValues) {
  const struct {
    int df;
    double x, q;
  } cases[] = {
      {36, 0.5, 1.0},
      {36, 20, 0.98572238640295038709},
      {36, 36, 0.46864766955533583908},
      {36, 50, 0.06047503828489462554},
      {36, 80, 0.00003470462419146186059},
      {36, 200, 1.2570844105839758518e-24},
      {6, 0.01, 0.99999997924463563345},
      {6, 3, 0.80884683053805812988},
      {6, 12.59, 0.050029011738915216561},
      {6, 40, 4.5551495055892127998e-7},
      {6, 120, 1.629586652937822435e-23},
      {1, 3.84, 0.050043521248705103189},
      {3, 7.8, 0.050331097859853354623},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "df " << c.df << ", x " << c.x);
    expect_close(chi_square_survival(c.x, c.df), c.q);
  }
  EXPECT_EQ(chi_square_survival(0, 36), 1.0);
}

// For an even number of degrees of freedom the tail is a finite Poisson sum.
TEST(CheckStats, ChiSquareTailOfEvenDegreesIsThePoissonSum) {
  for (const int df : {2, 6, 36}) {
    for (const double x : {1.0, 10.0, 35.0, 36.5, 37.5, 60.0, 150.0}) {
      const double y = x / 2;
      double term = std::exp(-y), sum = 0;
      for (int i = 0; i < df / 2; ++i) {
        sum += term;
        term *= y / (i + 1);
      }
      SCOPED_TRACE(testing::Message() << "df " << df << ", x " << x);
      expect_close(chi_square_survival(x, df), sum);
    }
  }
}

TEST(CheckStats, TwoSidedBinomialMatchesExactEnumeration) {
  const struct {
    std::uint64_t n;
    double p;
    std::uint64_t k;
    double expected;
  } cases[] = {
      {10, 18.0 / 37, 2, 0.11065901141335453},       {10, 18.0 / 37, 5, 1.0},
      {40, 18.0 / 37, 30, 0.0007983866138975579},    {200, 18.0 / 37, 161, 2.17987362290618e-20},
      {200, 18.0 / 37, 140, 1.1041424853079849e-09}, {1, 18.0 / 37, 0, 1.0},
      {1, 18.0 / 37, 1, 0.4864864864864865},  // the likelier outcome of one round is 0 hits
      {60, 18.0 / 37, 0, 4.4640677278302074e-18},    {30, 6.0 / 37, 2, 0.21492585695930913},
      {30, 6.0 / 37, 11, 0.00545695296998983},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << " of " << c.n);
    expect_close(two_sided(binomial(c.n, c.p), c.k), c.expected);
  }
}

TEST(CheckStats, BinomialOfManyRoundsSumsToOneAndKeepsItsMean) {
  const Lattice d = binomial(1'000'000, 18.0 / 37);
  double sum = 0, mean = 0;
  for (std::size_t i = 0; i < d.pmf.size(); ++i) {
    sum += d.pmf[i];
    mean += d.pmf[i] * static_cast<double>(d.first + i);
  }
  EXPECT_NEAR(sum, 1, 1e-12);
  EXPECT_NEAR(mean, 1e6 * 18 / 37, 1e-6);
  // The cells beyond 40 standard deviations are negligible and left out.
  EXPECT_LT(d.pmf.size(), 40000u);
  EXPECT_EQ(binomial(5, 0).at(0), 1.0);
  EXPECT_EQ(binomial(5, 1).at(5), 1.0);
}

// 12 rounds of 18 numbers, 5 of 24 and 3 of 30.
TEST(CheckStats, RoundsOfMixedSizesMatchExactEnumeration) {
  const Lattice d =
      convolve(convolve(binomial(12, 18.0 / 37), binomial(5, 24.0 / 37)), binomial(3, 30.0 / 37));
  expect_close(two_sided(d, 4), 0.0006492051467845146);
  expect_close(two_sided(d, 12), 1.0);
  expect_close(two_sided(d, 19), 0.0002507045304969184);
}

TEST(CheckStats, KolmogorovSmirnovDistanceOfADiscreteDistribution) {
  const std::vector<std::pair<std::int64_t, double>> exact = {{50, 0.25}, {105, 0.75}};
  // Half at each value: the functions differ by 0.25 from 50 to 105.
  EXPECT_DOUBLE_EQ(ks_distance(exact, {{50, 2}, {105, 2}}), 0.25);
  EXPECT_DOUBLE_EQ(ks_distance(exact, {{50, 1}, {105, 3}}), 0.0);
  // A value the distribution never gives: from 70 the record is ahead by 1/2 - 1/4 at most.
  EXPECT_DOUBLE_EQ(ks_distance(exact, {{70, 2}, {105, 2}}), 0.25);
  EXPECT_DOUBLE_EQ(ks_distance(exact, {{20, 4}}), 1.0);
}

TEST(CheckStats, SimulatedKolmogorovSmirnovPIsSeededAndBounded) {
  const std::vector<std::pair<std::int64_t, double>> exact = {{50, 0.2}, {80, 0.1}, {105, 0.7}};
  const double a = ks_simulated_p(exact, 100, 0.05, 500, 7);
  EXPECT_EQ(a, ks_simulated_p(exact, 100, 0.05, 500, 7));
  EXPECT_GT(a, 0.05);
  // A distance no record reaches: the smallest p the simulations can give.
  EXPECT_DOUBLE_EQ(ks_simulated_p(exact, 100, 0.9, 500, 7), 1.0 / 501);
  // A distance of 0 is reached by every record.
  EXPECT_DOUBLE_EQ(ks_simulated_p(exact, 100, 0.0, 500, 7), 1.0);
}

TEST(CheckStats, AliasTableDrawsItsWeights) {
  const AliasTable table({1, 2, 7});
  Generator g(3);
  std::vector<double> counts(3, 0);
  const int draws = 200000;
  for (int i = 0; i < draws; ++i) ++counts[table.draw(g)];
  // Within 5 standard errors of each chance.
  for (const auto& [i, p] : std::map<int, double>{{0, 0.1}, {1, 0.2}, {2, 0.7}}) {
    EXPECT_NEAR(counts[static_cast<std::size_t>(i)] / draws, p, 5 * std::sqrt(p * (1 - p) / draws));
  }
}

TEST(CheckStats, GeneratorIsTheSameStreamEverywhere) {
  // splitmix64's first outputs from seed 0, as published with the algorithm.
  Generator g(0);
  EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ull);
  Generator w(1);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(w.below(37), 37u);
}

}  // namespace
}  // namespace halvorn::check
