/*
 * Draws the bar from a thread that sleeps on a condition variable and wakes every 100 ms to read
 * the workers' counter. The destructor sets done_, wakes the thread and joins it, so the counter
 * must outlive the bar.
 */
#include "tools/rotamor-sim/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/platform.h"

namespace rotamor_sim::cli {

ProgressBar::ProgressBar(std::string what, const std::atomic<std::size_t>& completed,
                         std::size_t total)
    : what_(std::move(what)), completed_(completed), total_(total == 0 ? 1 : total) {
  if (halvorn::platform::standard_error_is_terminal()) thread_ = std::thread([this] { show(); });
}

ProgressBar::~ProgressBar() {
  if (!thread_.joinable()) return;
  {
    // Setting done_ under the mutex keeps the wake-up from falling between the thread's test of it
    // and its wait.
    std::lock_guard<std::mutex> guard(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ProgressBar::show() {
  using namespace std::chrono;
  const auto begin = steady_clock::now();
  bool drawn = false;
  std::unique_lock<std::mutex> guard(mutex_);
  // False means the time ran out, so draw; true means done_ is set, and the loop ends at once.
  while (!wake_.wait_for(guard, milliseconds(100), [this] { return done_; })) {
    if (steady_clock::now() - begin < seconds(1)) continue;
    const std::size_t done = std::min(completed_.load(std::memory_order_relaxed), total_);
    constexpr std::size_t kCells = 40;
    // Rounds down: 25 of 200 runs fill 5 of the 40 cells.
    const auto filled =
        static_cast<std::size_t>(static_cast<double>(done) / static_cast<double>(total_) * kCells);
    std::fprintf(stderr, "\r%s [%s%s] %zu/%zu runs", what_.c_str(),
                 std::string(filled, '#').c_str(), std::string(kCells - filled, ' ').c_str(), done,
                 total_);
    std::fflush(stderr);
    drawn = true;
  }
  // Besides the label, a line has 50 fixed characters, so 72 blanks leave room for 22 digits in
  // the two counts.
  if (drawn) std::fprintf(stderr, "\r%s\r", std::string(what_.size() + 72, ' ').c_str());
}

}  // namespace rotamor_sim::cli
