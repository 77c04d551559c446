#include "analysis/study/study.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

#include "host/live_graph.h"
#include "host/sim/table_bot.h"
#include "platform/platform.h"
#include "strategy/live/booking.h"
#include "strategy/live/live_run.h"
#include "strategy/money.h"

namespace rotamor_sim::study {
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
  double clock_ = 1.8e9;  // seconds since the epoch, in 2027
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

Cents cents_of(double amount) { return std::llround(amount * 100.0); }

Mean mean_of(const std::vector<double>& values) {
  Mean m;
  if (values.empty()) return m;
  double sum = 0;
  for (const double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  m.value = sum / n;
  double squares = 0;
  for (const double v : values) squares += (v - m.value) * (v - m.value);
  const double half = values.size() > 1 ? kZ95 * std::sqrt(squares / (n - 1) / n) : 0;
  m.interval = {m.value - half, m.value + half};
  return m;
}

}  // namespace

std::optional<Outcome> outcome_named(const std::string& text) {
  for (std::size_t i = 0; i < kOutcomes; ++i) {
    if (text == kOutcomeTexts[i]) return static_cast<Outcome>(i);
  }
  return std::nullopt;
}

void check_plan(const StudyPlan& plan) {
  if (plan.play.form) {
    throw std::invalid_argument(
        "a study takes the rule and the progression as options, not from the form file");
  }
  if (plan.runs == 0) throw std::invalid_argument("a study needs at least one run");
  if (plan.runs > kMaxRuns) {
    throw std::invalid_argument("a study plays at most " + std::to_string(kMaxRuns) +
                                " runs, not " + std::to_string(plan.runs));
  }
  to_cents(plan.play.balance, "starting balance");
  // A first stake of 0 never moves the balance, so such a run would play on without end.
  if (halvorn::round2(18 * plan.play.base_unit) == 0) {
    throw std::invalid_argument(
        "a base unit whose first stake (18 times it, to the cent) is 0 "
        "makes a run that never ends");
  }
  if (const auto why =
          halvorn::live::booking::unplaceable(plan.play.base_unit, plan.play.progression)) {
    throw std::invalid_argument("the base unit does not fit the table: " + *why);
  }
  if (plan.table_limit && !std::isfinite(*plan.table_limit)) {
    throw std::invalid_argument("the table limit must be a finite number");
  }
}

RunResult play_one(const StudyPlan& plan, std::uint64_t seed, std::vector<Cents>* path) {
  const cli::PlayOptions& play = plan.play;
  RunResult r;
  const Cents start = to_cents(play.balance, "starting balance");
  const Cents loss_line =
      cents_of(halvorn::round2(play.balance)) - cents_of(halvorn::round2(play.max_loss));
  r.lowest_balance = start;

  TableBot::Settings settings;
  settings.seed = seed;
  settings.starting_balance = start;
  if (plan.table_limit) settings.scenario.max_bets = std::vector<double>{*plan.table_limit};
  if (path) path->clear();
  settings.on_spin = [&r, loss_line, path](const SpinReport& spin) {
    const Cents stake = cents_of(spin.stake);
    const Cents after = cents_of(spin.table_after);
    if (path) path->push_back(after);
    r.staked += stake;
    r.largest_stake = std::max(r.largest_stake, stake);
    r.lowest_balance = std::min(r.lowest_balance, after);
    if (spin.numbers_bet != 18) r.every_round_bet_18 = false;
    if (after < loss_line - stake) r.past_loss_line = true;
  };
  TableBot bot(std::move(settings));
  if (plan.planted_payout) bot.table().plant_payout_fault(*plan.planted_payout);
  VirtualPlatform platform;
  const halvorn::live::GraphFactory make_window = [&bot](const std::string&, const std::string&,
                                                         const std::string&, double) {
    return std::make_unique<TrackingWindow>(bot);
  };

  try {
    halvorn::live::live_run(bot, make_window, platform, play.casino, play.table, play.currency,
                            play.base_unit, play.balance, play.goal, play.max_loss,
                            halvorn::Number(std::vector<std::string>{play.rule, play.progression}),
                            play.to_addr, play.version, play.live_stats);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  r.spins = bot.table().spins();
  r.table_final = bot.table().balance();
  r.lines_written = platform.lines();
  if (r.error.empty()) {
    if (!bot.record()) {
      r.error = "the run ended without handing over its record";
    } else {
      r.outcome = outcome_named(bot.record()->result);
      r.tracked_final = cents_of(bot.record()->balance);
      if (!r.outcome) r.error = "the run ended with the outcome \"" + bot.record()->result + "\"";
    }
  }
  return r;
}

std::vector<RunResult> run_study(const StudyPlan& plan, unsigned jobs,
                                 std::atomic<std::size_t>* completed, const PathHook& on_path) {
  check_plan(plan);
  std::vector<RunResult> results(plan.runs);
  std::atomic<std::size_t> next{0};
  // Each worker takes the next few whole runs by index and writes each result at its index;
  // nothing else is shared. Taking several at a time keeps the workers off the counter's cache
  // line, and off each other's results.
  constexpr std::size_t kRunsPerTake = 16;
  const auto work = [&](unsigned worker) {
    std::vector<Cents> path;
    for (std::size_t first = next.fetch_add(kRunsPerTake, std::memory_order_relaxed);
         first < plan.runs; first = next.fetch_add(kRunsPerTake, std::memory_order_relaxed)) {
      const std::size_t end = std::min(plan.runs, first + kRunsPerTake);
      for (std::size_t i = first; i < end; ++i) {
        results[i] = play_one(plan, plan.seed + i, on_path ? &path : nullptr);
        if (on_path) on_path(worker, i, results[i], path);
      }
      if (completed) completed->fetch_add(end - first, std::memory_order_relaxed);
    }
  };
  const std::size_t threads = std::min<std::size_t>(std::max(1u, jobs), plan.runs);
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, static_cast<unsigned>(t));
  work(0);
  for (std::thread& helper : helpers) helper.join();
  return results;
}

Interval wilson(std::size_t count, std::size_t trials) {
  const halvorn::odds::Interval i = halvorn::odds::wilson_interval(count, trials);
  return {i.low, i.high};
}

Summary summarize(const std::vector<RunResult>& results, double start) {
  Summary s;
  s.runs = results.size();
  const Cents start_cents = cents_of(start);
  std::vector<double> spins, staked, finals;
  Cents worst = 0;
  for (const RunResult& r : results) {
    if (r.past_loss_line) ++s.audit.past_loss_line;
    if (!r.outcome) {
      if (s.audit.errors++ == 0) s.audit.first_error = r.error;
      continue;
    }
    const auto o = static_cast<std::size_t>(*r.outcome);
    ++s.outcomes[o];
    if (r.every_round_bet_18) {
      ++s.runs_all_18;
      ++s.outcomes_all_18[o];
    }
    if (r.tracked_final != r.table_final) {
      ++(r.every_round_bet_18 ? s.audit.tracked_differs_all_18 : s.audit.tracked_differs_other);
    }
    spins.push_back(r.spins);
    staked.push_back(from_cents(r.staked));
    finals.push_back(from_cents(r.table_final));
    worst = std::max(worst, start_cents - r.lowest_balance);
  }
  for (std::size_t o = 0; o < kOutcomes; ++o) s.intervals[o] = wilson(s.outcomes[o], s.runs);
  s.runs_without_error = spins.size();
  s.spins = mean_of(spins);
  s.staked = mean_of(staked);
  s.final_balance = mean_of(finals);
  s.worst_drawdown = from_cents(worst);
  return s;
}

halvorn::odds::LiveGame live_game(const StudyPlan& plan) {
  halvorn::odds::LiveGame game;
  game.progression = plan.play.progression;
  game.base_unit = plan.play.base_unit;
  game.initial_balance = plan.play.balance;
  game.goal = plan.play.goal;
  game.max_loss = plan.play.max_loss;
  game.table_limit = plan.table_limit.value_or(Table::kDefaultLimit);
  return game;
}

double standard_errors_off(const Summary& summary, Outcome outcome, double probability) {
  const std::size_t n = summary.runs_all_18;
  if (n == 0) return 0;
  const double share =
      static_cast<double>(summary.outcomes_all_18[static_cast<std::size_t>(outcome)]) /
      static_cast<double>(n);
  const double error = std::sqrt(probability * (1 - probability) / static_cast<double>(n));
  if (error == 0) {
    return share == probability ? 0 : std::numeric_limits<double>::infinity();
  }
  return std::fabs(share - probability) / error;
}

}  // namespace rotamor_sim::study
