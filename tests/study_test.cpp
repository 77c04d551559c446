// Studies: many real live runs, each on its own simulated table with virtual time, and the
// audit and summary folded from them.
#include "analysis/study/study.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/odds.h"

namespace {

using namespace rotamor_sim::study;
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
  plan.play.casino = "Demo Casino";
  plan.play.table = "European Roulette";
  plan.play.currency = "EUR";
  plan.play.base_unit = base_unit;
  plan.play.balance = balance;
  plan.play.goal = goal;
  plan.play.max_loss = max_loss;
  plan.play.rule = rule;
  plan.play.progression = progression;
  plan.play.to_addr = "player@example.com";
  plan.play.version = "1.0";
  plan.play.live_stats = true;
  plan.runs = runs;
  return plan;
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
std::vector<std::string> soak_problems(const Summary& s,
                                       const std::optional<halvorn::odds::Odds>& exact = {}) {
  std::vector<std::string> problems;
  if (exact) {
    const double p[kOutcomes] = {exact->p_won, exact->p_lost, exact->p_table_limit, exact->p_tied};
    for (std::size_t o = 0; o < kOutcomes; ++o) {
      const double off = standard_errors_off(s, static_cast<Outcome>(o), p[o]);
      if (off > kAgreement) {
        problems.push_back(std::string(kOutcomeTexts[o]) + ": " +
                           std::to_string(s.outcomes_all_18[o]) + " of " +
                           std::to_string(s.runs_all_18) + " runs, exact " + std::to_string(p[o]) +
                           ", " + std::to_string(off) + " standard errors off");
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
  if (s.audit.past_loss_line != 0) {
    problems.push_back(std::to_string(s.audit.past_loss_line) + " runs past the loss line");
  }
  if (s.audit.errors != 0) {
    problems.push_back(std::to_string(s.audit.errors) + " errors, first: " + s.audit.first_error);
  }
  std::size_t total = 0;
  for (const std::size_t count : s.outcomes) total += count;
  if (total + s.audit.errors != s.runs) problems.push_back("outcomes do not add up to the runs");
  if (s.runs_all_18 * 100 < s.runs * 99) {
    problems.push_back("only " + std::to_string(s.runs_all_18) + " of " + std::to_string(s.runs) +
                       " runs bet 18 numbers every round");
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
    const Summary s = summarize(run_study(c.plan, kJobs), c.plan.play.balance);
    const auto exact = halvorn::odds::exact(live_game(c.plan));
    EXPECT_THAT(soak_problems(s, exact), IsEmpty()) << c.name << " " << c.plan.play.rule;
    if (c.must_occur) {
      EXPECT_GT(s.outcomes[static_cast<std::size_t>(*c.must_occur)], 0u)
          << c.name << ": " << outcome_counts(s);
    }
  }
}

TEST(StudySoak, ALossLineAboveTheFirstStakePlaysNoRound) {
  // With no spin played, every run ends Tied at the start: no stake, no drawdown.
  const Summary s =
      summarize(run_study(plan_of("FTW", "Martingale Plus", 0.1, 100, 5, 1, 200), kJobs), 100);
  EXPECT_EQ(s.outcomes[static_cast<std::size_t>(Outcome::kTied)], 200u);
  EXPECT_EQ(s.spins.value, 0);
  EXPECT_EQ(s.staked.value, 0);
  EXPECT_EQ(s.worst_drawdown, 0);
  EXPECT_EQ(s.final_balance.value, 100);
}

TEST(StudySoak, PlantedSettlementFaultsFailTheChecks) {
  struct Case {
    Cents payout;
    const char* problem;
  };
  const Case cases[] = {
      {35, "tracked differs from the table"},  // one chip short on every win
      {37, "tracked differs from the table"},  // one chip too many
  };
  for (const Case& c : cases) {
    StudyPlan plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 2000);
    plan.planted_payout = c.payout;
    const Summary s = summarize(run_study(plan, kJobs), 100);
    EXPECT_THAT(soak_problems(s, halvorn::odds::exact(live_game(plan))),
                Contains(HasSubstr(c.problem)))
        << "pays " << c.payout;
  }
  // Without the fault the same study passes, so the checks react to the fault alone.
  const StudyPlan fair_plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 2000);
  const Summary fair = summarize(run_study(fair_plan, kJobs), 100);
  EXPECT_THAT(soak_problems(fair, halvorn::odds::exact(live_game(fair_plan))), IsEmpty());
}

TEST(StudySoak, OddsOfOtherParametersDisagree) {
  // The runs play for a goal of 5; the odds given are those of a goal of 10.
  const StudyPlan plan = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 4000);
  StudyPlan other = plan;
  other.play.goal = 10;
  const Summary s = summarize(run_study(plan, kJobs), 100);
  const auto problems = soak_problems(s, halvorn::odds::exact(live_game(other)));
  EXPECT_THAT(problems, Contains(HasSubstr("Won: ")));
  EXPECT_THAT(problems, Contains(HasSubstr("mean spins")));
  EXPECT_THAT(soak_problems(s, halvorn::odds::exact(live_game(plan))), IsEmpty());
}

TEST(Study, SameSeedGivesTheSameRunsForAnyNumberOfThreads) {
  StudyPlan plan = plan_of("FTW", "Fibonacci", 0.2, 50, 10, 30, 3000);
  plan.seed = 77;
  const std::vector<RunResult> one = run_study(plan, 1);
  EXPECT_EQ(run_study(plan, 3), one);
  EXPECT_EQ(run_study(plan, 16), one);
  plan.seed = 78;  // run i of this study is run i + 1 of the first
  const std::vector<RunResult> shifted = run_study(plan, 5);
  EXPECT_NE(shifted, one);
  EXPECT_TRUE(std::equal(one.begin() + 1, one.end(), shifted.begin()));
}

TEST(Study, RunLinesAreCountedNotPrinted) {
  ::testing::internal::CaptureStdout();
  const auto martingale = run_study(plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 300), 3);
  const auto fibonacci = run_study(plan_of("Go against", "Fibonacci", 0.1, 100, 5, 50, 300), 3);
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
  plan.play.casino = "Stake_us";
  const auto results = run_study(plan, 2);
  for (const RunResult& r : results) {
    EXPECT_FALSE(r.outcome);
    EXPECT_THAT(r.error, HasSubstr("ended the process with status 0"));
    EXPECT_THAT(r.error, HasSubstr("doesn't work on Live88 tables yet"));
    EXPECT_EQ(r.spins, 0);
  }
  const Summary s = summarize(results, 100);
  EXPECT_EQ(s.audit.errors, 3u);
  EXPECT_EQ(s.runs_without_error, 0u);
  EXPECT_THAT(soak_problems(s), Contains(HasSubstr("3 errors")));
}

