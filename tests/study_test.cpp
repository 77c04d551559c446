// Studies: many real live runs, each on its own simulated table with virtual time, and the
// audit and summary folded from them.
#include "analysis/study/study.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"

namespace {

using namespace halvorn::study;
using halvorn::live::index_of;
using rotamor_sim::Cents;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

#if defined(HALVORN_SANITIZE)
constexpr std::size_t kSoakRuns = 500;
#else
constexpr std::size_t kSoakRuns = 10'000;
#endif
constexpr unsigned kJobs = 4;

StudyPlan plan_of(const std::string& rule, const std::string& progression, double base_unit,
                  double balance, double goal, double max_loss, std::size_t runs) {
  StudyPlan plan;
  plan.run.casino = "Demo Casino";
  plan.run.table = "European Roulette";
  plan.run.currency = "EUR";
  plan.run.base_unit = base_unit;
  plan.run.initial_balance = balance;
  plan.run.goal = goal;
  plan.run.max_loss = max_loss;
  plan.run.number = std::vector<std::string>{rule, progression};
  plan.run.to_addr = "player@example.com";
  plan.run.version = "1.0";
  plan.run.liveStats = true;
  plan.runs = runs;
  return plan;
}

// A study's summary beside what the soak compares with the exact odds: the outcomes of the
// runs in which every round bet 18 numbers, the runs the exact odds describe.
struct Observed {
  Summary summary;
  std::size_t runs_all_18 = 0;
  std::array<std::size_t, kOutcomes> outcomes_all_18{};

