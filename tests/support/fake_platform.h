// A platform with virtual time for live runs: `sleep` advances the clock instead of blocking,
// and pauses, message boxes, process exits and environment reads are written into the shared
// EventLog. `exit_process` throws ProcessExit, so the test goes on after a run "ended the
// process". The local date is the calendar date of the clock in UTC. One test thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tests/support/event_log.h"

namespace halvorn::testing {

// Thrown by FakePlatform::exit_process in place of ending the test program.
struct ProcessExit {
  int status;
};

class FakePlatform : public platform::Platform {
 public:
  // 2026-03-14 12:00:00.25 UTC, a fraction so that cut durations are visible.
  static constexpr double kDefaultStart = 1773489600.25;

  explicit FakePlatform(EventLog& log, double start = kDefaultStart) : log_(log), clock(start) {}

  double now() override { return clock; }
  platform::Date local_date() override { return date_of(clock); }
  void sleep(double seconds) override {
    log_.add(call("sleep", seconds));
    clock += seconds;
  }
  void error_box(std::string_view title, std::string_view text) override {
    log_.add(call("error_box", title, text));
  }
  [[noreturn]] void exit_process(int status) override {
    log_.add(call("exit_process", status));
    throw ProcessExit{status};
  }
  std::optional<std::string> env(const std::string& name) override {
    log_.add(call("env", name));
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }

  // The UTC calendar date at `seconds` since the epoch (days-to-civil over the proleptic
  // Gregorian calendar).
  static platform::Date date_of(double seconds) {
    long long z = static_cast<long long>(seconds / 86400) + 719468;  // days since 0000-03-01
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
  }

 private:
  EventLog& log_;

 public:
  double clock;  // seconds since the epoch; tests may move it on
  std::map<std::string, std::string> environment;
};

}  // namespace halvorn::testing
