// The progression rules of the Halvorn module, without the rest of its interface: what the odds
// engine and the live run need of the module, with no JSON or file system types. The module's
// public header, strategy/halvorn.h, includes this one; a host includes that.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/export.h"

namespace halvorn {
// A progression rule: step number (from 1) to stake multiplier; no value for n <= 0.
using ProgressionRule = std::optional<std::uint64_t> (*)(long long n);
}  // namespace halvorn

extern "C" {

// Progression rules. Exact; no value for n <= 0; std::overflow_error when the multiplier does
// not fit in 64 bits (fibo beyond n = 93, the Martingales beyond n = 64).
HALVORN_API std::optional<std::uint64_t> fibo(long long n);
HALVORN_API std::optional<std::uint64_t> martingale(long long n);
HALVORN_API std::optional<std::uint64_t> martingale_plus(long long n);

}  // extern "C"
