// The common ground of the live-run tests: one log shared by a scripted host and a platform
// with virtual time, the call's parameters with plain defaults, a run state as set-up leaves
// it (for tests of one stage), and builders for the expected click sequences.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strategy/halvorn.h"
#include "strategy/live/live_run.h"
#include "strategy/live/run_state.h"
#include "strategy/progression.h"
#include "tests/support/event_log.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_platform.h"

namespace halvorn::testing {

// The parameters of Halvorn_Strategy, with plain defaults.
struct Call : live::RunParams {
  Call() {
    casino = "C";
    table = "T";
    currency = "EUR";
    base_unit = 1;
    initial_balance = 100;
    goal = 20;
    max_loss = 100;
    number = std::vector<std::string>{"FTW", "Martingale"};
    to_addr = "player@example.org";
    version = "v2";
    liveStats = false;
  }
};

// The members of groups `positions` of the runner's table, in the order given.
inline std::vector<int> members(std::initializer_list<int> positions) {
  std::vector<int> numbers;
  for (int p : positions) {
    numbers.insert(numbers.end(), live::kGroupTable[p].begin(), live::kGroupTable[p].end());
  }
  return numbers;
}

class LiveTest : public ::testing::Test {
 protected:
  void run(const Call& c, const live::FormReader& read_form = read_data_from_file) {
    live::live_run(host, host.graph_factory(), platform, c, read_form);
  }

  // A state as set-up leaves it for `c`, without the light wait or a window.
  live::RunState state(const Call& c = {}) {
    live::RunState s;
    static_cast<live::RunParams&>(s) = c;
    const auto& texts = std::get<std::vector<std::string>>(c.number);
    s.betting_rule = texts[0];
    s.progression = texts[1];
    s.start = platform.clock;
    s.progression_rule = function_map(*s.progression);
    s.last_balance = s.balance = s.initial_balance;
    s.bet_amount = 18 * c.base_unit;
    return s;
  }

  // The events of clicking each of `numbers` `times` times in a row, 0.1 s after each click.
  static std::vector<std::string> clicks(const std::vector<int>& numbers, int times = 1) {
    std::vector<std::string> events;
    for (int n : numbers) {
      for (int k = 0; k < times; ++k) {
        events.push_back(call("click_on_number", "C", "T", n));
        events.push_back(call("sleep", 0.1));
      }
    }
    return events;
  }
  static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  EventLog log;
  FakeHost host{log};
  FakePlatform platform{log};
};

}  // namespace halvorn::testing
