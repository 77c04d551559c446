// The stand-in host bot `Rotamor`: a simulated European table behind the bot interface, with
// a call trace, a data folder for finished runs and an outbox for their reports.
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "host/rotamor.h"
#include "host/sim/data_folder.h"
#include "host/sim/scenario.h"
#include "host/sim/sim_host.h"
#include "host/sim/table.h"
#include "host/sim/trace.h"

namespace rotamor_sim {
namespace {

using nlohmann::json;

struct Session {
  Config config;
  Table table{config.seed, Scenario{}, std::nullopt};
  Trace trace;
  DataFolder data{config.data_dir};
  std::optional<double> tracked;  // reported since the last spin
  std::optional<rotamor::RunRecord> record;
  std::optional<std::filesystem::path> email_file;
  std::optional<std::filesystem::path> chart_file;
};

// The mutex is created at first use, so a call made while other static objects are still being
// initialised finds it ready. It is not recursive: a thread that holds it must not enter another
// function here that takes it, or it would wait for itself.
std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

// The reference stays valid until the program ends, but what it refers to may be read or changed
// only while lock() is held.
Session& session() {
  static Session instance;
  return instance;
}

// Each method starts with call(), which locks the session and traces the arguments, and then does
// its work. The binding named guard holds the lock until the method returns, so it has to stay
// even where nothing reads it. The bot has no fields of its own, so references to it outlive a new
// configuration.
class SimBot final : public rotamor::Rotamor {
 public:
  bool is_light(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("is_light", {casino, table});
    return s.table.is_light();
  }
  void mute(const std::string& casino, const std::string& table) override {
    [[maybe_unused]] auto [s, guard] = call("mute", {casino, table});
    std::fprintf(stderr, "Rotamor: sound of %s at %s muted\n", table.c_str(), casino.c_str());
  }
  void speak_message() override {
    [[maybe_unused]] auto [s, guard] = call("speak_message", {});
    std::fputs("Rotamor: (spoken) The table is not ready yet; please wait.\n", stderr);
  }
  std::vector<double> max_bets(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("max_bets", {casino, table});
    return s.table.max_bets();
  }
  bool can_I_bet(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("can_I_bet", {casino, table});
    return s.table.can_I_bet();
  }
  bool bet_time_closed(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("bet_time_closed", {casino, table});
    // The dereference of last_spin() below relies on a spin having been settled, so a false answer
    // has to leave first.
    if (!s.table.close_betting_and_spin()) return false;
    const Spin& spin = *s.table.last_spin();
    // The callback runs before tracked is cleared, so the report carries the balance noted ahead
    // of this spin. If the strategy reports once and two spins follow, the first report holds that
    // balance and the second holds none.
    if (s.config.on_spin) {
      s.config.on_spin({spin.number, spin.result, from_cents(spin.stake), s.tracked,
                        from_cents(spin.balance_before), from_cents(spin.balance_after)});
    }
    s.tracked.reset();
    return true;
  }
  int result_check(const std::string& casino, const std::string& table, int index) override {
    auto [s, guard] = call("result_check", {casino, table, index});
    return s.table.result(index);
  }
  rotamor::PlacementAnswer optimize_bet_placement(const std::string& casino,
                                                  const std::string& table,
                                                  const std::string& currency, int numbers,
                                                  double stake,
                                                  const std::string& version) override {
    auto [s, guard] =
        call("optimize_bet_placement", {casino, table, currency, numbers, stake, version});
    return s.table.optimize_bet_placement();
  }
  rotamor::ChipPlan find_best_combination(const std::string& casino, const std::string& table,
                                          const std::string& currency, double amount,
                                          const std::string& version) override {
    auto [s, guard] = call("find_best_combination", {casino, table, currency, amount, version});
    // The split depends on the amount alone; the other arguments reach only the trace.
    return split_into_chips(amount);
  }
  void click_at_base_unit(const std::string& casino, const std::string& table,
                          const std::string& currency, double chip, double balance,
                          double initial_balance, const std::string& version) override {
    auto [s, guard] = call("click_at_base_unit",
                           {casino, table, currency, chip, balance, initial_balance, version});
    // The account is opened before the chip is selected, because a run configured without a
    // starting balance takes it from the first such call. The argument balance is the strategy's
    // own figure and is kept apart from the table's, for the next spin report.
    s.table.open_account(initial_balance);
    s.tracked = balance;
    s.table.select_chip(chip);
  }
  void click_on_number(const std::string& casino, const std::string& table, int number) override {
    auto [s, guard] = call("click_on_number", {casino, table, number});
    s.table.put_chip(number);
  }
  void click_at_double(const std::string& casino, const std::string& table, double initial_balance,
                       const std::string& version) override {
    auto [s, guard] = call("click_at_double", {casino, table, initial_balance, version});
    s.table.open_account(initial_balance);
    s.table.double_bets();
  }
  void click_at_repeat(const std::string& casino, const std::string& table, double initial_balance,
                       const std::string& version) override {
    auto [s, guard] = call("click_at_repeat", {casino, table, initial_balance, version});
    s.table.open_account(initial_balance);
    s.table.repeat_bets();
  }
  std::vector<double> get_base_units(const std::string& casino, const std::string& table,
                                     const std::string& currency) override {
    auto [s, guard] = call("get_base_units", {casino, table, currency});
    return s.config.base_units.empty() ? s.table.base_units() : s.config.base_units;
  }
  std::string format_time(long long seconds) override {
    auto [s, guard] = call("format_time", {seconds});
    return format_duration(seconds);
  }
  void save_balance(const std::vector<double>& series) override {
    auto [s, guard] = call("save_balance", {series});
    s.data.save_series(series);
  }
  void save_data(const rotamor::RunRecord& r) override {
    // The inner json{...} gathers the nine fields into one array, so the trace shows the record as
    // a single positional argument, not as nine.
    auto [s, guard] =
        call("save_data", {json{r.date, r.casino, r.strategy, r.base_unit, r.initial_balance,
                                r.goal, r.balance, r.result, r.total_time}});
    s.data.save_record(r);
    s.record = r;
  }
  void send_email(const std::string& casino, const std::string& table, const std::string& to_addr,
                  const std::string& result, const std::string& currency, double base_unit,
                  double initial_balance, double balance, double goal,
                  const std::string& total_time, const std::string& strategy,
                  const std::string& from_addr) override {
    // The sender's address is traced as a named argument, apart from the eleven positional ones,
    // while the message itself is built from all twelve values.
    auto [s, guard] = call("send_email",
                           {casino, table, to_addr, result, currency, base_unit, initial_balance,
                            balance, goal, total_time, strategy},
                           {{"from_addr", from_addr}});
    s.email_file = s.data.send({casino, table, to_addr, result, currency, base_unit,
                                initial_balance, balance, goal, total_time, strategy, from_addr},
                               std::time(nullptr));
  }

