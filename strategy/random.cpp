#include "strategy/random.h"

#include <random>

namespace halvorn {

Xoshiro256& thread_generator() {
  // Constant-initialised (all zero), so no code runs when the module is loaded or a thread
  // starts; the seed is drawn on the first use in each thread.
  thread_local Xoshiro256 generator;
  if (!generator.seeded()) {
    std::random_device device;
    std::uint64_t seed = 0;
    for (int i = 0; i < 4; ++i) seed = (seed << 16) ^ device();
    generator.reseed(seed);
  }
  return generator;
}

}  // namespace halvorn
