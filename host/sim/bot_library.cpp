// The stand-in host bot `Rotamor`: one simulated table (a TableBot) behind a lock, with a call
// trace, a data folder for finished runs and an outbox for their reports.
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "host/rotamor.h"
#include "host/sim/data_folder.h"
#include "host/sim/scenario.h"
#include "host/sim/sim_host.h"
#include "host/sim/table.h"
#include "host/sim/table_bot.h"
#include "host/sim/trace.h"

namespace rotamor_sim {
namespace {

using nlohmann::json;

// The one table of the process, with its trace and data folder.
struct Session {
  // The run's settings, defaulted until rotamor_sim_configure copies its argument in. It must stay
  // declared above `data`: members are initialized in declaration order, and `data` reads
  // config.data_dir.
  Config config;
  TableBot bot{TableBot::Settings{}};
  Trace trace;
  DataFolder data{config.data_dir};
  // What the end of a run left behind, for the summary: each stays without a value until
  // send_email or note_chart sets it, and a new configuration clears both.
  std::optional<std::filesystem::path> email_file;
  std::optional<std::filesystem::path> chart_file;
};

// The one mutex guarding the session. It is not recursive, so code that holds it must not call
// back into rotamor::bot() or the functions below that lock; that is why LockedBot works on the
// session's own table bot.
std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

// Made on first use and never moved afterwards, so the reference stays good for the process; a new
// configuration assigns to its members instead of replacing it. Callers take lock() first, as
// nothing here does.
Session& session() {
  static Session instance;
  return instance;
}

// The process-wide bot: every call takes the lock, is traced, and is carried out by the
// session's table bot; the end-of-run report also goes to the data folder.
class LockedBot final : public rotamor::Rotamor {
 public:
  bool is_light(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("is_light", {casino, table});
    return s.bot.is_light(casino, table);
  }
  void mute(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("mute", {casino, table});
    s.bot.mute(casino, table);
  }
  void speak_message() override {
    auto [s, guard] = call("speak_message", {});
    s.bot.speak_message();
  }
  std::vector<double> max_bets(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("max_bets", {casino, table});
    return s.bot.max_bets(casino, table);
  }
  bool can_I_bet(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("can_I_bet", {casino, table});
    return s.bot.can_I_bet(casino, table);
  }
  bool bet_time_closed(const std::string& casino, const std::string& table) override {
    auto [s, guard] = call("bet_time_closed", {casino, table});
    // The question and the spin it reveals are traced under one hold of the lock, so no other call
    // can come between them. A result of 17 adds a "spin" entry with [17] after the
    // "bet_time_closed" entry; an answer of false adds nothing.
    const bool spun = s.bot.bet_time_closed(casino, table);
    // The table's result, so that a trace holds the spins of the run (rotamor-sim check).
    if (spun) s.trace.write("spin", json::array({s.bot.table().last_spin()->result}));
    return spun;
  }
  int result_check(const std::string& casino, const std::string& table, int index) override {
    auto [s, guard] = call("result_check", {casino, table, index});
    return s.bot.result_check(casino, table, index);
  }
  rotamor::PlacementAnswer optimize_bet_placement(const std::string& casino,
                                                  const std::string& table,
                                                  const std::string& currency, int numbers,
                                                  double stake,
                                                  const std::string& version) override {
    auto [s, guard] =
        call("optimize_bet_placement", {casino, table, currency, numbers, stake, version});
    return s.bot.optimize_bet_placement(casino, table, currency, numbers, stake, version);
  }
  rotamor::ChipPlan find_best_combination(const std::string& casino, const std::string& table,
                                          const std::string& currency, double amount,
                                          const std::string& version) override {
    auto [s, guard] = call("find_best_combination", {casino, table, currency, amount, version});
    return s.bot.find_best_combination(casino, table, currency, amount, version);
  }
  void click_at_base_unit(const std::string& casino, const std::string& table,
                          const std::string& currency, double chip, double balance,
                          double initial_balance, const std::string& version) override {
    auto [s, guard] = call("click_at_base_unit",
                           {casino, table, currency, chip, balance, initial_balance, version});
    s.bot.click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version);
  }
  void click_on_number(const std::string& casino, const std::string& table, int number) override {
    auto [s, guard] = call("click_on_number", {casino, table, number});
    s.bot.click_on_number(casino, table, number);
  }
  void click_at_double(const std::string& casino, const std::string& table, double initial_balance,
                       const std::string& version) override {
    auto [s, guard] = call("click_at_double", {casino, table, initial_balance, version});
    s.bot.click_at_double(casino, table, initial_balance, version);
  }
  void click_at_repeat(const std::string& casino, const std::string& table, double initial_balance,
                       const std::string& version) override {
    auto [s, guard] = call("click_at_repeat", {casino, table, initial_balance, version});
    s.bot.click_at_repeat(casino, table, initial_balance, version);
  }
  std::vector<double> get_base_units(const std::string& casino, const std::string& table,
                                     const std::string& currency) override {
    auto [s, guard] = call("get_base_units", {casino, table, currency});
    return s.bot.get_base_units(casino, table, currency);
  }
  std::string format_time(long long seconds) override {
    auto [s, guard] = call("format_time", {seconds});
    return s.bot.format_time(seconds);
  }
  void save_balance(const std::vector<double>& series) override {
    // The series is traced as one argument, so values 100.5 and 90.5 give [[100.5, 90.5]]. It goes
    // to the data folder first: if that throws, the table bot is not told of it.
    auto [s, guard] = call("save_balance", {series});
    s.data.save_series(series);
    s.bot.save_balance(series);
  }
  void save_data(const rotamor::RunRecord& r) override {
    // The record is traced as a single argument, an array of its nine elements in the order
    // RunRecord declares them.
    auto [s, guard] =
        call("save_data", {json{r.date, r.casino, r.strategy, r.base_unit, r.initial_balance,
                                r.goal, r.balance, r.result, r.total_time}});
    s.data.save_record(r);
    s.bot.save_data(r);
  }
  void send_email(const std::string& casino, const std::string& table, const std::string& to_addr,
                  const std::string& result, const std::string& currency, double base_unit,
                  double initial_balance, double balance, double goal,
                  const std::string& total_time, const std::string& strategy,
                  const std::string& from_addr) override {
    // The sender is traced by name and the other eleven arguments by position, so from_addr is not
    // in the positional list.
    auto [s, guard] = call("send_email",
                           {casino, table, to_addr, result, currency, base_unit, initial_balance,
                            balance, goal, total_time, strategy},
                           {{"from_addr", from_addr}});
    // The result is kept for the summary. If sending throws, email_file keeps its earlier value
    // and the table bot does not see the call.
    s.email_file = s.data.send({casino, table, to_addr, result, currency, base_unit,
                                initial_balance, balance, goal, total_time, strategy, from_addr},
                               std::time(nullptr));
    s.bot.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
                     goal, total_time, strategy, from_addr);
  }

