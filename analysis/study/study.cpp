#include "analysis/study/study.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <variant>

#include "host/live_graph.h"
#include "host/sim/table_bot.h"
#include "platform/platform.h"
#include "strategy/live/booking.h"
#include "strategy/live/live_run.h"
#include "strategy/live/run_state.h"
#include "strategy/money.h"
#include "strategy/progression.h"

namespace halvorn::study {

// The runs play on the stand-in host's table, through its bot.
using rotamor_sim::Spin;
using rotamor_sim::SpinReport;
using rotamor_sim::TableBot;

namespace {

constexpr double kZ95 = 1.959963984540054;  // the two-sided 95 % normal quantile

// The strategy ended the process (a refused casino or table); a study ends only that run.
struct ProcessEnded : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Virtual time: `sleep` moves the clock on at once. Lines written to standard output are
// counted and dropped, so that thousands of runs on many threads print nothing.
class VirtualPlatform final : public halvorn::platform::Platform {
 public:
  // As a new platform: the clock back at its start, no box, no line.
  void restart() {
    clock_ = kStart;
    box_.clear();
    lines_ = 0;
  }

  double now() override { return clock_; }
  // Nothing of a study depends on the date; every run is dated the same day.
  halvorn::platform::Date local_date() override { return {2026, 1, 1}; }
  void sleep(double seconds) override { clock_ += seconds; }
  void error_box(std::string_view title, std::string_view text) override {
    box_ = std::string(title) + ": " + std::string(text);
  }
  [[noreturn]] void exit_process(int status) override {
    throw ProcessEnded("the strategy ended the process with status " + std::to_string(status) +
                       (box_.empty() ? std::string() : " after the box \"" + box_ + "\""));
  }
  // A study is sealed from the environment: the report's sender is the module's default.
  std::optional<std::string> env(const std::string&) override { return std::nullopt; }
  void write_line(std::string_view) override { ++lines_; }

  long long lines() const { return lines_; }

 private:
  static constexpr double kStart = 1.8e9;  // seconds since the epoch, in 2027
  double clock_ = kStart;
  std::string box_;
  long long lines_ = 0;
};

// The statistics window of a study run draws nothing; it only shows the table bot the balance
// the strategy reports, as the stand-in's window does.
class TrackingWindow final : public live_graph::LiveGraph {
 public:
  explicit TrackingWindow(TableBot& bot) : bot_(bot) {}
  void update_graph(const std::string&, const std::vector<double>&,
                    const std::vector<double>& balances, double) override {
    if (!balances.empty()) bot_.note_tracked_balance(balances.back());
  }
  void keep_alive() override {}
  void run() override {}