  void count(const RunResult& r) {
    if (!r.outcome || !r.every_round_bet_18) return;
    ++runs_all_18;
    ++outcomes_all_18[index_of(*r.outcome)];
  }
};

// The whole study on `jobs` threads, its runs seen as they finish.
Observed observe(const StudyPlan& plan, unsigned jobs) {
  Observed o;
  std::mutex mutex;
  StudyWatch watch;
  watch.on_runs = [&](std::size_t, const std::vector<RunResult>& results) {
    std::lock_guard<std::mutex> guard(mutex);
    for (const RunResult& r : results) o.count(r);
  };
  o.summary = run_study(plan, jobs, watch);
  return o;
}

// The plan's runs one after another on tables that pay `payout` times the chip.
Observed observe_on_tables_paying(const StudyPlan& plan, Cents payout) {
  Observed o;
  Tally tally;
  for (std::size_t i = 0; i < plan.runs; ++i) {
    const RunResult r = play_one(plan, run_seed(plan, i), nullptr, payout);
    tally.add(i, r);
    o.count(r);
  }
  o.summary = tally.summary(rotamor_sim::to_cents(plan.run.initial_balance, "balance"));
  return o;
}

// Every run's result, in index order, as a study on `jobs` threads hands them over.
std::vector<RunResult> results_of(const StudyPlan& plan, unsigned jobs,
                                  Summary* summary = nullptr) {
  std::vector<RunResult> results(plan.runs);
  StudyWatch watch;
  watch.on_runs = [&](std::size_t first, const std::vector<RunResult>& batch) {
    std::copy(batch.begin(), batch.end(), results.begin() + static_cast<std::ptrdiff_t>(first));
  };
  const Summary s = run_study(plan, jobs, watch);
  if (summary) *summary = s;
  return results;
}

// How many standard errors the share of `outcome` among the runs that bet 18 numbers every
// round lies from `probability` (the standard error of `probability` itself). A share that
// differs from a probability of exactly 0 or 1 is infinitely far; no runs: 0.
double standard_errors_off(const Observed& o, Outcome outcome, double probability) {
  const std::size_t n = o.runs_all_18;
  if (n == 0) return 0;
  const double share =
      static_cast<double>(o.outcomes_all_18[index_of(outcome)]) / static_cast<double>(n);
  const double error = std::sqrt(probability * (1 - probability) / static_cast<double>(n));
  if (error == 0) {
    return share == probability ? 0 : std::numeric_limits<double>::infinity();
  }
  return std::fabs(share - probability) / error;
}

std::string outcome_counts(const Summary& s) {
  std::string text;
  for (std::size_t o = 0; o < kOutcomes; ++o) {
    text += std::string(kOutcomeTexts[o]) + " " + std::to_string(s.outcomes[o]) + "; ";
  }
  return text;
}

constexpr double kAgreement = 4.5;  // standard errors

// Outside kAgreement standard errors of the mean from `expected`; a mean without spread must
// equal it.
bool mean_disagrees(const Mean& mean, double expected) {
  const double error = (mean.interval.high - mean.value) / 1.959963984540054;
  if (error == 0) return std::fabs(mean.value - expected) > 1e-9 * std::max(1.0, expected);
  return std::fabs(mean.value - expected) > kAgreement * error;
}

// The soak's checks: what must be 0 is 0, the exact odds' comparison covers nearly all runs,
// and, given the exact odds, the outcome shares of the runs that bet 18 numbers every round
// and the means agree with them. Each problem is one line.
std::vector<std::string> soak_problems(const Observed& observed,
                                       const std::optional<halvorn::odds::Odds>& exact = {}) {
  const Summary& s = observed.summary;
  std::vector<std::string> problems;
  if (exact) {
    for (const Outcome outcome : halvorn::live::kAllOutcomes) {
      const std::size_t o = index_of(outcome);
      const double off = standard_errors_off(observed, outcome, exact->p[o]);
      if (off > kAgreement) {
        problems.push_back(
            std::string(kOutcomeTexts[o]) + ": " + std::to_string(observed.outcomes_all_18[o]) +
            " of " + std::to_string(observed.runs_all_18) + " runs, exact " +
            std::to_string(exact->p[o]) + ", " + std::to_string(off) + " standard errors off");
      }
    }
    const struct {
      const char* what;
      const Mean& mean;
      double expected;
    } means[] = {{"mean spins", s.spins, exact->expected_spins},
                 {"mean staked", s.staked, exact->expected_staked},
                 {"mean final balance", s.final_balance, exact->expected_final_balance}};
    for (const auto& m : means) {
      if (mean_disagrees(m.mean, m.expected)) {
        problems.push_back(std::string(m.what) + " " + std::to_string(m.mean.value) + ", exact " +
                           std::to_string(m.expected));
      }
    }
  }
  if (s.audit.tracked_differs_all_18 != 0) {
    problems.push_back("tracked differs from the table in " +
                       std::to_string(s.audit.tracked_differs_all_18) +
                       " runs that bet 18 numbers every round");
  }
  if (s.audit.tracked_differs_other != 0) {
    problems.push_back("tracked differs from the table in " +
                       std::to_string(s.audit.tracked_differs_other) +
                       " runs that bet more or fewer numbers in some round");
  }
  if (s.audit.past_loss_line != 0) {
    problems.push_back(std::to_string(s.audit.past_loss_line) + " runs past the loss line");
  }
  if (s.audit.errors != 0) {
    problems.push_back(std::to_string(s.audit.errors) + " errors, first: " + s.audit.first_error);
  }
  std::size_t total = 0;
  for (const std::size_t count : s.outcomes) total += count;
  if (total + s.audit.errors != s.runs) problems.push_back("outcomes do not add up to the runs");
  if (observed.runs_all_18 * 100 < s.runs * 99) {
    problems.push_back("only " + std::to_string(observed.runs_all_18) + " of " +
                       std::to_string(s.runs) + " runs bet 18 numbers every round");
  }
  return problems;
}

TEST(StudySoak, EveryConfigurationPassesTheAudit) {
  struct Case {
    const char* name;
    StudyPlan plan;
    std::optional<Outcome> must_occur;  // what the configuration is there to reach
  };
  std::vector<Case> cases;
  for (const char* progression : {"Martingale", "Martingale Plus", "Fibonacci"}) {
    for (const char* rule : {"Go against", "FTW"}) {
      cases.push_back(
          {progression, plan_of(rule, progression, 0.1, 100, 5, 50, kSoakRuns), Outcome::kWon});
    }
  }
  // 3.6 / 6 is within the limit 1, 7.2 / 6 is not: two losses in a row end the run.
  Case limit{"table limit", plan_of("Go against", "Martingale", 0.1, 100, 20, 90, kSoakRuns),
             Outcome::kTableLimit};
  limit.plan.table_limit = 1;
  cases.push_back(limit);
  // One loss of 9 leaves 91, below the loss line 88 plus the next stake.
  cases.push_back({"small loss limit",
                   plan_of("Go against", "Fibonacci", 0.5, 100, 10, 12, kSoakRuns),
                   Outcome::kLost});
  // The loss line lies above the start less the first stake: no round is played.
  cases.push_back({"loss limit below one stake",
                   plan_of("FTW", "Martingale Plus", 0.1, 100, 5, 1, kSoakRuns), Outcome::kTied});

  for (std::size_t i = 0; i < cases.size(); ++i) {
    Case& c = cases[i];
    c.plan.seed = 1000 * (i + 1);
    const Observed o = observe(c.plan, kJobs);
    const auto exact = halvorn::odds::exact(live_game(c.plan));
    EXPECT_THAT(soak_problems(o, exact), IsEmpty()) << c.name << " " << rule_of(c.plan);
    if (c.must_occur) {
      EXPECT_GT(o.summary.outcomes[index_of(*c.must_occur)], 0u)
          << c.name << ": " << outcome_counts(o.summary);
    }
  }
}

TEST(StudySoak, EveryBaseUnitBooksWhatLiesOnTheTable) {
  // Base units that are not whole cents round the stake per number and the Martingale Plus
  // top-up; the books follow the table's chips all the same, also where the table limit bites.
  std::uint64_t seed = 70'000;
  for (const char* progression : {"Martingale", "Martingale Plus", "Fibonacci"}) {
    for (const char* rule : {"Go against", "FTW"}) {
      for (const double base_unit : {0.125, 0.015, 0.0075, 0.055}) {
        for (const std::optional<double> limit : {std::optional<double>{}, std::optional(0.2)}) {
          StudyPlan plan = plan_of(rule, progression, base_unit, 100, 5, 50, kSoakRuns / 5);
          plan.table_limit = limit;
          plan.seed = seed += 10'000;
          const Summary s = run_study(plan, kJobs);
          const std::string what = std::string(rule) + ", " + progression + " at " +
                                   std::to_string(base_unit) + (limit ? ", table limit 0.2" : "");
          EXPECT_EQ(s.audit.tracked_differs_all_18, 0u) << what;
          EXPECT_EQ(s.audit.tracked_differs_other, 0u) << what;
          EXPECT_EQ(s.audit.past_loss_line, 0u) << what;
          EXPECT_EQ(s.audit.errors, 0u) << what << ": " << s.audit.first_error;
          if (limit) {
            EXPECT_GT(s.outcomes[index_of(Outcome::kTableLimit)], 0u) << what;
          }
        }
      }
    }
  }
}

TEST(StudySoak, ALossLineAboveTheFirstStakePlaysNoRound) {
  // With no spin played, every run ends Tied at the start: no stake, no drawdown.
  const Summary s = run_study(plan_of("FTW", "Martingale Plus", 0.1, 100, 5, 1, 200), kJobs);
  EXPECT_EQ(s.outcomes[index_of(Outcome::kTied)], 200u);
  EXPECT_EQ(s.spins.value, 0);
  EXPECT_EQ(s.staked.value, 0);
  EXPECT_EQ(s.worst_drawdown, 0);
  EXPECT_EQ(s.final_balance.value, 100);
}

TEST(StudySoak, TablesThatPayWrongFailTheChecks) {
  struct Case {
    Cents payout;
    const char* problem;
  };
  const Case cases[] = {
      {35, "tracked differs from the table"},  // one chip short on every win
      {37, "tracked differs from the table"},  // one chip too many
  };
  const StudyPlan plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 2000);
  const auto exact = halvorn::odds::exact(live_game(plan));
  for (const Case& c : cases) {
    EXPECT_THAT(soak_problems(observe_on_tables_paying(plan, c.payout), exact),
                Contains(HasSubstr(c.problem)))
        << "pays " << c.payout;
  }
  // On tables that pay 36 the same runs pass, so the checks react to the payout alone; and
  // they are the study's own runs.
  const Observed fair = observe_on_tables_paying(plan, rotamor_sim::Table::kPayout);
  EXPECT_THAT(soak_problems(fair, exact), IsEmpty());
  EXPECT_EQ(fair.summary, run_study(plan, kJobs));
}

