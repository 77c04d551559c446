// The simulator's random numbers: xoshiro256** with Lemire's bounded method, one generator per
// thread, seeded from std::random_device on its first use in that thread.
#pragma once

#include <cstdint>

namespace halvorn {

class Xoshiro256 {
 public:
  constexpr Xoshiro256() = default;
  explicit Xoshiro256(std::uint64_t seed) noexcept { reseed(seed); }

  // Fills the state from `seed` through SplitMix64, which never yields the all-zero state.
  void reseed(std::uint64_t seed) noexcept {
    for (auto& word : s_) {
      seed += 0x9e3779b97f4a7c15;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
      z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
      word = z ^ (z >> 31);
    }
  }

  bool seeded() const noexcept { return (s_[0] | s_[1] | s_[2] | s_[3]) != 0; }

  std::uint64_t next() noexcept {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform over 0 .. bound - 1, without modulo bias (Lemire's multiply-and-reject on the
  // high 32 bits of a draw).
  std::uint32_t below(std::uint32_t bound) noexcept {
    std::uint64_t m = (next() >> 32) * bound;
    auto low = static_cast<std::uint32_t>(m);
    if (low < bound) {
      const std::uint32_t threshold = (0u - bound) % bound;
      while (low < threshold) {
        m = (next() >> 32) * bound;
        low = static_cast<std::uint32_t>(m);
      }
    }
    return static_cast<std::uint32_t>(m >> 32);
  }

  // A pocket number, uniform over 0..36.
  int operator()() noexcept { return static_cast<int>(below(37)); }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept {
    return (x << k) | (x >> (64 - k));
  }
  std::uint64_t s_[4]{};
};

// The calling thread's generator, seeded from std::random_device on first use.
Xoshiro256& thread_generator();

}  // namespace halvorn
