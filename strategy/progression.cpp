#include "strategy/progression.h"

#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

[[noreturn]] void too_large(const char* rule, long long n) {
  throw std::overflow_error(std::string(rule) + "(" + std::to_string(n) +
                            "): the multiplier does not fit in 64 bits");
}

}  // namespace

std::optional<std::uint64_t> fibo(long long n) {
  if (n <= 0) return std::nullopt;
  if (n > 93) too_large("fibo", n);  // fibo(94) exceeds 2^64 - 1
  std::uint64_t a = 1;
  std::uint64_t b = 1;
  // Before each pass a and b hold the values for step - 2 and step - 1. The sum is formed before b
  // is overwritten; for n = 5, b becomes 2, 3, 5. Steps 1 and 2 skip the loop.
  for (long long step = 3; step <= n; ++step) a = std::exchange(b, a + b);
  return b;
}

std::optional<std::uint64_t> martingale(long long n) {
  if (n <= 0) return std::nullopt;
  if (n > 64) too_large("martingale", n);
  return std::uint64_t{1} << (n - 1);
}

// Step 64 needs its own branch, since shifting a 64-bit value by 64 is undefined.
std::optional<std::uint64_t> martingale_plus(long long n) {
  if (n <= 0) return std::nullopt;
  if (n > 64) too_large("martingale_plus", n);
  // 1, then 2 * bet + 1 for each further step: 2^n - 1.
  return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

namespace halvorn {
namespace {

constexpr ProgressionEntry kTable[] = {
    {"Fibonacci", Progression::kFibonacci, &fibo},
    {"Martingale", Progression::kMartingale, &martingale},
    {"Martingale Plus", Progression::kMartingalePlus, &martingale_plus},
};
static_assert(std::size(kTable) == std::size(kEveryProgression));

constexpr std::string_view kGoAgainst = "Go against";

const ProgressionEntry* entry_named(std::string_view name) noexcept {
  for (const ProgressionEntry& entry : kTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const ProgressionEntry& entry_of(Progression progression) noexcept {
  for (const ProgressionEntry& entry : kTable) {
    if (entry.progression == progression) return entry;
  }
  return kTable[0];  // unreachable: the table holds every progression
}

}  // namespace

std::span<const ProgressionEntry> progression_table() noexcept { return kTable; }

ProgressionRule function_map(std::string_view name) noexcept {
  const ProgressionEntry* entry = entry_named(name);
  return entry ? entry->rule : nullptr;
}

std::optional<Progression> progression_named(std::string_view name) noexcept {
  const ProgressionEntry* entry = entry_named(name);
  if (!entry) return std::nullopt;
  return entry->progression;
}

ProgressionRule rule_of(Progression progression) noexcept { return entry_of(progression).rule; }
std::string_view name_of(Progression progression) noexcept { return entry_of(progression).name; }

Rule rule_named(std::string_view option) noexcept {
  return option == kGoAgainst ? Rule::kGoAgainst : Rule::kFollowWinner;
}

}  // namespace halvorn
