/*
 * Computes the p-values of the record check and the distributions behind them. chi_square_survival
 * turns a statistic, such as the one from pearson, into a tail probability through gamma_q.
 * binomial and convolve build exact distributions on whole numbers, from which two_sided sums the
 * outcomes no likelier than the observed one. ks_distance measures how far final balances lie from
 * their exact distribution, and ks_simulated_p finds how often random records, drawn through an
 * AliasTable from a Generator seeded for that call, lie as far.
 */
#include "analysis/check/stats.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace halvorn::check {

namespace {

// Below this a cell of a distribution is left out.
constexpr double kNegligible = 1e-300;

// exp(-x) x^a / Gamma(a), the factor both expansions of the incomplete gamma share.
double gamma_factor(double a, double x) { return std::exp(-x + a * std::log(x) - std::lgamma(a)); }

}  // namespace

double gamma_q(double a, double x) {
  // Written as negations so that a NaN, for which every comparison is false, is refused too.
  if (!(a > 0) || !(x >= 0)) throw std::invalid_argument("gamma_q: a must be above 0, x from 0");
  // Returned early because gamma_factor takes the logarithm of x.
  if (x == 0) return 1;
  if (x < a + 1) {
    // The series of the lower function P, which converges fast here; Q = 1 - P is then not small.
    double term = 1 / a, sum = term;
    // For a = 1 and x = 1 the terms are 1, 1/2, 1/6 and so on, with sum e - 1; times the factor
    // 1/e and taken from 1, this leaves Q = 1/e, about 0.368.
    for (int n = 1; n < 100000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-17) break;
    }
    return std::max(0.0, 1 - sum * gamma_factor(a, x));
  }
  // The continued fraction of Q, evaluated by the modified Lentz method.
  const double tiny = DBL_MIN / DBL_EPSILON;
  // In this branch x is at least a + 1, so b starts at 2 or more and 1 / b is harmless. The huge
  // first c makes an / c vanish in the first round.
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-16) break;
  }
  return gamma_factor(a, x) * h;
}

double chi_square_survival(double x, int df) {
  if (df < 1) throw std::invalid_argument("chi_square_survival: df must be at least 1");
  // Both arguments are halved: x = 2 with df = 2 asks for gamma_q(1, 1), about 0.368.
  return x <= 0 ? 1.0 : gamma_q(df / 2.0, x / 2);
}

Lattice binomial(std::uint64_t n, double p) {
  if (!(p >= 0 && p <= 1)) throw std::invalid_argument("binomial: p must be from 0 to 1");
  // The two certain cases leave here because the ratios below divide by q and by p.
  if (p == 0) return {0, {1.0}};
  if (p == 1) return {n, {1.0}};
  const double q = 1 - p, up = p / q, down = q / p;
  // The likeliest count, where the walk starts so that the large cells cannot underflow. The cap
  // at n covers a product that rounds up to n + 1.
  const auto mode = std::min<std::uint64_t>(
      n, static_cast<std::uint64_t>(std::floor(static_cast<double>(n + 1) * p)));
  // Relative to the mode, outward by the ratio of neighbours.
  std::vector<double> above, below;
  double v = 1;
  for (std::uint64_t k = mode; k < n; ++k) {
    // For n = 2 and p = 0.5 the mode is 1 and both neighbours get 0.5, so the cells 0.5, 1, 0.5
    // become 0.25, 0.5, 0.25 once divided by their sum.
    v *= static_cast<double>(n - k) / static_cast<double>(k + 1) * up;
    if (v < kNegligible) break;
    above.push_back(v);
  }
  v = 1;
  for (std::uint64_t k = mode; k > 0; --k) {
    v *= static_cast<double>(k) / static_cast<double>(n - k + 1) * down;
    if (v < kNegligible) break;
    below.push_back(v);
  }
  Lattice out;
  // `below` was filled from the mode downward, so its length gives the first count kept, and it is
  // copied in reverse.
  out.first = mode - below.size();
  out.pmf.reserve(below.size() + 1 + above.size());
  out.pmf.assign(below.rbegin(), below.rend());
  out.pmf.push_back(1);
  out.pmf.insert(out.pmf.end(), above.begin(), above.end());
  // Summed smallest first, so that the tails do not vanish in the rounding of the large cells.
  std::vector<double> sorted = out.pmf;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (const double x : sorted) sum += x;
  for (double& x : out.pmf) x /= sum;
  return out;
}

