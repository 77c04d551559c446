/*
 * Sorts the distinct balances at construction and decides there whether each gets a bar of its own
 * or they share bins; the other methods follow that choice. A key is an index into the sorted
 * values or a signed bin number counted from the start, so it has meaning only for the object that
 * gave it. The free function at the end sums weights by key, then asks the same object for each
 * bar's edges, side and words.
 */
#include "analysis/odds/binning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "strategy/money.h"

namespace halvorn::odds {
namespace {

// A bar's label never reads "-0.00".
std::string amount(double v) {
  std::string out = money_text(v);
  if (out == "-0.00") out = "0.00";
  return out;
}

// The smallest width of 1, 2 or 5 times a power of ten, and at least a cent, from `least` on.
double bin_width(double least) {
  double width = 0.01;
  for (int i = 0; width < least; ++i) width *= (i % 3 == 1) ? 2.5 : 2;  // 0.01 0.02 0.05 0.1
  return width;
}

}  // namespace

Binning::Binning(std::vector<double> values, double start)
    : values_(std::move(values)), start_(start) {
  std::sort(values_.begin(), values_.end());
  // A repeated balance would make the smallest gap 0, and with it the bars' width.
  values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
  if (values_.empty()) values_.push_back(start);
  const double span = values_.back() - values_.front();
  double gap = span;
  for (std::size_t i = 1; i < values_.size(); ++i) {
    gap = std::min(gap, values_[i] - values_[i - 1]);
  }
  // Bars 0.8 of the smallest gap wide leave a fifth of it free between the closest two.
  half_ = values_.size() > 1 ? 0.4 * gap : std::max(0.5, std::fabs(values_[0]) * 0.01);
  // Bars narrower than a 150th of the range would be stems: bin them too.
  binned_ = values_.size() > kMostBars || (values_.size() > 1 && gap < span / 150);
  // A range of 300 needs 300 / 58 = 5.17 and gets 10. The two bars held back cover bin 0 and a
  // part-filled bin at an end.
  if (binned_) width_ = bin_width(span / static_cast<double>(kMostBars - 2));
}

long Binning::key(double v) const {
  if (!binned_) {
    return static_cast<long>(std::lower_bound(values_.begin(), values_.end(), v) - values_.begin());
  }
  // In whole cents, so that a balance on a bin's edge always falls the same way.
  const std::int64_t from_start = std::llround(v * 100) - std::llround(start_ * 100);
  const std::int64_t width = std::llround(width_ * 100);
  // Rounds away from the start: at width 5.00, 12.00 above gives (1200 + 499) / 500 = 3, and
  // exactly 10.00 gives 2.
  const auto k = static_cast<long>((std::llabs(from_start) + width - 1) / width);
  return from_start < 0 ? -k : k;
}

int Binning::side(long key) const {
  const double v = binned_ ? static_cast<double>(key) : values_[static_cast<std::size_t>(key)];
  const double s = binned_ ? 0 : start_;
  return v < s ? -1 : v > s ? 1 : 0;
}

std::pair<double, double> Binning::span(long key) const {
  if (!binned_) {
    const double v = values_[static_cast<std::size_t>(key)];
    return {v - half_, v + half_};
  }
  const auto k = static_cast<double>(key);
  if (key < 0) return {start_ + k * width_, start_ + (k + 1) * width_};
  if (key > 0) return {start_ + (k - 1) * width_, start_ + k * width_};
  // Bin 0 holds a single balance, drawn half a bin wide so that it can be seen.
  return {start_ - width_ / 4, start_ + width_ / 4};
}

std::string Binning::describe(long key) const {
  if (!binned_) return amount(values_[static_cast<std::size_t>(key)]);
  if (key == 0) return amount(start_);
  const auto [from, to] = span(key);
  // The edge farther from the start belongs to the bin, the nearer one does not.
  return key < 0 ? "from " + amount(from) + " to below " + amount(to)
                 : "above " + amount(from) + " to " + amount(to);
}

std::vector<Bar> bars(const Binning& bins, const std::vector<std::pair<double, double>>& values) {
  // The ordered map puts the bars in increasing balance, as keys rise with it.
  std::map<long, double> weight;
  for (const auto& [value, w] : values) weight[bins.key(value)] += w;
  std::vector<Bar> out;
  out.reserve(weight.size());
  for (const auto& [k, w] : weight) {
    const auto [from, to] = bins.span(k);
    out.push_back({k, from, to, bins.side(k), bins.describe(k), w});
  }
  return out;
}

}  // namespace halvorn::odds
