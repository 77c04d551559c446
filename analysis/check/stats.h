// The distributions and tests of the record check: the chi-square upper tail, binomial and
// Poisson-binomial probabilities with the two-sided p-value by the method of small p-values, the
// Kolmogorov-Smirnov distance of a discrete distribution, and a seeded generator whose draws are
// the same on every platform (the native program and the page's WebAssembly build must give the
// same simulated p-values).
//
// Pure functions; safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace halvorn::check {

// The regularized upper incomplete gamma function Q(a, x), a > 0, x >= 0.
double gamma_q(double a, double x);
// P(X >= x) for X chi-square distributed with `df` degrees of freedom.
double chi_square_survival(double x, int df);

// A discrete distribution on the whole numbers first, first + 1, ...: the cells below `first`
// and above the last hold less than 1e-300 of the chance and are left out.
struct Lattice {
  std::uint64_t first = 0;
  std::vector<double> pmf;

  double at(std::uint64_t k) const {
    return k < first || k - first >= pmf.size() ? 0.0 : pmf[static_cast<std::size_t>(k - first)];
  }
};

// Binomial(n, p), 0 <= p <= 1: computed outward from the mode by the ratio of neighbours and
// normalised, so that every cell is accurate to a few units in the last place of the sum.
Lattice binomial(std::uint64_t n, double p);
// The distribution of the sum of two independent counts.
Lattice convolve(const Lattice& a, const Lattice& b);

// The two-sided p-value of `observed` by the method of small p-values: the chance of every
// outcome no more likely than the one observed (within a relative 1e-7, so that outcomes equal
// in exact arithmetic count alike).
double two_sided(const Lattice& distribution, std::uint64_t observed);

// The largest distance between the empirical distribution of `observed` (value -> count) and
// the distribution `exact` ((value, chance) pairs, value increasing).
double ks_distance(const std::vector<std::pair<std::int64_t, double>>& exact,
                   const std::map<std::int64_t, std::uint64_t>& observed);

// splitmix64: the same stream on every platform from the same seed.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number from 0 to n - 1, every one equally likely (no modulo bias).
  std::uint64_t below(std::uint64_t n);
  // A double in [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

// Draws from a fixed discrete distribution in constant time (Walker's alias method).
class AliasTable {
 public:
  explicit AliasTable(const std::vector<double>& weights);
  std::size_t draw(Generator& g) const;
  std::size_t size() const { return keep_.size(); }

 private:
  std::vector<double> keep_;
  std::vector<std::size_t> alias_;
};

// The chance that a record of `n` values drawn from `exact` lies at least `distance` from it by
// ks_distance: (1 + simulated records that far) / (1 + simulations), from `simulations`
// records drawn with `seed`.
double ks_simulated_p(const std::vector<std::pair<std::int64_t, double>>& exact, std::uint64_t n,
                      double distance, std::size_t simulations, std::uint64_t seed);

// Pearson's statistic of `counts` against `chances` (which sum to 1).
double pearson(const std::vector<std::uint64_t>& counts, const std::vector<double>& chances);

}  // namespace halvorn::check