Lattice convolve(const Lattice& a, const Lattice& b) {
  // An empty distribution acts as the neutral element, so a running total may start from one.
  if (a.pmf.empty()) return b;
  if (b.pmf.empty()) return a;
  Lattice out;
  out.first = a.first + b.first;
  out.pmf.assign(a.pmf.size() + b.pmf.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.pmf.size(); ++i) {
    for (std::size_t j = 0; j < b.pmf.size(); ++j) out.pmf[i + j] += a.pmf[i] * b.pmf[j];
  }
  // The negligible ends left out again.
  std::size_t low = 0, high = out.pmf.size();
  while (high - low > 1 && out.pmf[low] < kNegligible) ++low;
  while (high - low > 1 && out.pmf[high - 1] < kNegligible) --high;
  out.pmf = std::vector<double>(out.pmf.begin() + static_cast<std::ptrdiff_t>(low),
                                out.pmf.begin() + static_cast<std::ptrdiff_t>(high));
  // Cells cut from the front move the start by as many, or every total would be shifted.
  out.first += low;
  return out;
}

double two_sided(const Lattice& distribution, std::uint64_t observed) {
  // The small margin lets cells that are equal in theory but differ by rounding count as ties.
  // With cells 0.25, 0.5, 0.25 and the first observed, both outer cells count and the result is
  // 0.5.
  const double limit = distribution.at(observed) * (1 + 1e-7);
  std::vector<double> counted;
  for (const double x : distribution.pmf) {
    if (x <= limit) counted.push_back(x);
  }
  std::sort(counted.begin(), counted.end());
  double sum = 0;
  for (const double x : counted) sum += x;
  return std::min(1.0, sum);
}

// `exact` must rise strictly by value, as the map does, since the two are merged in one pass. With
// exact chances of 0.5 at 0 and at 10 and all observations at 10, the gap is 0.5 at 0 and none at
// 10, so the distance is 0.5.
double ks_distance(const std::vector<std::pair<std::int64_t, double>>& exact,
                   const std::map<std::int64_t, std::uint64_t>& observed) {
  std::uint64_t n = 0;
  for (const auto& [value, count] : observed) n += count;
  if (n == 0) return 0;
  // Both functions step only at the values of either, and are right-continuous: the largest
  // distance is at one of those values.
  double distance = 0, f = 0;
  std::uint64_t seen = 0;
  auto e = exact.begin();
  auto o = observed.begin();
  while (e != exact.end() || o != observed.end()) {
    const std::int64_t at = e == exact.end()      ? o->first
                            : o == observed.end() ? e->first
                                                  : std::min(e->first, o->first);
    // Both sides take their step at this value before they are compared; a comparison between the
    // two would report a gap that neither function has.
    if (e != exact.end() && e->first == at) f += (e++)->second;
    if (o != observed.end() && o->first == at) seen += (o++)->second;
    distance = std::max(
        distance, std::fabs(static_cast<double>(seen) / static_cast<double>(n) - std::min(f, 1.0)));
  }
  return distance;
}

std::uint64_t Generator::below(std::uint64_t n) {
  // Unsigned wrap-around makes this 2^64 mod n. Rejecting the values below it leaves a multiple of
  // n, so no remainder is favoured; for n = 6 the values 0 to 3 are drawn again. n must not be 0.
  const std::uint64_t threshold = (0 - n) % n;
  for (;;) {
    const std::uint64_t r = next();
    if (r >= threshold) return r % n;
  }
}

