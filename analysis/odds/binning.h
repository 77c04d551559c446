// Where each final balance of a distribution is drawn: the one binning of the final-balance
// charts, the page's and the command line's (`odds --chart`, `study --chart`) alike.
//
// Up to kMostBars balances far enough apart get a bar each. Otherwise the balances fall into
// bins of a 1-2-5 width (at least a cent) whose edges meet at the start: bin -1 holds the
// balances just below the start, bin 1 those just above it, bin 0 the start itself, so that no
// bin holds balances from both sides of it.
//
// Pure; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace halvorn::odds {

inline constexpr std::size_t kMostBars = 60;

class Binning {
 public:
  // The bars for the balances `values` (in any order, repeats allowed) around `start`.
  Binning(std::vector<double> values, double start);

  bool binned() const { return binned_; }
  // The width of a bin; 0 when each balance has a bar of its own.
  double width() const { return width_; }
  double start() const { return start_; }

  // The bar a balance falls in.
  long key(double value) const;
  // The side of the start a bar lies on: -1, 0 or 1.
  int side(long key) const;
  // The bar's left and right edges on the balance axis.
  std::pair<double, double> span(long key) const;
  // The balances of the bar in words: "12.30", "from 40.00 to below 45.00", "above 100.00 to
  // 105.00".
  std::string describe(long key) const;

 private:
  std::vector<double> values_;
  double start_;
  double half_ = 0.5, width_ = 0;
  bool binned_ = false;
};

// One bar of a distribution: its key, edges, side, words and summed weight.
struct Bar {
  long key = 0;
  double from = 0, to = 0;
  int side = 0;
  std::string label;
  double weight = 0;
};

// The (value, weight) pairs summed into the bars of `bins`, in increasing order; only bars with
// a value in them.
std::vector<Bar> bars(const Binning& bins, const std::vector<std::pair<double, double>>& values);

}  // namespace halvorn::odds
