/*
 * Keeps a histogram of balances for each spin and reads percentiles from it in one ordered walk.
 * Adding a run counts each balance under its spin, and the last one again under the run's length;
 * merging sums the histograms key by key. The percentile pass carries ended runs forward in a
 * running total, so the counts at each spin add up to the number of runs.
 */
#include "analysis/study/path_bands.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace halvorn::study {

void PathBands::add_run(std::size_t index, Cents start, const std::vector<Cents>& after_each_spin) {
  const std::size_t last = after_each_spin.size();  // the run's last spin
  if (playing_.size() <= last) {
    playing_.resize(last + 1);
    ended_.resize(last + 1);
  }
  ++playing_[0][start];
  for (std::size_t i = 0; i < last; ++i) ++playing_[i + 1][after_each_spin[i]];
  // This balance is also in playing_ at the same index; percentiles() adds ended_ one spin later,
  // so no run counts twice.
  ++ended_[last][last == 0 ? start : after_each_spin[last - 1]];
  ++runs_;
  std::vector<Cents> path{start};
  // Once kSamples paths are held, a higher index would be erased at once, so its path is not
  // copied.
  if (samples_.size() < kSamples || index < samples_.rbegin()->first) {
    path.insert(path.end(), after_each_spin.begin(), after_each_spin.end());
    keep_sample(index, std::move(path));
  }
}

void PathBands::keep_sample(std::size_t index, std::vector<Cents> path) {
  samples_[index] = std::move(path);
  while (samples_.size() > kSamples) samples_.erase(std::prev(samples_.end()));
}

void PathBands::merge(const PathBands& other) {
  // playing_ and ended_ always have the same length, so one check serves both.
  if (playing_.size() < other.playing_.size()) {
    playing_.resize(other.playing_.size());
    ended_.resize(other.ended_.size());
  }
  for (std::size_t i = 0; i < other.playing_.size(); ++i) {
    for (const auto& [cents, n] : other.playing_[i]) playing_[i][cents] += n;
    for (const auto& [cents, n] : other.ended_[i]) ended_[i][cents] += n;
  }
  for (const auto& [index, path] : other.samples_) keep_sample(index, path);
  runs_ += other.runs_;
}

std::vector<PathBands::Percentiles> PathBands::percentiles() const {
  static constexpr std::array<std::uint64_t, 5> kPercents = {5, 25, 50, 75, 95};
  std::vector<Percentiles> out;
  Counts finished;  // final balances of the runs that ended before the current spin
  for (std::size_t spin = 0; spin < playing_.size(); ++spin) {
    if (spin > 0) {
      for (const auto& [cents, n] : ended_[spin - 1]) finished[cents] += n;
    }
    // Ranks 1..runs; percentile p is the value at rank ceil(p * runs / 100).
    std::array<std::uint64_t, 5> ranks{};
    for (std::size_t k = 0; k < ranks.size(); ++k) {
      // Adding 99 rounds the division up: 3 runs give ranks 1, 1, 2, 3, 3.
      ranks[k] = std::max<std::uint64_t>(1, (kPercents[k] * runs_ + 99) / 100);
    }
    std::array<Cents, 5> values{};
    std::size_t next = 0;
    std::uint64_t seen = 0;
    // The two sorted counts walked together, lowest balance first.
    Counts::const_iterator a = playing_[spin].begin(), b = finished.begin();
    while (next < ranks.size() && (a != playing_[spin].cend() || b != finished.cend())) {
      Cents cents;
      std::uint64_t n = 0;
      if (b == finished.cend() || (a != playing_[spin].cend() && a->first <= b->first)) {
        cents = a->first;
        n += a->second;
        if (b != finished.cend() && b->first == cents) n += (b++)->second;
        ++a;
      } else {
        cents = b->first;
        n += (b++)->second;
      }
      // One balance can fill several percentiles: runs at 100, 200 and 300 give 100, 100, 200,
      // 300, 300.
      seen += n;
      while (next < ranks.size() && seen >= ranks[next]) values[next++] = cents;
    }
    out.push_back({spin, values[0], values[1], values[2], values[3], values[4]});
  }
  return out;
}

}  // namespace halvorn::study
