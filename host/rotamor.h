// The host bot as the strategy sees it.
//
// `Rotamor` is what the strategy asks of the host bot that plays a casino table: the table's
// state and results, chip selection and clicks, and the storing and mailing of a run's report.
// Every call is synchronous on the caller's thread; a host operation reports a failure by
// throwing, and the strategy lets that failure end its own call.
//
// The host library `Rotamor` implements the interface and hands out its bot through
// `rotamor::bot()`. The strategy's core functions take a `Rotamor&`, so tests pass a scripted
// fake instead.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/export.h"

namespace rotamor {

// A placement plan: at position i put chip `bets[i]` on every number (0: none), then press
// the double control `doubles[i]` times (0: none). `doubles` must be at least as long as `bets`.
struct PlacementPlan {
  std::vector<double> bets;
  std::vector<long long> doubles;
};

// The answer of `optimize_bet_placement`: the text "Old way", or a placement plan.
using PlacementAnswer = std::variant<std::string, PlacementPlan>;

// A chip plan: chip value to click count, in the plan's own order.
using ChipPlan = std::vector<std::pair<double, long long>>;

// The run record handed to `save_data`, its nine elements in order.
struct RunRecord {
  std::string date;  // "%d/%m/%Y"
  std::string casino;
  std::string strategy;  // the display name
  double base_unit;
  double initial_balance;
  double goal;
  double balance;          // the final balance
  std::string result;      // "Won", "Lost", "Table Limit" or "Tied"
  std::string total_time;  // as `format_time` rendered it
};

class Rotamor {
 public:
  virtual ~Rotamor() = default;

  // True while the run must wait before it plays.
  virtual bool is_light(const std::string& casino, const std::string& table) = 0;
  virtual void mute(const std::string& casino, const std::string& table) = 0;
  virtual void speak_message() = 0;
  // Element 0 is the table's limit per number.
  virtual std::vector<double> max_bets(const std::string& casino, const std::string& table) = 0;
  // True when bets may be placed now.
  virtual bool can_I_bet(const std::string& casino, const std::string& table) = 0;
  // True when the spin's betting time has closed.
  virtual bool bet_time_closed(const std::string& casino, const std::string& table) = 0;
  // The result at `index` of the table's history (1 is the latest), a pocket number 0..36.
  virtual int result_check(const std::string& casino, const std::string& table, int index) = 0;
  virtual PlacementAnswer optimize_bet_placement(const std::string& casino,
                                                 const std::string& table,
                                                 const std::string& currency, int numbers,
                                                 double stake, const std::string& version) = 0;
  virtual ChipPlan find_best_combination(const std::string& casino, const std::string& table,
                                         const std::string& currency, double amount,
                                         const std::string& version) = 0;
  virtual void click_at_base_unit(const std::string& casino, const std::string& table,
                                  const std::string& currency, double chip, double balance,
                                  double initial_balance, const std::string& version) = 0;
  virtual void click_on_number(const std::string& casino, const std::string& table, int number) = 0;
  virtual void click_at_double(const std::string& casino, const std::string& table,
                               double initial_balance, const std::string& version) = 0;
  virtual void click_at_repeat(const std::string& casino, const std::string& table,
                               double initial_balance, const std::string& version) = 0;
  // The candidate base units for the table, in the host's order.
  virtual std::vector<double> get_base_units(const std::string& casino, const std::string& table,
                                             const std::string& currency) = 0;
  virtual std::string format_time(long long seconds) = 0;
  virtual void save_balance(const std::vector<double>& series) = 0;
  virtual void save_data(const RunRecord& record) = 0;
  virtual void send_email(const std::string& casino, const std::string& table,
                          const std::string& to_addr, const std::string& result,
                          const std::string& currency, double base_unit, double initial_balance,
                          double balance, double goal, const std::string& total_time,
                          const std::string& strategy, const std::string& from_addr) = 0;
};

// The host's bot. Provided by the host library `Rotamor`.
HOST_API Rotamor& bot();

}  // namespace rotamor
