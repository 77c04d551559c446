/*
 * Answers the bot calls of one run by passing them to its own `Table`, turning the table's cents
 * into currency for the spin report. The casino and table names choose nothing, since there is
 * just one table. The clicks that carry an initial balance open the account before they touch the
 * bets, because the table checks cover against it. The balance the strategy shows is kept apart
 * from the table's money and goes out with the next settled spin.
 */
#include "host/sim/table_bot.h"

#include <cstdio>

namespace rotamor_sim {

TableBot::TableBot(Settings&& settings)
    : table_(settings.seed, std::move(settings.scenario), settings.starting_balance,
             settings.payout),
      base_units_(std::move(settings.base_units)),
      on_spin_(std::move(settings.on_spin)) {}

void TableBot::restart(std::uint64_t seed, std::optional<Cents> starting_balance) {
  table_.restart(seed, starting_balance);
  tracked_.reset();
  // Forgets the series without freeing them; `save_balance` writes over them from the first on.
  saved_count_ = 0;
  record_.reset();
  // Hides the old report; its fields keep their text until the next `send_email`.
  has_email_ = false;
}

bool TableBot::is_light(const std::string&, const std::string&) { return table_.is_light(); }

void TableBot::mute(const std::string& casino, const std::string& table) {
  std::fprintf(stderr, "Rotamor: sound of %s at %s muted\n", table.c_str(), casino.c_str());
}

void TableBot::speak_message() {
  std::fputs("Rotamor: (spoken) The table is not ready yet; please wait.\n", stderr);
}

std::vector<double> TableBot::max_bets(const std::string&, const std::string&) {
  return table_.max_bets();
}

void TableBot::max_bets_into(const std::string&, const std::string&, std::vector<double>& limits) {
  table_.max_bets(limits);
}

bool TableBot::can_I_bet(const std::string&, const std::string&) { return table_.can_I_bet(); }

// While betting stays open the tracked balance is kept, so it is reported with the spin that does
// settle.
bool TableBot::bet_time_closed(const std::string&, const std::string&) {
  if (!table_.close_betting_and_spin()) return false;
  if (on_spin_) {
    // Holds a value here: the table sets its last spin before it returns true.
    const Spin& spin = *table_.last_spin();
    on_spin_({spin.number, spin.result, from_cents(spin.stake), tracked_,
              from_cents(spin.balance_before), from_cents(spin.balance_after), spin.numbers_bet});
  }
  // Cleared only after the report has gone out. Without this, a spin before which the strategy
  // showed no balance would repeat the old one.
  tracked_.reset();
  return true;
}

int TableBot::result_check(const std::string&, const std::string&, int index) {
  return table_.result(index);
}

rotamor::PlacementAnswer TableBot::optimize_bet_placement(const std::string&, const std::string&,
                                                          const std::string&, int, double,
                                                          const std::string&) {
  return table_.optimize_bet_placement();
}

rotamor::ChipPlan TableBot::find_best_combination(const std::string&, const std::string&,
                                                  const std::string&, double amount,
                                                  const std::string&) {
  return split_into_chips(amount);
}

void TableBot::find_best_combination_into(const std::string&, const std::string&,
                                          const std::string&, double amount, const std::string&,
                                          rotamor::ChipPlan& plan) {
  split_into_chips(amount, plan);
}

// `balance` is only noted for the report; the table's money starts from `initial_balance`, and
// only if no balance was set before. The chip is selected last, so a refused chip still leaves the
// account open and the balance noted.
void TableBot::click_at_base_unit(const std::string&, const std::string&, const std::string&,
                                  double chip, double balance, double initial_balance,
                                  const std::string&) {
  table_.open_account(initial_balance);
  tracked_ = balance;
  table_.select_chip(chip);
}

// Needs a chip chosen by `click_at_base_unit` earlier in the run; the choice outlasts a spin but
// not a restart.
void TableBot::click_on_number(const std::string&, const std::string&, int number) {
  table_.put_chip(number);
}

void TableBot::click_at_double(const std::string&, const std::string&, double initial_balance,
                               const std::string&) {
  table_.open_account(initial_balance);
  table_.double_bets();
}

void TableBot::click_at_repeat(const std::string&, const std::string&, double initial_balance,
                               const std::string&) {
  table_.open_account(initial_balance);
  table_.repeat_bets();
}

std::vector<double> TableBot::get_base_units(const std::string&, const std::string&,
                                             const std::string&) {
  // The settings' units win over the scenario's, which win over the table's default list.
  return base_units_.empty() ? table_.base_units() : base_units_;
}

std::string TableBot::format_time(long long seconds) { return format_duration(seconds); }

void TableBot::save_balance(const std::vector<double>& series) {
  // Grows only when every kept slot holds a series of this run. After a run with two series and a
  // restart, the count is 0 and the size 2, so the next two calls reuse slots 0 and 1 and the
  // third adds one.
  if (saved_count_ == saved_series_.size()) saved_series_.emplace_back();
  saved_series_[saved_count_++].assign(series.begin(), series.end());
}

// A later record replaces the earlier one.
void TableBot::save_data(const rotamor::RunRecord& record) { record_ = record; }

// Sends nothing: the report is copied into memory, and a second call overwrites the first.
void TableBot::send_email(const std::string& casino, const std::string& table,
                          const std::string& to_addr, const std::string& result,
                          const std::string& currency, double base_unit, double initial_balance,
                          double balance, double goal, const std::string& total_time,
                          const std::string& strategy, const std::string& from_addr) {
  email_.casino = casino;
  email_.table = table;
  email_.to_addr = to_addr;
  email_.result = result;
  email_.currency = currency;
  email_.base_unit = base_unit;
  email_.initial_balance = initial_balance;
  email_.balance = balance;
  email_.goal = goal;
  email_.total_time = total_time;
  email_.strategy = strategy;
  email_.from_addr = from_addr;
  // Set after all the fields, so `email()` gives no half-filled first report if a copy throws.
  has_email_ = true;
}

}  // namespace rotamor_sim
