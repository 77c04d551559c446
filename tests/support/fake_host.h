// A scripted host for live runs: the bot answers from queues, the statistics window records,
// and every call is written with its arguments into a shared EventLog.
//
// Each answering operation has a Script in `answers`: queued answers are given in order, and
// once they are used up the `always` answer, if any, is repeated. A call with nothing left to
// answer fails the test and throws, which ends the run under test. An operation named in
// `failing` is logged and then throws HostFailure, as a failing host would. `on_call` runs
// after each call is logged, e.g. to let virtual time pass inside the host. One test thread.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/live_graph.h"
#include "host/rotamor.h"
#include "strategy/live/live_run.h"
#include "tests/support/event_log.h"

namespace halvorn::testing {

// Stands in for the host and its statistics window during a live run. Each host method formats its
// arguments with `call`, hands the text to `record`, and, where it owes a result, takes one from
// its Script only after `record` returns. Windows made by `graph_factory` keep a reference to the
// host and go through the same `record`, so host and window calls share one order, one `failing`
// set and one `on_call` hook. The EventLog must outlive the host, and the host must outlive its
// windows and factory.
inline std::string arg(const rotamor::RunRecord& r) {
  return "[" + r.date + ", " + r.casino + ", " + r.strategy + ", " + arg(r.base_unit) + ", " +
         arg(r.initial_balance) + ", " + arg(r.goal) + ", " + arg(r.balance) + ", " + r.result +
         ", " + r.total_time + "]";
}

// Kept distinct from the std::logic_error of an exhausted Script, so a test that expects
// HostFailure does not accept a missing answer in its place.
struct HostFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class T>
class Script {
 public:
  // Appends behind whatever is still queued, left to right: then(true, false) answers true first,
  // then false. Each argument constructs a T in place, explicit constructors included, so for
  // max_bets a whole vector must be passed; a bare 3 would queue three zeros.
  template <class... U>
  Script& then(U&&... answers) {
    (queue_.emplace_back(std::forward<U>(answers)), ...);
    return *this;
  }
  Script& always(T answer) {
    always_ = std::move(answer);
    return *this;
  }
  // Queued answers win over `always_`, whichever was set first. With then(1, 2) and always(9), the
  // calls give 1, 2, 9, 9.
  T next(const std::string& op) {
    if (!queue_.empty()) {
      T answer = std::move(queue_.front());
      queue_.pop_front();
      return answer;
    }
    // Tests whether a fallback was set, not its value, so always(false) does answer false. It is
    // copied out, not moved, to stay usable for later calls.
    if (always_) return *always_;
    // ADD_FAILURE marks the test failed without stopping it; the throw is needed because there is
    // no T to return. The test stays failed even if the code under test catches the exception.
    ADD_FAILURE() << "the script has no answer left for " << op;
    throw std::logic_error("unscripted call " + op);
  }
  // Counts queued answers only, so a test can check that they were all used; the `always` answer
  // is not included.
  std::size_t left() const { return queue_.size(); }

 private:
  std::deque<T> queue_;
  std::optional<T> always_;
};

class FakeHost;

// Holds no state of its own beyond the host reference. Its methods are defined below FakeHost
// because they call `record`, which needs the complete class.
class FakeGraph final : public live_graph::LiveGraph {
 public:
  explicit FakeGraph(FakeHost& host) : host_(host) {}
  void update_graph(const std::string& name, const std::vector<double>& xs,
                    const std::vector<double>& balances, double stake) override;
  void keep_alive() override;
  void run() override;

 private:
  FakeHost& host_;
};

class FakeHost final : public rotamor::Rotamor {
 public:
  explicit FakeHost(EventLog& log) : log_(log) {}

  struct Answers {
    Script<bool> is_light;
    Script<std::vector<double>> max_bets;
    Script<bool> can_I_bet;
    Script<bool> bet_time_closed;
    Script<int> result_check;
    Script<rotamor::PlacementAnswer> optimize_bet_placement;
    Script<rotamor::ChipPlan> find_best_combination;
    Script<std::string> format_time;
  } answers;
  // Names are matched exactly as passed to `record`: window calls need their prefix, as in
  // "graph.run", while opening a window is plain "LiveGraph". A name keeps failing until the test
  // removes it.
  std::set<std::string> failing;
  std::function<void(const std::string& op)> on_call;
  // When set, find_best_combination answers one chip of the very amount asked, as a table
  // whose chips make every amount would, and its script is not used.
  bool one_chip_of_the_amount = false;

  // Makes FakeGraph windows that log into the same record, as "graph.<op>(...)".
  live::GraphFactory graph_factory() {
    // Captures `this`, so the factory is tied to this very host object.
    return [this](const std::string& title, const std::string& name, const std::string& icon,
                  double initial_balance) -> std::unique_ptr<live_graph::LiveGraph> {
      // Recorded before the window exists, so a failing "LiveGraph" throws and no window is handed
      // out.
      record("LiveGraph", call("LiveGraph", title, name, icon, initial_balance));
      return std::make_unique<FakeGraph>(*this);
    };
  }

