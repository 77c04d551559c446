// The spread of the balance paths of a study, gathered as the runs go: for every spin, how
// many runs had each balance (in whole cents) after it, from which the percentiles are exact,
// and the paths of a few runs to draw over them. A run that ended earlier counts with its final
// balance at every later spin, so every spin holds every run.
//
// Counts are whole numbers, so adding runs in any order or merging per-thread accumulators in
// any order gives the same result; the kept sample paths are those of the lowest run indices.
//
// Thread safety: none; give each thread its own accumulator and merge them at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "host/sim/table.h"

namespace halvorn::study {

using rotamor_sim::Cents;

class PathBands {
 public:
  static constexpr std::size_t kSamples = 5;  // sample paths kept

  // Adds run `index`: its balance at the start and after each of its spins.
  void add_run(std::size_t index, Cents start, const std::vector<Cents>& after_each_spin);
  void merge(const PathBands& other);

  std::size_t runs() const { return runs_; }

  // The nearest-rank percentiles (the smallest balance that at least p % of the runs do not
  // exceed) at one spin; spin 0 is the start.
  struct Percentiles {
    std::size_t spin = 0;
    Cents p5 = 0, p25 = 0, p50 = 0, p75 = 0, p95 = 0;
    bool operator==(const Percentiles&) const = default;
  };
  // From spin 0 to the last spin of the longest run; empty without runs.
  std::vector<Percentiles> percentiles() const;

  // Run index to its path, the start first, for the kSamples lowest indices added.
  const std::map<std::size_t, std::vector<Cents>>& samples() const { return samples_; }

 private:
  using Counts = std::map<Cents, std::uint64_t>;
  void keep_sample(std::size_t index, std::vector<Cents> path);

  std::vector<Counts> playing_;  // [i]: balances after spin i of the runs with at least i spins
  std::vector<Counts> ended_;    // [i]: final balances of the runs whose last spin was i
  std::map<std::size_t, std::vector<Cents>> samples_;
  std::size_t runs_ = 0;
};

}  // namespace halvorn::study