TEST(StudySoak, OddsOfOtherParametersDisagree) {
  // The runs play for a goal of 5; the odds given are those of a goal of 10.
  const StudyPlan plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 4000);
  StudyPlan other = plan;
  other.run.goal = 10;
  const Observed o = observe(plan, kJobs);
  const auto problems = soak_problems(o, halvorn::odds::exact(live_game(other)));
  EXPECT_THAT(problems, Contains(HasSubstr("Won: ")));
  EXPECT_THAT(problems, Contains(HasSubstr("mean spins")));
  EXPECT_THAT(soak_problems(o, halvorn::odds::exact(live_game(plan))), IsEmpty());
}

TEST(Study, ExactOddsAreThoseOfTheGameTheCommandLineReads) {
  // A study is held to the odds of the game its runs play: the same choices typed on the
  // command line give the same odds. The two rules differ only in the rounds before a third
  // group, by some 1e-7 here, which a soak of a few thousand runs cannot see.
  for (const char* rule : {"FTW", "Go against"}) {
    for (const char* progression : {"Martingale", "Martingale Plus", "Fibonacci"}) {
      halvorn::inputs::GameInputs in;
      ASSERT_FALSE(read_field(halvorn::inputs::Field::kRule, rule, in));
      ASSERT_FALSE(read_field(halvorn::inputs::Field::kProgression, progression, in));
      const auto typed = halvorn::odds::exact(halvorn::inputs::live_game(in));
      const auto studied = halvorn::odds::exact(live_game(
          plan_of(rule, progression, in.base_unit, in.balance, in.goal, in.max_loss, 10)));
      EXPECT_NEAR(studied.of(Outcome::kWon), typed.of(Outcome::kWon), 1e-12)
          << rule << ", " << progression;
      EXPECT_NEAR(studied.expected_spins, typed.expected_spins, 1e-12)
          << rule << ", " << progression;
    }
  }
}