  bool is_light(const std::string& c, const std::string& t) override {
    record("is_light", call("is_light", c, t));
    // Reached only if `record` did not throw, so a failing call uses up no answer. With one `true`
    // queued, it is still there after the failure.
    return answers.is_light.next("is_light");
  }
  void mute(const std::string& c, const std::string& t) override {
    record("mute", call("mute", c, t));
  }
  void speak_message() override { record("speak_message", call("speak_message")); }
  std::vector<double> max_bets(const std::string& c, const std::string& t) override {
    record("max_bets", call("max_bets", c, t));
    return answers.max_bets.next("max_bets");
  }
  bool can_I_bet(const std::string& c, const std::string& t) override {
    record("can_I_bet", call("can_I_bet", c, t));
    return answers.can_I_bet.next("can_I_bet");
  }
  bool bet_time_closed(const std::string& c, const std::string& t) override {
    record("bet_time_closed", call("bet_time_closed", c, t));
    return answers.bet_time_closed.next("bet_time_closed");
  }
  int result_check(const std::string& c, const std::string& t, int index) override {
    record("result_check", call("result_check", c, t, index));
    return answers.result_check.next("result_check");
  }
  rotamor::PlacementAnswer optimize_bet_placement(const std::string& c, const std::string& t,
                                                  const std::string& currency, int numbers,
                                                  double stake,
                                                  const std::string& version) override {
    record("optimize_bet_placement",
           call("optimize_bet_placement", c, t, currency, numbers, stake, version));
    return answers.optimize_bet_placement.next("optimize_bet_placement");
  }
  rotamor::ChipPlan find_best_combination(const std::string& c, const std::string& t,
                                          const std::string& currency, double amount,
                                          const std::string& version) override {
    record("find_best_combination", call("find_best_combination", c, t, currency, amount, version));
    // Checked after recording, so the call is still logged and can still fail. An amount of 3.6
    // gives the single entry {3.6, 1}.
    if (one_chip_of_the_amount) return rotamor::ChipPlan{{amount, 1}};
    return answers.find_best_combination.next("find_best_combination");
  }
  void click_at_base_unit(const std::string& c, const std::string& t, const std::string& currency,
                          double chip, double balance, double initial_balance,
                          const std::string& version) override {
    record("click_at_base_unit",
           call("click_at_base_unit", c, t, currency, chip, balance, initial_balance, version));
  }
  void click_on_number(const std::string& c, const std::string& t, int number) override {
    record("click_on_number", call("click_on_number", c, t, number));
  }
  void click_at_double(const std::string& c, const std::string& t, double initial_balance,
                       const std::string& version) override {
    record("click_at_double", call("click_at_double", c, t, initial_balance, version));
  }
  void click_at_repeat(const std::string& c, const std::string& t, double initial_balance,
                       const std::string& version) override {
    record("click_at_repeat", call("click_at_repeat", c, t, initial_balance, version));
  }
  std::vector<double> get_base_units(const std::string& c, const std::string& t,
                                     const std::string& currency) override {
    record("get_base_units", call("get_base_units", c, t, currency));
    // Fails the test but lets the run go on with an empty list, unlike an exhausted Script, which
    // throws.
    ADD_FAILURE() << "a live run does not ask for base units";
    return {};
  }
  std::string format_time(long long seconds) override {
    record("format_time", call("format_time", seconds));
    // The text comes from the script and is not worked out from `seconds`.
    return answers.format_time.next("format_time");
  }
  void save_balance(const std::vector<double>& series) override {
    record("save_balance", call("save_balance", series));
  }
  // The parameter's trailing underscore keeps it from hiding the `record` method called in the
  // body.
  void save_data(const rotamor::RunRecord& record_) override {
    // The record is turned into text here because `call`, a template defined before this overload,
    // would not find it for a type from another namespace.
    record("save_data", call("save_data", arg(record_)));
  }
  void send_email(const std::string& c, const std::string& t, const std::string& to_addr,
                  const std::string& result, const std::string& currency, double base_unit,
                  double initial_balance, double balance, double goal,
                  const std::string& total_time, const std::string& strategy,
                  const std::string& from_addr) override {
    record("send_email",
           call("send_email", c, t, to_addr, result, currency, base_unit, initial_balance, balance,
                goal, total_time, strategy, "from_addr=" + from_addr));
  }

  // Logs `event`, runs `on_call`, and throws when `op` is to fail.
  void record(const std::string& op, std::string event) {
    log_.add(std::move(event));
    // Runs before the failure check and before any answer is taken, so the hook can add `op` to
    // `failing` or queue an answer and affect this same call.
    if (on_call) on_call(op);
    if (failing.count(op) != 0) throw HostFailure("host failure in " + op);
  }

 private:
  EventLog& log_;
};

inline void FakeGraph::update_graph(const std::string& name, const std::vector<double>& xs,
                                    const std::vector<double>& balances, double stake) {
  host_.record("graph.update_graph", call("graph.update_graph", name, xs, balances, stake));
}
inline void FakeGraph::keep_alive() { host_.record("graph.keep_alive", call("graph.keep_alive")); }
inline void FakeGraph::run() { host_.record("graph.run", call("graph.run")); }

}  // namespace halvorn::testing