 private:
  // What a bot method holds while it runs. The structured binding in each method keeps this object
  // alive to the end of the body, so the lock is released only after the table bot has answered,
  // and also when it throws.
  struct Call {
    Session& s;
    std::unique_lock<std::mutex> guard;
  };
  // Takes the lock and traces the call before it is carried out.
  static Call call(const char* op, json::array_t args, json named = json::object()) {
    // The lock comes before the trace entry, which keeps the entries in the order the calls are
    // carried out. Since the entry is written first, an operation that then throws is still in the
    // trace; the entry holds the arguments, not the answer.
    std::unique_lock<std::mutex> guard(lock());
    Session& s = session();
    s.trace.write(op, json(std::move(args)), std::move(named));
    return {s, std::move(guard)};
  }
};

}  // namespace

// Adds an entry for an operation that does not go through LockedBot, under the same lock, so that
// it falls in order with the bot's calls.
void trace_call(const std::string& op, const json& args) {
  std::lock_guard<std::mutex> guard(lock());
  session().trace.write(op, args);
}

void note_tracked_balance(double balance) {
  std::lock_guard<std::mutex> guard(lock());
  session().bot.note_tracked_balance(balance);
}

ChartSettings chart_settings() {
  std::lock_guard<std::mutex> guard(lock());
  const Config& c = session().config;
  // Asked of the table directly, not through the bot, so drawing a chart leaves no "max_bets"
  // entry in the trace. Only the first limit is passed on: {50, 200} gives 50, and an empty list
  // gives no value.
  const std::vector<double> limits = session().bot.table().max_bets();
  return {c.data_dir / "live_stats.svg", c.goal, c.max_loss,
          limits.empty() ? std::nullopt : std::optional<double>(limits[0])};
}