 private:
  // Carries the session together with the lock that protects it, so a method cannot get the one
  // from call() without the other.
  struct Call {
    Session& s;
    std::unique_lock<std::mutex> guard;
  };
  // Takes the lock and traces the call before it is carried out.
  static Call call(const char* op, json::array_t args, json named = json::object()) {
    std::unique_lock<std::mutex> guard(lock());
    Session& s = session();
    // Since the trace is written first, a call that then throws has already been recorded.
    s.trace.write(op, json(std::move(args)), std::move(named));
    return {s, std::move(guard)};
  }
};

}  // namespace

// The window's calls take the same lock as the bot's, so lines of the two never interleave and
// stand in the order in which the calls got the lock.
void trace_call(const std::string& op, const json& args) {
  std::lock_guard<std::mutex> guard(lock());
  session().trace.write(op, args);
}

// Overwrites what click_at_base_unit or an earlier call noted: the last balance before a spin is
// the one reported.
void note_tracked_balance(double balance) {
  std::lock_guard<std::mutex> guard(lock());
  session().tracked = balance;
}

// Returns copies, so the caller can draw the chart without holding the lock while another thread
// configures a new run.
ChartSettings chart_settings() {
  std::lock_guard<std::mutex> guard(lock());
  const Config& c = session().config;
  return {c.data_dir / "live_stats.svg", c.goal, c.max_loss};
}

void note_chart(const std::filesystem::path& file) {
  std::lock_guard<std::mutex> guard(lock());
  session().chart_file = file;
}

}  // namespace rotamor_sim

namespace rotamor {

Rotamor& bot() {
  static rotamor_sim::SimBot instance;
  return instance;
}

}  // namespace rotamor

// Works in two stages: the scenario, the starting balance and the trace are prepared in locals
// without the lock, then moved into the session under it. Clearing the four optional fields at the
// end keeps a summary from showing the previous run's record, message or chart.
void rotamor_sim_configure(const rotamor_sim::Config& config) {
  using namespace rotamor_sim;
  // Everything that can fail is read before the running session is replaced.
  Scenario scenario =
      config.scenario_file.empty() ? Scenario{} : load_scenario(config.scenario_file);
  std::optional<Cents> starting;
  // Without a configured balance, starting stays empty, which is different from a balance of zero.
  if (config.starting_balance) starting = to_cents(*config.starting_balance, "starting balance");
  Trace trace = config.trace_file.empty() ? Trace{} : Trace(config.trace_file);

  std::lock_guard<std::mutex> guard(lock());
  Session& s = session();
  s.config = config;
  s.table = Table(config.seed, std::move(scenario), starting);
  s.trace = std::move(trace);
  s.data = DataFolder(config.data_dir);
  s.tracked.reset();
  s.record.reset();
  s.email_file.reset();
  s.chart_file.reset();
}

// Copies everything under one lock, so the values belong to the same moment and stay as they are
// when later calls change the session.
rotamor_sim::Summary rotamor_sim_summary() {
  using namespace rotamor_sim;
  std::lock_guard<std::mutex> guard(lock());
  const Session& s = session();
  Summary summary;
  summary.spins = s.table.spins();
  summary.table_balance = from_cents(s.table.balance());
  summary.record = s.record;
  summary.series_file = s.data.series_file();
  summary.records_file = s.data.records_file();
  summary.email_file = s.email_file;
  summary.chart_file = s.chart_file;
  return summary;
}