 private:
  TableBot& bot_;
};

// The hundredths of an amount already rounded to the cent.
Cents cents_of(double amount) { return halvorn::live::booking::cents_of_rounded(amount); }

const std::vector<std::string>* choices_of(const StudyPlan& plan) {
  const auto* texts = std::get_if<std::vector<std::string>>(&plan.run.number);
  return texts && texts->size() == 2 ? texts : nullptr;
}

const std::string kNoChoice;

}  // namespace

const std::string& rule_of(const StudyPlan& plan) {
  const auto* texts = choices_of(plan);
  return texts ? (*texts)[0] : kNoChoice;
}

const std::string& progression_of(const StudyPlan& plan) {
  const auto* texts = choices_of(plan);
  return texts ? (*texts)[1] : kNoChoice;
}

void check_plan(const StudyPlan& plan) {
  if (!choices_of(plan)) {
    throw std::invalid_argument(
        "a study takes the rule and the progression as options, not from the form file");
  }
  if (plan.runs == 0) throw std::invalid_argument("a study needs at least one run");
  const halvorn::live::RunParams& run = plan.run;
  to_cents(run.initial_balance, "starting balance");
  // A first stake of 0 never moves the balance, so such a run would play on without end.
  if (halvorn::round2(18 * run.base_unit) == 0) {
    throw std::invalid_argument(
        "a base unit whose first stake (18 times it, to the cent) is 0 "
        "makes a run that never ends");
  }
  if (const auto why = halvorn::live::booking::unplaceable(
          run.base_unit, halvorn::progression_named(progression_of(plan)))) {
    throw std::invalid_argument("the base unit does not fit the table: " + *why);
  }
  if (plan.table_limit && !std::isfinite(*plan.table_limit)) {
    throw std::invalid_argument("the table limit must be a finite number");
  }
}

// Plays the plan's runs one after another on one thread, on one table restarted for each run,
// so that the memory of the table, the bot and the platform is taken once per thread.
class Player {
 public:
  Player(const StudyPlan& plan, Cents payout)
      : plan_(plan),
        start_(to_cents(plan.run.initial_balance, "starting balance")),
        loss_line_(cents_of(halvorn::round2(plan.run.initial_balance)) -
                   cents_of(halvorn::round2(plan.run.max_loss))),
        bot_(settings(plan, payout)),
        make_window_([this](const std::string&, const std::string&, const std::string&, double) {
          return std::make_unique<TrackingWindow>(bot_);
        }) {}
  // The bot's spin callback and the window maker point back at this player.
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Plays the run of `seed` into `r`, which keeps its memory; `path`, when given, receives
  // the table's balance after each spin.
  void play(std::uint64_t seed, RunResult& r, std::vector<Cents>* path = nullptr) {
    if (path) path->clear();
    path_ = path;
    r.outcome.reset();
    r.error.clear();
    r.spins = 0;
    r.staked = 0;
    r.largest_stake = 0;
    r.tracked_final.reset();
    r.table_final = 0;
    r.lowest_balance = start_;
    r.every_round_bet_18 = true;
    r.past_loss_line = false;
    r.lines_written = 0;
    bot_.restart(seed, start_);
    platform_.restart();
    current_ = &r;
    try {
      halvorn::live::live_run(bot_, make_window_, platform_, plan_.run, ::read_data_from_file,
                              state_);
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    current_ = nullptr;
    path_ = nullptr;
    r.spins = bot_.table().spins();
    r.table_final = bot_.table().balance();
    r.lines_written = platform_.lines();
    if (!r.error.empty()) return;
    const auto& record = bot_.record();
    if (!record) {
      r.error = "the run ended without handing over its record";
      return;
    }
    r.outcome = halvorn::live::outcome_named(record->result);
    r.tracked_final = cents_of(record->balance);
    if (!r.outcome) r.error = "the run ended with the outcome \"" + record->result + "\"";
  }

 private:
  TableBot::Settings settings(const StudyPlan& plan, Cents payout) {
    TableBot::Settings s;
    s.starting_balance = start_;
    s.payout = payout;
    if (plan.table_limit) s.scenario.max_bets = std::vector<double>{*plan.table_limit};
    s.scenario.bias = plan.bias;
    s.on_spin = [this](const SpinReport& spin) { note(spin); };
    return s;
  }

  // The report's amounts are the table's cents in the currency: they are read as cents from
  // the table's own record of the spin.
  void note(const SpinReport&) {
    RunResult& r = *current_;
    const Spin& spin = *bot_.table().last_spin();
    const Cents stake = spin.stake;
    const Cents after = spin.balance_after;
    if (path_) path_->push_back(after);
    r.staked += stake;
    r.largest_stake = std::max(r.largest_stake, stake);
    r.lowest_balance = std::min(r.lowest_balance, after);
    if (spin.numbers_bet != 18) r.every_round_bet_18 = false;
    if (after < loss_line_) r.past_loss_line = true;
  }

  const StudyPlan& plan_;
  const Cents start_;
  const Cents loss_line_;
  RunResult* current_ = nullptr;
  std::vector<Cents>* path_ = nullptr;
  TableBot bot_;
  VirtualPlatform platform_;
  halvorn::live::RunState state_;  // made anew for each run, in the room of the last
  const halvorn::live::GraphFactory make_window_;
};

RunResult play_one(const StudyPlan& plan, std::uint64_t seed, std::vector<Cents>* path,
                   Cents payout) {
  Player player(plan, payout);
  RunResult r;
  player.play(seed, r, path);
  return r;
}

void Tally::add(std::size_t index, const RunResult& r) {
  ++runs_;
  if (r.past_loss_line) ++audit_.past_loss_line;
  if (!r.outcome) {
    if (audit_.errors++ == 0 || index < first_error_index_) {
      audit_.first_error = r.error;
      first_error_index_ = index;
    }
    return;
  }
  ++outcomes_[halvorn::live::index_of(*r.outcome)];
  if (r.tracked_final != r.table_final) {
    ++(r.every_round_bet_18 ? audit_.tracked_differs_all_18 : audit_.tracked_differs_other);
  }
  ++without_error_;
  spins_.add(r.spins);
  staked_.add(r.staked);
  finals_.add(r.table_final);
  lowest_ = std::min(lowest_.value_or(r.lowest_balance), r.lowest_balance);
  ++final_balances_[r.table_final];
}

void Tally::merge(const Tally& other) {
  if (other.audit_.errors != 0 &&
      (audit_.errors == 0 || other.first_error_index_ < first_error_index_)) {
    audit_.first_error = other.audit_.first_error;
    first_error_index_ = other.first_error_index_;
  }
  runs_ += other.runs_;
  for (std::size_t o = 0; o < kOutcomes; ++o) outcomes_[o] += other.outcomes_[o];
  without_error_ += other.without_error_;
  spins_.merge(other.spins_);
  staked_.merge(other.staked_);
  finals_.merge(other.finals_);
  if (other.lowest_) lowest_ = std::min(lowest_.value_or(*other.lowest_), *other.lowest_);
  for (const auto& [balance, count] : other.final_balances_) final_balances_[balance] += count;
  audit_.tracked_differs_all_18 += other.audit_.tracked_differs_all_18;
  audit_.tracked_differs_other += other.audit_.tracked_differs_other;
  audit_.past_loss_line += other.audit_.past_loss_line;
  audit_.errors += other.audit_.errors;
}

Mean Tally::mean_of(const Moments& m, std::size_t count, double unit) {
  Mean mean;
  if (count == 0) return mean;
  const auto n = static_cast<Wide>(count);
  mean.value = static_cast<double>(m.sum) / static_cast<double>(count) / unit;
  if (count < 2) {
    mean.interval = {mean.value, mean.value};
    return mean;
  }
  // n * sum of squares - sum^2 is n (n - 1) times the sample variance, exactly in integers.
  const Wide spread = n * m.squares - m.sum * m.sum;
  const double variance =
      static_cast<double>(spread) / (static_cast<double>(count) * static_cast<double>(count - 1));
  const double half = kZ95 * std::sqrt(variance / static_cast<double>(count)) / unit;
  mean.interval = {mean.value - half, mean.value + half};
  return mean;
}

Summary Tally::summary(Cents start) const {
  Summary s;
  s.runs = runs_;
  s.outcomes = outcomes_;
  for (std::size_t o = 0; o < kOutcomes; ++o) {
    s.intervals[o] = halvorn::odds::wilson_interval(outcomes_[o], runs_);
  }
  s.runs_without_error = without_error_;
  s.spins = mean_of(spins_, without_error_, 1);
  s.staked = mean_of(staked_, without_error_, 100);
  s.final_balance = mean_of(finals_, without_error_, 100);
  s.worst_drawdown = lowest_ ? std::max<Cents>(0, start - *lowest_) : 0;
  s.final_balances = final_balances_;
  s.audit = audit_;
  return s;
}

Summary run_study(const StudyPlan& plan, unsigned jobs, const StudyWatch& watch) {
  check_plan(plan);
  std::atomic<std::size_t> next{0};
  // A worker that fails (its memory ran out) stops the others; the first failure is thrown
  // once every thread has ended.
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  // Each worker takes the next whole runs by index and folds them into its own tally; nothing
  // else is shared. Taking many at a time keeps the workers off the counter's cache line, and
  // hands on_runs few large batches rather than many small ones: a writer of the results that
  // takes a lock per batch then holds it seldom. A worker's first take is small, so that a stop
  // or a failure early on ends the study soon, and each take doubles the last up to the most,
  // which leaves a dozen or more takes to every thread, so that the threads end together. A
  // stop is looked at before each take, so the runs taken, all of which are played, are always
  // the first ones.
  const std::size_t threads = std::min<std::size_t>(std::max(1u, jobs), plan.runs);
  constexpr std::size_t kFirstTake = 16;
  const std::size_t most_per_take =
      std::clamp<std::size_t>(plan.runs / (threads * 16), kFirstTake, 2048);
  const auto stopped = [&] {
    return failed.load(std::memory_order_relaxed) ||
           (watch.stop && watch.stop->load(std::memory_order_relaxed)) ||
           (watch.stop_too && watch.stop_too->load(std::memory_order_relaxed));
  };
  const auto work = [&](unsigned worker, Tally& tally) {
    try {
      Player player(plan, Table::kPayout);
      std::vector<Cents> path;       // reused from run to run
      std::vector<RunResult> batch;  // reused from take to take
      batch.reserve(most_per_take);
      for (std::size_t take = kFirstTake; !stopped(); take = std::min(2 * take, most_per_take)) {
        const std::size_t first = next.fetch_add(take, std::memory_order_relaxed);
        if (first >= plan.runs) break;
        const std::size_t end = first + std::min(take, plan.runs - first);
        batch.resize(end - first);
        for (std::size_t i = first; i < end; ++i) {
          RunResult& r = batch[i - first];
          player.play(run_seed(plan, i), r, watch.on_path ? &path : nullptr);
          tally.add(i, r);
          if (watch.on_path) watch.on_path(worker, i, r, path);
        }
        if (watch.on_runs) watch.on_runs(first, batch);
        if (watch.completed) watch.completed->fetch_add(end - first, std::memory_order_relaxed);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failure_mutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  // One tally per thread, each on cache lines of its own.
  struct alignas(64) Slot {
    Tally tally;
  };
  std::vector<Slot> slots(threads);
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    // When the system starts no more threads, the study plays on the threads it has: the
    // figures do not depend on their number.
    try {
      helpers.emplace_back(work, static_cast<unsigned>(t), std::ref(slots[t].tally));
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0u, slots[0].tally);
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  Tally all;
  for (const Slot& slot : slots) all.merge(slot.tally);
  Summary summary = all.summary(to_cents(plan.run.initial_balance, "starting balance"));
  summary.interrupted = summary.runs < plan.runs;
  return summary;
}

std::string runs_csv_line(std::size_t index, std::uint64_t seed, const RunResult& r) {
  std::string line = std::to_string(index);
  line += ',';
  line += std::to_string(seed);
  line += ',';
  line += r.outcome ? halvorn::live::outcome_text(*r.outcome) : "error";
  line += ',';
  line += std::to_string(r.spins);
  for (const Cents amount : {r.staked, r.table_final, r.largest_stake, r.lowest_balance}) {
    line += ',';
    line += amount_text(amount);
  }
  line += '\n';
  return line;
}

halvorn::odds::LiveGame live_game(const StudyPlan& plan) {
  halvorn::odds::LiveGame game;
  const auto progression = halvorn::progression_named(progression_of(plan));
  if (!progression) {
    throw std::invalid_argument("unknown progression \"" + progression_of(plan) + "\"");
  }
  game.progression = *progression;
  game.rule = halvorn::rule_named(rule_of(plan));
  game.base_unit = plan.run.base_unit;
  game.initial_balance = plan.run.initial_balance;
  game.goal = plan.run.goal;
  game.max_loss = plan.run.max_loss;
  game.table_limit = plan.table_limit.value_or(Table::kDefaultLimit);
  return game;
}

}  // namespace halvorn::study