// Prepares draws in constant time: each index gets a column of height 1, shared with at most one
// other index. Weights need not sum to 1.
AliasTable::AliasTable(const std::vector<double>& weights)
    : keep_(weights.size(), 1.0), alias_(weights.size()) {
  const std::size_t k = weights.size();
  if (k == 0) throw std::invalid_argument("AliasTable: no weights");
  double total = 0;
  for (const double w : weights) total += w;
  std::vector<double> scaled(k);
  std::vector<std::size_t> small, large;
  for (std::size_t i = 0; i < k; ++i) {
    scaled[i] = weights[i] / total * static_cast<double>(k);
    alias_[i] = i;
    (scaled[i] < 1 ? small : large).push_back(i);
  }
  // Each pass settles one small column and fills it up from a large one. Weights 1 and 3 scale to
  // 0.5 and 1.5: column 0 keeps 0.5 and gives the rest to index 1, whose own column is left with
  // exactly 1.
  while (!small.empty() && !large.empty()) {
    const std::size_t s = small.back(), l = large.back();
    small.pop_back();
    keep_[s] = scaled[s];
    alias_[s] = l;
    scaled[l] = (scaled[l] + scaled[s]) - 1;
    if (scaled[l] < 1) {
      large.pop_back();
      small.push_back(l);
    }
  }
  // What is left holds 1 up to rounding.
  for (const std::size_t i : small) keep_[i] = 1;
  for (const std::size_t i : large) keep_[i] = 1;
}

std::size_t AliasTable::draw(Generator& g) const {
  // One draw picks the column and a second decides between its two owners. Swapping them would
  // change the results of a fixed seed.
  const std::size_t i = static_cast<std::size_t>(g.below(keep_.size()));
  return g.uniform() < keep_[i] ? i : alias_[i];
}

double ks_simulated_p(const std::vector<std::pair<std::int64_t, double>>& exact, std::uint64_t n,
                      double distance, std::size_t simulations, std::uint64_t seed) {
  std::vector<double> chances;
  chances.reserve(exact.size());
  for (const auto& entry : exact) chances.push_back(entry.second);
  const AliasTable table(chances);
  std::vector<double> cumulative(exact.size());
  double f = 0;
  for (std::size_t i = 0; i < exact.size(); ++i) cumulative[i] = std::min(f += chances[i], 1.0);
  Generator g(seed);
  std::vector<std::uint64_t> counts(exact.size());
  std::size_t as_far = 0;
  for (std::size_t s = 0; s < simulations; ++s) {
    std::fill(counts.begin(), counts.end(), 0);
    for (std::uint64_t r = 0; r < n; ++r) ++counts[table.draw(g)];
    double d = 0;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      seen += counts[i];
      d = std::max(d,
                   std::fabs(static_cast<double>(seen) / static_cast<double>(n) - cumulative[i]));
    }
    // Distances equal in exact arithmetic count as reached.
    if (d >= distance - 1e-12) ++as_far;
  }
  // The observed record counts as one of the simulated ones, so the result is never 0: with 2000
  // simulations and none as far, it is 1/2001.
  return static_cast<double>(1 + as_far) / static_cast<double>(1 + simulations);
}

// `chances` must match `counts` in length and be above 0, and the counts must not all be 0, as
// each expected count is a divisor. Counts 30 and 10 at even chances give 100/20 + 100/20 = 10.
double pearson(const std::vector<std::uint64_t>& counts, const std::vector<double>& chances) {
  std::uint64_t n = 0;
  for (const std::uint64_t c : counts) n += c;
  double statistic = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double expected = static_cast<double>(n) * chances[i];
    const double gap = static_cast<double>(counts[i]) - expected;
    statistic += gap * gap / expected;
  }
  return statistic;
}

}  // namespace halvorn::check