TEST(Study, SameSeedGivesTheSameRunsAndSummaryForAnyNumberOfThreads) {
  StudyPlan plan = plan_of("FTW", "Fibonacci", 0.2, 50, 10, 30, 3000);
  plan.seed = 77;
  Summary one_summary;
  const std::vector<RunResult> one = results_of(plan, 1, &one_summary);
  for (const unsigned jobs : {3u, 16u}) {
    Summary summary;
    EXPECT_EQ(results_of(plan, jobs, &summary), one) << jobs;
    EXPECT_EQ(summary, one_summary) << jobs;
  }
  EXPECT_EQ(one_summary.runs, 3000u);
  EXPECT_FALSE(one_summary.interrupted);
  plan.seed = 78;  // run i of this study is run i + 1 of the first
  const std::vector<RunResult> shifted = results_of(plan, 5);
  EXPECT_NE(shifted, one);
  EXPECT_TRUE(std::equal(one.begin() + 1, one.end(), shifted.begin()));
  // Each run is the one play_one plays on its seed.
  for (const std::size_t i : {0u, 1u, 2999u}) {
    EXPECT_EQ(play_one(plan, run_seed(plan, i)), shifted[i]) << i;
  }
}

TEST(Study, ItsRunsAreThoseOfTheirSeeds) {
  StudyPlan plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 3);
  plan.seed = std::numeric_limits<std::uint64_t>::max();  // the seeds wrap past 2^64 - 1
  EXPECT_EQ(run_seed(plan, 0), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(run_seed(plan, 1), 0u);
  EXPECT_EQ(run_seed(plan, 2), 1u);
  const std::vector<RunResult> results = results_of(plan, 2);
  StudyPlan from_zero = plan;
  from_zero.seed = 0;
  from_zero.runs = 2;
  const std::vector<RunResult> later = results_of(from_zero, 1);
  EXPECT_EQ(results[1], later[0]);
  EXPECT_EQ(results[2], later[1]);
}

TEST(Study, RunLinesAreCountedNotPrinted) {
  ::testing::internal::CaptureStdout();
  const auto martingale = results_of(plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 300), 3);
  const auto fibonacci = results_of(plan_of("Go against", "Fibonacci", 0.1, 100, 5, 50, 300), 3);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  long long repeated = 0;
  for (const RunResult& r : martingale) {
    // A repeat-and-double round writes its line; every spin but the first of a streak is one.
    EXPECT_LT(r.lines_written, r.spins);
    repeated += r.lines_written;
  }
  EXPECT_GT(repeated, 0);
  for (const RunResult& r : fibonacci) EXPECT_EQ(r.lines_written, 0);
}

