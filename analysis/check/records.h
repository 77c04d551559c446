// What a player's files hold, told apart by their content: a spin history (pocket numbers
// separated by blanks, commas or line breaks, or a JSON list), the stand-in host's call trace
// (its "spin" lines), run records (the host's runs.jsonl, or a study's runs CSV) and balance
// series (the host's series.jsonl: each run's line of spins, then its line of balances).
//
// Every line that cannot be read is kept with its file, its line number and why; the caller
// decides whether anything is computed. Spins are kept as counts, so that a history of any length
// takes the same memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorn::check {

using Cents = std::int64_t;

inline constexpr int kPockets = 37;
// The largest file the check reads.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 28;

enum class Format { kSpins, kTrace, kRunRecords, kRunsCsv, kSeries };
const char* format_name(Format format);  // "spin history", "trace", ...

struct BadLine {
  std::string file;
  std::size_t line = 0;  // counted from 1
  std::string why;
};

// One finished run. The study's CSV does not hold the settings: they are none.
struct RunRecord {
  std::optional<Cents> initial_balance, goal;
  std::optional<double> base_unit;
  std::string outcome;  // "Won", "Lost", "Table Limit", "Tied", or "error" (a study's run)
  Cents final_balance = 0;
};

// The rounds of the balance series, by their count of numbers (index k: 6k numbers).
struct Rounds {
  std::array<std::uint64_t, 7> played{}, hits{};
  std::uint64_t unsized = 0;  // steps that fit no round of whole groups, left out
};

struct FileSummary {
  std::string file;
  Format format = Format::kSpins;
  std::size_t lines = 0;  // lines with content
};

struct Records {
  std::array<std::uint64_t, kPockets> pockets{};
  std::uint64_t spins = 0;
  std::vector<RunRecord> runs;
  Rounds rounds;
  std::uint64_t series = 0;  // runs whose balance series were read
  std::vector<FileSummary> files;
  std::vector<BadLine> bad;
};

// Reads `text`, the content of `file`, into `into`: its lines that can be read, and every one
// that cannot into `into.bad` (an empty file is one such line). Files above kMaxFileBytes are
// one bad line too.
void read_records(const std::string& file, const std::string& text, Records& into);

// The rounds of one run's balance series (each point the balance before a round, in cents; the
// last the balance at the end): a step down is a round lost, a step up one won. A round's count
// of numbers follows from the step: the numbers bet are whole groups of six, each with the same
// amount x in cents, so a lost round of 6k numbers steps down by 6kx and a won one steps up by
// (36 - 6k)x; the count of the round before is kept when the step fits it, else 18, 24, 30, 36,
// 12 and 6 are tried in this order.
void add_rounds(const std::vector<Cents>& balances, Rounds& into);

}  // namespace halvorn::check