void note_chart(const std::filesystem::path& file) {
  std::lock_guard<std::mutex> guard(lock());
  session().chart_file = file;
}

}  // namespace rotamor_sim

namespace rotamor {

// The bot has no state of its own, so a reference taken before rotamor_sim_configure stays usable
// and acts on the new session afterwards.
Rotamor& bot() {
  static rotamor_sim::LockedBot instance;
  return instance;
}

}  // namespace rotamor

void rotamor_sim_configure(const rotamor_sim::Config& config) {
  using namespace rotamor_sim;
  // Everything that can fail is read before the running session is replaced.
  Scenario scenario =
      config.scenario_file.empty() ? Scenario{} : load_scenario(config.scenario_file);
  // Without a value the choice of starting balance is left to TableBot.
  std::optional<Cents> starting;
  if (config.starting_balance) starting = to_cents(*config.starting_balance, "starting balance");
  Trace trace = config.trace_file.empty() ? Trace{} : Trace(config.trace_file);

  TableBot::Settings settings;
  settings.seed = config.seed;
  settings.scenario = std::move(scenario);
  // Settings given in the configuration win over the scenario's. The limit replaces the whole
  // list: a scenario with {50, 200} and a table limit of 20 plays with {20}.
  if (config.table_limit) settings.scenario.max_bets = std::vector<double>{*config.table_limit};
  if (config.bias) settings.scenario.bias = config.bias;
  settings.starting_balance = starting;
  settings.base_units = config.base_units;
  settings.on_spin = config.on_spin;

  // Taken only now, so the scenario is loaded without holding up a bot call. From here to the end
  // the members change under one hold, and no call sees the new table with the old trace.
  std::lock_guard<std::mutex> guard(lock());
  Session& s = session();
  s.config = config;
  s.bot = TableBot(std::move(settings));
  s.trace = std::move(trace);
  // The initializer in Session ran once, with the settings of that time, so a changed data_dir
  // needs a new DataFolder here.
  s.data = DataFolder(config.data_dir);
  // Otherwise a summary of the new session could name the mail or chart of the one before.
  s.email_file.reset();
  s.chart_file.reset();
}

rotamor::Rotamor& rotamor_sim_bot() { return rotamor::bot(); }

// A copy of the session's state taken under one hold of the lock, so its fields belong to the same
// moment. It reads the table directly and adds nothing to the trace.
rotamor_sim::Summary rotamor_sim_summary() {
  using namespace rotamor_sim;
  std::lock_guard<std::mutex> guard(lock());
  const Session& s = session();
  Summary summary;
  summary.spins = s.bot.table().spins();
  summary.table_balance = from_cents(s.bot.table().balance());
  summary.record = s.bot.record();
  summary.series_file = s.data.series_file();
  summary.records_file = s.data.records_file();
  summary.email_file = s.email_file;
  summary.chart_file = s.chart_file;
  return summary;
}
