// Stand-in for the host bot `Rotamor`: for now it answers only `get_base_units`; every other
// operation reports that it is not simulated.
#include <stdexcept>

#include "host/rotamor.h"

namespace rotamor {
namespace {

[[noreturn]] void not_simulated(const char* op) {
  throw std::logic_error(std::string("stand-in Rotamor: ") + op + " is not simulated");
}

class StandInBot final : public Rotamor {
 public:
  bool is_light(const std::string&, const std::string&) override { not_simulated("is_light"); }
  void mute(const std::string&, const std::string&) override { not_simulated("mute"); }
  void speak_message() override { not_simulated("speak_message"); }
  std::vector<double> max_bets(const std::string&, const std::string&) override {
    not_simulated("max_bets");
  }
  bool can_I_bet(const std::string&, const std::string&) override { not_simulated("can_I_bet"); }
  bool bet_time_closed(const std::string&, const std::string&) override {
    not_simulated("bet_time_closed");
  }
  int result_check(const std::string&, const std::string&, int) override {
    not_simulated("result_check");
  }
  PlacementAnswer optimize_bet_placement(const std::string&, const std::string&, const std::string&,
                                         int, double, const std::string&) override {
    not_simulated("optimize_bet_placement");
  }
  ChipPlan find_best_combination(const std::string&, const std::string&, const std::string&, double,
                                 const std::string&) override {
    not_simulated("find_best_combination");
  }
  void click_at_base_unit(const std::string&, const std::string&, const std::string&, double,
                          double, double, const std::string&) override {
    not_simulated("click_at_base_unit");
  }
  void click_on_number(const std::string&, const std::string&, int) override {
    not_simulated("click_on_number");
  }
  void click_at_double(const std::string&, const std::string&, double,
                       const std::string&) override {
    not_simulated("click_at_double");
  }
  void click_at_repeat(const std::string&, const std::string&, double,
                       const std::string&) override {
    not_simulated("click_at_repeat");
  }
  std::vector<double> get_base_units(const std::string&, const std::string&,
                                     const std::string&) override {
    return {0.1, 0.2, 0.5, 1, 2, 5};
  }
  std::string format_time(long long) override { not_simulated("format_time"); }
  void save_balance(const std::vector<double>&) override { not_simulated("save_balance"); }
  void save_data(const RunRecord&) override { not_simulated("save_data"); }
  void send_email(const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&, double, double, double, double, const std::string&,
                  const std::string&, const std::string&) override {
    not_simulated("send_email");
  }
};

}  // namespace

Rotamor& bot() {
  static StandInBot instance;
  return instance;
}

}  // namespace rotamor
