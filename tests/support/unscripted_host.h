// A host bot on which every operation fails the test: fakes override only what a test expects.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/rotamor.h"

namespace halvorn::testing {

// Turns each host operation it overrides into a recorded test failure followed by an exception.
// Every override hands its own name to unexpected(), which marks the test failed and throws, so
// control does not come back to the override or to the code that called it. A fake derives from
// this class and overrides again just the operations its test expects, and the others stay as
// traps. Overrides with a result return the Never that unexpected() declares, so none of them has
// to make up a value.
class UnscriptedHost : public rotamor::Rotamor {
 public:
  // The return is there for the type only: unexpected() throws before a Never could be converted
  // to bool.
  bool is_light(const std::string&, const std::string&) override { return unexpected("is_light"); }
  void mute(const std::string&, const std::string&) override { unexpected("mute"); }
  void speak_message() override { unexpected("speak_message"); }
  std::vector<double> max_bets(const std::string&, const std::string&) override {
    return unexpected("max_bets");
  }
  bool can_I_bet(const std::string&, const std::string&) override {
    return unexpected("can_I_bet");
  }
  bool bet_time_closed(const std::string&, const std::string&) override {
    return unexpected("bet_time_closed");
  }
  int result_check(const std::string&, const std::string&, int) override {
    return unexpected("result_check");
  }
  rotamor::PlacementAnswer optimize_bet_placement(const std::string&, const std::string&,
                                                  const std::string&, int, double,
                                                  const std::string&) override {
    return unexpected("optimize_bet_placement");
  }
  rotamor::ChipPlan find_best_combination(const std::string&, const std::string&,
                                          const std::string&, double, const std::string&) override {
    return unexpected("find_best_combination");
  }
  void click_at_base_unit(const std::string&, const std::string&, const std::string&, double,
                          double, double, const std::string&) override {
    unexpected("click_at_base_unit");
  }
  void click_on_number(const std::string&, const std::string&, int) override {
    unexpected("click_on_number");
  }
  void click_at_double(const std::string&, const std::string&, double,
                       const std::string&) override {
    unexpected("click_at_double");
  }
  void click_at_repeat(const std::string&, const std::string&, double,
                       const std::string&) override {
    unexpected("click_at_repeat");
  }
  std::vector<double> get_base_units(const std::string&, const std::string&,
                                     const std::string&) override {
    return unexpected("get_base_units");
  }
  std::string format_time(long long) override { return unexpected("format_time"); }
  void save_balance(const std::vector<double>&) override { unexpected("save_balance"); }
  void save_data(const rotamor::RunRecord&) override { unexpected("save_data"); }
  void send_email(const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&, double, double, double, double, const std::string&,
                  const std::string&, const std::string&) override {
    unexpected("send_email");
  }

 private:
  // Converts to any result type, so that every override can return it.
  struct Never {
    // T is deduced from the return type of the override, so this one conversion serves bool, int,
    // strings, vectors and the host's own structs. T needs no default constructor, because the
    // body throws instead of building a value.
    template <class T>
    operator T() const {  // NOLINT(google-explicit-constructor)
      throw std::logic_error("unreachable");
    }
  };
  // Both steps count: the recorded failure stands even if the code under test catches the
  // exception, and the throw keeps that code from going on with an answer no test gave.
  Never unexpected(const char* op) {
    ADD_FAILURE() << "unexpected host call " << op;
    throw std::logic_error(std::string("unexpected host call ") + op);
  }
};

}  // namespace halvorn::testing