TEST(Study, ARefusedCasinoEndsOnlyItsRun) {
  StudyPlan plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 3);
  plan.run.casino = "Stake_us";
  Observed o;
  const auto results = results_of(plan, 2, &o.summary);
  for (const RunResult& r : results) {
    EXPECT_FALSE(r.outcome);
    EXPECT_THAT(r.error, HasSubstr("ended the process with status 0"));
    EXPECT_THAT(r.error, HasSubstr("doesn't work on Live88 tables yet"));
    EXPECT_EQ(r.spins, 0);
  }
  EXPECT_EQ(o.summary.audit.errors, 3u);
  EXPECT_EQ(o.summary.runs_without_error, 0u);
  EXPECT_THAT(soak_problems(o), Contains(HasSubstr("3 errors")));
}

TEST(Study, PlansTheTableCannotTakeAreRefusedBeforeAnyRun) {
  StudyPlan cents = plan_of("Go against", "Martingale", 0.1, 100.005, 5, 50, 10);
  EXPECT_THROW(run_study(cents, 1), std::invalid_argument);
  StudyPlan form = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 10);
  form.run.number = 1;  // the choices from the saved form
  EXPECT_THROW(run_study(form, 1), std::invalid_argument);
  StudyPlan none = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 0);
  EXPECT_THROW(run_study(none, 1), std::invalid_argument);
  for (const double base_unit : {0.0, 0.0002}) {
    StudyPlan zero_stake = plan_of("Go against", "Martingale", base_unit, 100, 5, 50, 1);
    EXPECT_THROW(run_study(zero_stake, 1), std::invalid_argument) << base_unit;
  }
  // Stakes that no chip can put on the table: 0.00 per number, or a top-up of 0.00.
  const std::pair<const char*, double> unplaceable[] = {
      {"Martingale", 0.0003}, {"Fibonacci", 0.004}, {"Martingale Plus", 0.0049}};
  for (const auto& [progression, base_unit] : unplaceable) {
    StudyPlan tiny = plan_of("Go against", progression, base_unit, 100, 5, 50, 1);
    EXPECT_THROW(run_study(tiny, 1), std::invalid_argument) << progression << " " << base_unit;
  }
}