TEST(Study, PlansTheTableCannotTakeAreRefusedBeforeAnyRun) {
  StudyPlan cents = plan_of("Go against", "Martingale", 0.1, 100.005, 5, 50, 10);
  EXPECT_THROW(run_study(cents, 1), std::invalid_argument);
  StudyPlan form = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 10);
  form.play.form = true;
  EXPECT_THROW(run_study(form, 1), std::invalid_argument);
  StudyPlan none = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, 0);
  EXPECT_THROW(run_study(none, 1), std::invalid_argument);
  // Every result is held until the summary: a count past the bound is refused, not allocated.
  StudyPlan too_many = plan_of("Go against", "Martingale", 0.1, 100, 5, 50, kMaxRuns + 1);
  EXPECT_THROW(run_study(too_many, kJobs), std::invalid_argument);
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
  const Summary s = summarize(results, 100);
  EXPECT_EQ(s.runs, 7u);
  EXPECT_EQ(s.audit.tracked_differs_all_18, 1u);
  EXPECT_EQ(s.audit.tracked_differs_other, 1u);
  EXPECT_EQ(s.audit.past_loss_line, 1u);
  EXPECT_EQ(s.audit.errors, 2u);
  EXPECT_EQ(s.audit.first_error, "first");
  EXPECT_EQ(s.outcomes, (std::array<std::size_t, kOutcomes>{3, 1, 1, 0}));
  EXPECT_EQ(s.runs_all_18, 3u);
  EXPECT_EQ(s.runs_without_error, 5u);
  EXPECT_EQ(s.outcomes_all_18, (std::array<std::size_t, kOutcomes>{2, 1, 0, 0}));
  EXPECT_DOUBLE_EQ(s.worst_drawdown, 51.80);  // 100 down to 48.20
  // The table's balances, over the five runs without an error.
  EXPECT_DOUBLE_EQ(s.final_balance.value, (105 + 104.6 + 107 + 90 + 48.2) / 5);
  EXPECT_DOUBLE_EQ(s.spins.value, 4);
  EXPECT_EQ(s.spins.interval.low, s.spins.interval.high);  // no spread, no width
}

TEST(StudySummary, WilsonIntervals) {
  const struct {
    std::size_t count, trials;
    double low, high;
  } cases[] = {
      {0, 10, 0, 0.27753},  {5, 10, 0.23659, 0.76341},
      {10, 10, 0.72247, 1}, {1, 1000, 0.0001765, 0.0056426},
      {0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    const Interval i = wilson(c.count, c.trials);
    EXPECT_NEAR(i.low, c.low, 5e-6) << c.count << "/" << c.trials;
    EXPECT_NEAR(i.high, c.high, 5e-6) << c.count << "/" << c.trials;
  }
  EXPECT_EQ(wilson(0, 10).low, 0.0);  // exactly, not rounding noise below it
  EXPECT_EQ(wilson(10, 10).high, 1.0);
}

TEST(StudySummary, StandardErrorsFromAProbability) {
  Summary s;
  s.runs_all_18 = 400;
  s.outcomes_all_18 = {220, 180, 0, 0};
  // sqrt(0.5 * 0.5 / 400) = 0.025; 0.55 is two of them above 0.5.
  EXPECT_DOUBLE_EQ(standard_errors_off(s, Outcome::kWon, 0.5), 2);
  EXPECT_EQ(standard_errors_off(s, Outcome::kTied, 0), 0);
  EXPECT_TRUE(std::isinf(standard_errors_off(s, Outcome::kLost, 0)));
}

}  // namespace
