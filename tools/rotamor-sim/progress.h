// A progress bar on standard error for a long count of runs.
//
// On a terminal, a thread of its own redraws the bar every 100 ms once the work has taken
// more than a second, from a counter that the workers move on; the bar is wiped when the
// display ends. Off a terminal (a file, a pipe) it shows nothing and starts no thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace rotamor_sim::cli {

class ProgressBar {
 public:
  // Shows `completed` of `total` (from 1), labelled `what` ("study", "odds").
  ProgressBar(std::string what, const std::atomic<std::size_t>& completed, std::size_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  void show();

  std::string what_;
  const std::atomic<std::size_t>& completed_;
  std::size_t total_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace rotamor_sim::cli