// A study holds no result past its fold, so no count of runs is too large to start; a stop
// ends it after the first runs, and those are what the summary covers.
TEST(Study, AStopEndsTheStudyWithTheFirstRunsSummarized) {
  StudyPlan plan =
      plan_of("Go against", "Martingale", 0.1, 100, 5, 50, std::numeric_limits<std::size_t>::max());
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> completed{0};
  std::atomic<std::size_t> handed_over{0};
  StudyWatch watch;
  watch.stop = &stop;
  watch.completed = &completed;
  watch.on_runs = [&](std::size_t, const std::vector<RunResult>& results) {
    if (handed_over.fetch_add(results.size()) + results.size() >= 500) stop = true;
  };
  const Summary s = run_study(plan, kJobs, watch);
  EXPECT_TRUE(s.interrupted);
  EXPECT_GE(s.runs, 500u);
  EXPECT_LT(s.runs, 10'000u);
  EXPECT_EQ(completed.load(), s.runs);
  EXPECT_EQ(handed_over.load(), s.runs);
  // The same summary as a whole study of that many runs.
  plan.runs = s.runs;
  const Summary whole = run_study(plan, 1);
  EXPECT_FALSE(whole.interrupted);
  Summary stopped = s;
  stopped.interrupted = false;
  EXPECT_EQ(stopped, whole);

  // Stopped before it starts: no run, nothing to average.
  stop = true;
  const Summary nothing = run_study(plan, kJobs, watch);
  EXPECT_TRUE(nothing.interrupted);
  EXPECT_EQ(nothing.runs, 0u);
  EXPECT_EQ(nothing.runs_without_error, 0u);
  EXPECT_EQ(nothing.worst_drawdown, 0);
}

TEST(Study, AThreadThatRunsOutOfMemoryEndsTheStudyWithTheError) {
  const StudyPlan plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 100'000);
  std::atomic<int> batches{0};
  std::atomic<std::size_t> completed{0};
  StudyWatch watch;
  watch.completed = &completed;
  // From the third batch on, memory stays short: whichever thread hands over a batch then
  // fails, so the study's end does not wait on the first failing thread being scheduled.
  watch.on_runs = [&](std::size_t, const std::vector<RunResult>&) {
    if (++batches >= 3) throw std::bad_alloc();
  };
  EXPECT_THROW(run_study(plan, kJobs, watch), std::bad_alloc);
  // The threads stopped after their runs under way, long before the last run.
  EXPECT_LT(completed.load(), 1000u);
}

// Results made by hand, one for each way a run can count in the audit.
TEST(StudySummary, AuditSplitsAndFirstErrorFollowTheRunOrder) {
  const auto run = [](Outcome outcome, Cents tracked, Cents table, bool all_18) {
    RunResult r;
    r.outcome = outcome;
    r.tracked_final = tracked;
    r.table_final = table;
    r.lowest_balance = std::min<Cents>(10000, table);
    r.every_round_bet_18 = all_18;
    r.spins = 4;
    r.staked = 720;
    return r;
  };
  RunResult first_error;
  first_error.error = "first";
  first_error.lowest_balance = 10000;
  RunResult second_error = first_error;
  second_error.error = "second";
  RunResult past = run(Outcome::kLost, 4820, 4820, true);
  past.past_loss_line = true;
  const std::vector<RunResult> results = {
      run(Outcome::kWon, 10500, 10500, true),
      run(Outcome::kWon, 10500, 10460, true),   // differs although every round bet 18
      run(Outcome::kWon, 10500, 10700, false),  // differs: a round bet 24 numbers
      first_error,
      run(Outcome::kTableLimit, 9000, 9000, false),
      past,
      second_error,
  };
  // In index order, in reverse, and as two tallies merged either way: the same summary.
  Tally forward, backward, low, high;
  for (std::size_t i = 0; i < results.size(); ++i) forward.add(i, results[i]);
  for (std::size_t i = results.size(); i-- > 0;) backward.add(i, results[i]);
  for (std::size_t i = 0; i < results.size(); ++i) (i < 4 ? low : high).add(i, results[i]);
  Tally low_then_high = low, high_then_low = high;
  low_then_high.merge(high);
  high_then_low.merge(low);
  const Summary s = forward.summary(100'00);
  EXPECT_EQ(backward.summary(100'00), s);
  EXPECT_EQ(low_then_high.summary(100'00), s);
  EXPECT_EQ(high_then_low.summary(100'00), s);

  EXPECT_EQ(s.runs, 7u);
  EXPECT_EQ(s.audit.tracked_differs_all_18, 1u);
  EXPECT_EQ(s.audit.tracked_differs_other, 1u);
  EXPECT_EQ(s.audit.past_loss_line, 1u);
  EXPECT_TRUE(s.audit.found_fault());
  EXPECT_FALSE(Audit{}.found_fault());
  EXPECT_EQ(s.audit.errors, 2u);
  EXPECT_EQ(s.audit.first_error, "first");
  EXPECT_EQ(s.outcomes, (std::array<std::size_t, kOutcomes>{3, 1, 1, 0}));
  EXPECT_EQ(s.runs_without_error, 5u);
  EXPECT_EQ(s.worst_drawdown, 51'80);  // 100 down to 48.20
  // The table's balances, over the five runs without an error.
  EXPECT_DOUBLE_EQ(s.final_balance.value, (105 + 104.6 + 107 + 90 + 48.2) / 5);
  EXPECT_EQ(s.final_balances, (std::map<Cents, std::uint64_t>{
                                  {48'20, 1}, {90'00, 1}, {104'60, 1}, {105'00, 1}, {107'00, 1}}));
  EXPECT_DOUBLE_EQ(s.spins.value, 4);
  EXPECT_EQ(s.spins.interval.low, s.spins.interval.high);  // no spread, no width
  EXPECT_DOUBLE_EQ(s.staked.value, 7.2);
  for (std::size_t o = 0; o < kOutcomes; ++o) {
    EXPECT_EQ(s.intervals[o], halvorn::odds::wilson_interval(s.outcomes[o], 7)) << o;
  }
}

TEST(StudySummary, MeansAndTheirIntervalsFromWholeCents) {
  // Final balances 1.00, 2.00, 3.00, 4.00 (in cents): mean 2.50, sample deviation
  // sqrt(5/3); the interval is 1.96 standard errors of the mean either side.
  Tally tally;
  for (std::size_t i = 0; i < 4; ++i) {
    RunResult r;
    r.outcome = Outcome::kLost;
    r.table_final = r.tracked_final.emplace(static_cast<Cents>(100 * (i + 1)));
    r.lowest_balance = r.table_final;
    r.spins = static_cast<int>(i);
    tally.add(i, r);
  }
  const Summary s = tally.summary(10'00);
  EXPECT_DOUBLE_EQ(s.final_balance.value, 2.5);
  const double half = 1.959963984540054 * std::sqrt(5.0 / 3.0 / 4.0);
  EXPECT_NEAR(s.final_balance.interval.low, 2.5 - half, 1e-12);
  EXPECT_NEAR(s.final_balance.interval.high, 2.5 + half, 1e-12);
  EXPECT_DOUBLE_EQ(s.spins.value, 1.5);
  EXPECT_NEAR(s.spins.interval.high - s.spins.value, 100 * half / 100, 1e-12);
  EXPECT_EQ(s.worst_drawdown, 9'00);
  // Amounts far past 2^63 when squared and summed stay exact.
  Tally large;
  for (std::size_t i = 0; i < 3; ++i) {
    RunResult r;
    r.outcome = Outcome::kWon;
    r.table_final = 4'000'000'000'000'00 + static_cast<Cents>(i);  // 4e12 in the currency
    r.tracked_final = r.table_final;
    large.add(i, r);
  }
  const Summary l = large.summary(0);
  EXPECT_DOUBLE_EQ(l.final_balance.value, 4e12 + 0.01);
  // Deviations of one cent: the sample variance is exactly 1 cent^2 (squares summed in
  // doubles would lose it among squares of 1.6e29). The bounds themselves are doubles near
  // 4e12, held to some 0.0005.
  EXPECT_NEAR(l.final_balance.interval.high - l.final_balance.value,
              1.959963984540054 * std::sqrt(1.0 / 3.0) / 100, 1e-3);
}

TEST(StudySummary, StandardErrorsFromAProbability) {
  Observed o;
  o.runs_all_18 = 400;
  o.outcomes_all_18 = {220, 180, 0, 0};
  // sqrt(0.5 * 0.5 / 400) = 0.025; 0.55 is two of them above 0.5.
  EXPECT_DOUBLE_EQ(standard_errors_off(o, Outcome::kWon, 0.5), 2);
  EXPECT_EQ(standard_errors_off(o, Outcome::kTied, 0), 0);
  EXPECT_TRUE(std::isinf(standard_errors_off(o, Outcome::kLost, 0)));
}

TEST(StudyRunsCsv, OneLinePerRunWithItsSeedAndAmountsToTheCent) {
  RunResult won;
  won.outcome = Outcome::kTableLimit;
  won.spins = 12;
  won.staked = 64'80;
  won.table_final = 90'05;
  won.largest_stake = 28'80;
  won.lowest_balance = 71'25;
  RunResult failed;
  failed.error = "the table closed";
  failed.lowest_balance = 5;
  failed.table_final = -7;  // a table that lent money shows its sign, even below one unit
  const struct {
    std::size_t index;
    std::uint64_t seed;
    const RunResult& result;
    const char* line;
  } cases[] = {
      {0, 41, won, "0,41,Table Limit,12,64.80,90.05,28.80,71.25\n"},
      {7, 18446744073709551615u, failed, "7,18446744073709551615,error,0,0.00,-0.07,0.00,0.05\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(runs_csv_line(c.index, c.seed, c.result), c.line);
  EXPECT_STREQ(kRunsCsvHeader,
               "index,seed,outcome,spins,total_staked,final_balance,largest_stake,"
               "lowest_balance\n");
  // A real run: the largest stake lies between the first stake and the total staked.
  const RunResult r = play_one(plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 1), 3);
  ASSERT_TRUE(r.outcome);
  EXPECT_GE(r.largest_stake, 1'80);
  EXPECT_LE(r.largest_stake, r.staked);
}

}  // namespace
