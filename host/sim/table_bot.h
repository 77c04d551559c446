// The host bot over one simulated table: the bot interface of `host/rotamor.h`, and its answers
// in place (`host/answers_in_place.h`), answered by a `Table` of its own, with the run's report
// kept in memory.
//
// A `TableBot` holds everything of one run: its table (seed, history, money, betting cycle),
// the balance the strategy last showed the host (its tracked balance), and what the strategy
// handed over at the end (the two series, the run record, the e-mail report). It writes no
// file and keeps no trace; the stand-in library's process-wide bot wraps one `TableBot` with
// the trace and the data folder.
//
// Thread safety: none, and no state outside the object, so many runs may each play their own
// `TableBot` on their own thread at the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/answers_in_place.h"
#include "host/rotamor.h"
#include "host/sim/data_folder.h"
#include "host/sim/scenario.h"
#include "host/sim/sim_host.h"
#include "host/sim/table.h"

namespace rotamor_sim {

class TableBot final : public rotamor::Rotamor, public halvorn::host::AnswersInPlace {
 public:
  struct Settings {
    std::uint64_t seed = 1;
    Scenario scenario;
    // The table's real balance at the start; none: taken from the first chip selection,
    // double or repeat.
    std::optional<Cents> starting_balance;
    // Candidate base units; empty: the scenario's, else the table's own.
    std::vector<double> base_units;
    std::function<void(const SpinReport&)> on_spin;  // after every settled spin
    Cents payout = Table::kPayout;                   // the table's, times the chip
  };

  explicit TableBot(Settings&& settings);

  // Begins a new run on the table restarted with `seed` and `starting_balance` (Table::restart),
  // with nothing handed over yet; the base units and the spin callback stay.
  void restart(std::uint64_t seed, std::optional<Cents> starting_balance);

  bool is_light(const std::string& casino, const std::string& table) override;
  void mute(const std::string& casino, const std::string& table) override;
  void speak_message() override;
  std::vector<double> max_bets(const std::string& casino, const std::string& table) override;
  void max_bets_into(const std::string& casino, const std::string& table,
                     std::vector<double>& limits) override;
  bool can_I_bet(const std::string& casino, const std::string& table) override;
  bool bet_time_closed(const std::string& casino, const std::string& table) override;
  int result_check(const std::string& casino, const std::string& table, int index) override;
  rotamor::PlacementAnswer optimize_bet_placement(const std::string& casino,
                                                  const std::string& table,
                                                  const std::string& currency, int numbers,
                                                  double stake,
                                                  const std::string& version) override;
  rotamor::ChipPlan find_best_combination(const std::string& casino, const std::string& table,
                                          const std::string& currency, double amount,
                                          const std::string& version) override;
  void find_best_combination_into(const std::string& casino, const std::string& table,
                                  const std::string& currency, double amount,
                                  const std::string& version, rotamor::ChipPlan& plan) override;
  void click_at_base_unit(const std::string& casino, const std::string& table,
                          const std::string& currency, double chip, double balance,
                          double initial_balance, const std::string& version) override;
  void click_on_number(const std::string& casino, const std::string& table, int number) override;
  void click_at_double(const std::string& casino, const std::string& table, double initial_balance,
                       const std::string& version) override;
  void click_at_repeat(const std::string& casino, const std::string& table, double initial_balance,
                       const std::string& version) override;
  std::vector<double> get_base_units(const std::string& casino, const std::string& table,
                                     const std::string& currency) override;
  std::string format_time(long long seconds) override;
  void save_balance(const std::vector<double>& series) override;
  void save_data(const rotamor::RunRecord& record) override;
  void send_email(const std::string& casino, const std::string& table, const std::string& to_addr,
                  const std::string& result, const std::string& currency, double base_unit,
                  double initial_balance, double balance, double goal,
                  const std::string& total_time, const std::string& strategy,
                  const std::string& from_addr) override;

  // The strategy's own balance as it showed it to the host (its statistics window reports it
  // here); reported with the next settled spin.
  void note_tracked_balance(double balance) { tracked_ = balance; }

  const Table& table() const { return table_; }
  Table& table() { return table_; }
  // What the run handed over at its end, in the order of the calls; no e-mail report until it
  // is sent.
  std::span<const std::vector<double>> saved_series() const {
    return {saved_series_.data(), saved_count_};
  }
  const std::optional<rotamor::RunRecord>& record() const { return record_; }
  const Report* email() const { return has_email_ ? &email_ : nullptr; }

 private:
  Table table_;
  std::vector<double> base_units_;
  std::function<void(const SpinReport&)> on_spin_;
  std::optional<double> tracked_;  // reported since the last spin
  // What the run handed over. The series and the report keep their room from run to run: a
  // restarted bot only forgets how much of it holds this run's.
  std::vector<std::vector<double>> saved_series_;
  std::size_t saved_count_ = 0;
  std::optional<rotamor::RunRecord> record_;
  Report email_;
  bool has_email_ = false;
};

}  // namespace rotamor_sim
