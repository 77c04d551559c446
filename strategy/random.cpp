#include "strategy/random.h"

#include <random>

namespace halvorn {

Xoshiro256& thread_generator() {
  // Constant-initialised (all zero), so no code runs when the module is loaded or a thread
  // starts; the seed is drawn on the first use in each thread.
  thread_local Xoshiro256 generator;
  if (!generator.seeded()) {
    std::random_device device;
    // random_device yields 32 bits per call: two calls fill the 64-bit seed.
    const std::uint64_t high = device();
    const std::uint64_t seed = (high << 32) | device();
    generator.reseed(seed);
  }
  return generator;
}

}  // namespace halvorn
