// The figures beside the exact odds: the average win and loss against the distribution and
// against a direct simulation, the series of runs against one run's distribution and against
// simulated series, the Fourier path of the series against a plain convolution, the largest
// stake against studies of the real live code, the comparison, the range of a 1000-run
// estimate, and the checks of the page's fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/odds/binning.h"
#include "analysis/odds/figures.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/live_model.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/sweep_common.h"
#include "analysis/page/engine.h"
#include "analysis/study/study.h"
#include "strategy/live/booking.h"
#include "strategy/progression.h"
#include "strategy/random.h"
#include "tests/support/page_request.h"

using halvorn::Progression;
using halvorn::Rule;

namespace halvorn::odds {
namespace {

#if defined(HALVORN_SANITIZE)
constexpr int kSamples = 4'000;
constexpr std::size_t kStudyRuns = 1'500;
#else
constexpr int kSamples = 40'000;
constexpr std::size_t kStudyRuns = 12'000;
#endif
constexpr double kSe = 4.5;

const LiveGame kGames[] = {
    {Progression::kMartingale, 0.1, 100, 5, 50, 500},
    {Progression::kMartingalePlus, 0.2, 100, 50, 60, 500},
    {Progression::kFibonacci, 0.1, 100, 5, 50, 500},
    {Progression::kMartingale, 1, 1000, 50, 900, 20},  // the table limit bites
    {Progression::kFibonacci, 0.05, 300, 30, 200, 500},
    // Stakes above the loss limit, placed only above the start; a run on the start that cannot
    // pay its stake ends Tied.
    {Progression::kFibonacci, 0.1, 100, 50, 20, 500},
};

std::string name_of(const LiveGame& g) {
  return std::string(halvorn::inputs::text(g.progression)) + " " + std::to_string(g.base_unit) +
         "/" + std::to_string(g.initial_balance) + "/" + std::to_string(g.goal) + "/" +
         std::to_string(g.max_loss) + " limit " + std::to_string(*g.table_limit);
}

// Within kSe standard errors of a mean estimated from `n` samples with sum and sum of squares.
void expect_mean_near(double exact_value, double sum, double squares, double n, const char* what) {
  const double mean = sum / n;
  const double se = std::sqrt(std::max(squares / n - mean * mean, 0.0) / n);
  EXPECT_LE(std::fabs(mean - exact_value), kSe * se + 1e-9)
      << what << ": exact " << exact_value << ", simulated " << mean << " +- " << se;
}

TEST(OddsFigures, AverageWinAndLossAreThoseOfTheDistribution) {
  // A distribution by hand: a start of 100 and three final balances.
  Odds odds;
  odds.distribution = {{90, 0.25}, {100, 0.25}, {115, 0.5}};
  odds.expected_final_balance = 0.25 * 90 + 0.25 * 100 + 0.5 * 115;
  odds.expected_staked = 40;
  const Figures f = figures(LiveGame{Progression::kMartingale, 0.1, 100, 5, 50, 500}, odds);
  EXPECT_DOUBLE_EQ(f.mean_win, 15);
  EXPECT_DOUBLE_EQ(f.mean_loss, 10);
  EXPECT_DOUBLE_EQ(f.expected_result, 5);
  EXPECT_DOUBLE_EQ(f.house_edge, -5.0 / 40);
  // No round played (expected spins 0): no stake.
  EXPECT_EQ(f.max_stake, 0);
  EXPECT_EQ(f.p_max_stake, 0);
}

TEST(OddsFigures, AverageWinAndLossAgreeWithSimulatedRuns) {
  for (LiveGame game : kGames) {
    // FTW bets 18 numbers in every run that sees a group at all: under "Go against" the rare
    // runs that see fewer than three groups (some 2e-5) move the exact means by more than the
    // spread of a sample that never meets one.
    game.rule = Rule::kFollowWinner;
    SCOPED_TRACE(name_of(game));
    const Odds odds = exact(game);
    const Figures f = figures(game, odds);
    Xoshiro256 random(7);
    double wins = 0, win_sum = 0, win_squares = 0, losses = 0, loss_sum = 0, loss_squares = 0;
    double result_sum = 0, result_squares = 0;
    for (int i = 0; i < kSamples; ++i) {
      const LiveSample run = play_live(game, random, 1'000'000);
      const double result = run.balance - round2(game.initial_balance);
      result_sum += result;
      result_squares += result * result;
      if (result > 0) {
        ++wins;
        win_sum += result;
        win_squares += result * result;
      } else if (result < 0) {
        ++losses;
        loss_sum -= result;
        loss_squares += result * result;
      }
    }
    expect_mean_near(f.expected_result, result_sum, result_squares, kSamples, "result");
    if (wins > 30) expect_mean_near(f.mean_win, win_sum, win_squares, wins, "win");
    if (losses > 30) expect_mean_near(f.mean_loss, loss_sum, loss_squares, losses, "loss");
  }
}

TEST(OddsSeries, OneRunIsTheDistributionOfOneRun) {
  for (const LiveGame& game : kGames) {
    SCOPED_TRACE(name_of(game));
    const Odds odds = exact(game);
    const std::vector<SeriesPoint> s = series(odds, game.initial_balance, 1);
    ASSERT_EQ(s.size(), 1u);
    double ahead = 0, even = 0, behind = 0;
    for (const auto& [balance, p] : odds.distribution) {
      (balance > game.initial_balance   ? ahead
       : balance < game.initial_balance ? behind
                                        : even) += p;
    }
    EXPECT_EQ(s[0].n, 1);
    EXPECT_NEAR(s[0].p_ahead, ahead, 1e-15);
    EXPECT_NEAR(s[0].p_even, even, 1e-15);
    EXPECT_NEAR(s[0].p_behind, behind, 1e-15);
    EXPECT_NEAR(s[0].expected_total, odds.expected_final_balance - game.initial_balance, 1e-12);
  }
}

TEST(OddsSeries, ChanceOfBeingAheadAgreesWithSimulatedSeries) {
  constexpr int kRuns = 6;
  for (const LiveGame& game : kGames) {
    SCOPED_TRACE(name_of(game));
    const Odds odds = exact(game);
    const std::vector<SeriesPoint> s = series(odds, game.initial_balance, kRuns);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kRuns));
    Xoshiro256 random(11);
    std::vector<double> ahead(kRuns, 0), even(kRuns, 0);
    const int series_count = kSamples / 4;
    for (int i = 0; i < series_count; ++i) {
      long long total = 0;  // cents
      for (int n = 0; n < kRuns; ++n) {
        const LiveSample run = play_live(game, random, 1'000'000);
        total += std::llround((run.balance - round2(game.initial_balance)) * 100);
        ahead[n] += total > 0 ? 1 : 0;
        even[n] += total == 0 ? 1 : 0;
      }
    }
    for (int n = 0; n < kRuns; ++n) {
      SCOPED_TRACE("n = " + std::to_string(n + 1));
      EXPECT_NEAR(s[n].p_ahead + s[n].p_even + s[n].p_behind, 1, 1e-12);
      for (const auto& [p, count] : {std::pair{s[n].p_ahead, ahead[n]}, {s[n].p_even, even[n]}}) {
        const double se = std::sqrt(p * (1 - p) / series_count);
        EXPECT_LE(std::fabs(count / series_count - p), kSe * se + 1e-12)
            << "exact " << p << ", simulated " << count / series_count;
      }
    }
  }
}

// The chances of the total after n runs in cents, by the plain sum over pairs of values: entry
// (n - 1) maps a total to its chance.
std::vector<std::map<long long, double>> plain_series(const Odds& odds, double start, int runs) {
  std::map<long long, double> one;
  for (const auto& [balance, p] : odds.distribution)
    one[std::llround((balance - start) * 100)] += p;
  const long long low = one.begin()->first, high = one.rbegin()->first;
  std::vector<double> total(static_cast<std::size_t>(high - low + 1), 0.0);
  for (const auto& [cents, p] : one) total[static_cast<std::size_t>(cents - low)] = p;
  std::vector<std::map<long long, double>> out;
  for (int n = 1; n <= runs; ++n) {
    if (n > 1) {
      std::vector<double> next(total.size() + static_cast<std::size_t>(high - low), 0.0);
      for (std::size_t i = 0; i < total.size(); ++i) {
        for (const auto& [cents, p] : one)
          next[i + static_cast<std::size_t>(cents - low)] += total[i] * p;
      }
      total = std::move(next);
    }
    std::map<long long, double> by_total;
    for (std::size_t i = 0; i < total.size(); ++i) {
      if (total[i] != 0) by_total[n * low + static_cast<long long>(i)] = total[i];
    }
    out.push_back(std::move(by_total));
  }
  return out;
}

TEST(OddsSeries, TheFourierPathAgreesWithThePlainSum) {
  // Many final balances: enough work that the series goes through the Fourier transform. The
  // weights are uneven, so a wrong index or twiddle shows. One cent apart, a total of 0 is a cell
  // of every n; three cents apart, only of every third n.
  for (const double apart : {0.01, 0.03}) {
    SCOPED_TRACE("apart " + std::to_string(apart));
    Odds odds;
    double mass = 0;
    for (int k = 0; k < 700; ++k) {
      const double p = 1 + (k * 7919 % 13);
      odds.distribution.emplace_back(round2(50 + k * apart + (k > 400 ? 1.5 : 0)), p);
      mass += p;
    }
    odds.expected_final_balance = 0;
    for (auto& [balance, p] : odds.distribution) {
      p /= mass;
      odds.expected_final_balance += p * balance;
    }
    const double start = 53.5;
    constexpr int kRuns = 30;
    std::vector<std::pair<double, double>> last;
    const std::vector<SeriesPoint> s = series(odds, start, kRuns, &last);
    const auto plain = plain_series(odds, start, kRuns);
    double even_seen = 0;
    for (int n = 1; n <= kRuns; ++n) {
      SCOPED_TRACE("n = " + std::to_string(n));
      double ahead = 0, even = 0, behind = 0;
      for (const auto& [total, p] : plain[n - 1]) {
        (total > 0 ? ahead : total < 0 ? behind : even) += p;
      }
      EXPECT_NEAR(s[n - 1].p_ahead, ahead, 1e-12);
      EXPECT_NEAR(s[n - 1].p_even, even, 1e-12);
      EXPECT_NEAR(s[n - 1].p_behind, behind, 1e-12);
      even_seen = std::max(even_seen, even);
    }
    EXPECT_GT(even_seen, 1e-4);  // the case does test the even cell
    // The total of all the runs, cell by cell: every cell of the plain sum is there, and what
    // else is there is the transform's rounding.
    std::map<long long, double> cells;
    for (const auto& [balance, p] : last) cells[std::llround((balance - start) * 100)] = p;
    for (const auto& [total, p] : plain[kRuns - 1]) {
      ASSERT_TRUE(p < 1e-12 || cells.count(total)) << total;
      EXPECT_NEAR(cells[total], p, 1e-12) << total;
    }
    for (const auto& [total, p] : cells) {
      if (!plain[kRuns - 1].count(total)) {
        EXPECT_LT(p, 1e-12) << total;
      }
    }
  }
}

TEST(OddsSeries, RefusesBadLengths) {
  const Odds odds = exact(kGames[0]);
  EXPECT_THROW(series(odds, 100, 0), std::invalid_argument);
  EXPECT_THROW(series(odds, 100, kMaxSeriesRuns + 1), std::invalid_argument);
  EXPECT_NO_THROW(series(odds, 100, kMaxSeriesRuns));
}

TEST(OddsLargestStake, IsReachedInAStudyOfTheLiveRunAndNeverExceeded) {
  for (const LiveGame& game : kGames) {
    SCOPED_TRACE(name_of(game));
    const Figures f = figures(game, exact(game));
    ASSERT_GT(f.max_stake, 0);
    halvorn::study::StudyPlan plan;
    plan.run.casino = "Demo Casino";
    plan.run.table = "European Roulette";
    plan.run.currency = "EUR";
    plan.run.base_unit = game.base_unit;
    plan.run.initial_balance = game.initial_balance;
    plan.run.goal = game.goal;
    plan.run.max_loss = game.max_loss;
    plan.run.number =
        std::vector<std::string>{"Go against", halvorn::inputs::text(game.progression)};
    plan.run.to_addr = "player@example.com";
    plan.run.version = "1.0";
    plan.run.liveStats = false;
    plan.runs = kStudyRuns;
    plan.table_limit = game.table_limit;
    // Every run's result, as the workers hand them over (each index from one worker only).
    std::vector<halvorn::study::RunResult> results(plan.runs);
    halvorn::study::StudyWatch watch;
    watch.on_runs = [&](std::size_t first, const std::vector<halvorn::study::RunResult>& batch) {
      std::copy(batch.begin(), batch.end(), results.begin() + static_cast<std::ptrdiff_t>(first));
    };
    halvorn::study::run_study(plan, 4, watch);
    // The largest stake covers the rounds of 24, 30 or 36 numbers too, whose chance is far too
    // small for a study to meet; the rounds of 18 numbers have FTW's largest stake, the same
    // money, and a study meets that one about as often as its chance says.
    LiveGame eighteen = game;
    eighteen.rule = Rule::kFollowWinner;
    const Figures f18 = figures(eighteen, exact(eighteen));
    const auto largest = std::llround(100 * f.max_stake);
    const auto largest18 = std::llround(100 * f18.max_stake);
    double reached = 0, counted = 0;
    for (const auto& r : results) {
      ASSERT_TRUE(r.outcome) << r.error;
      EXPECT_LE(r.largest_stake, largest);
      if (!r.every_round_bet_18) continue;
      ++counted;
      reached += r.largest_stake == largest18 ? 1 : 0;
    }
    EXPECT_GT(reached, 0) << "the largest stake " << f18.max_stake << " is never placed";
    // Runs that bet other than 18 numbers in a round are left out, which favours shorter runs:
    // the share may lie a little below the chance, never far above it.
    const double se = std::sqrt(f18.p_max_stake * (1 - f18.p_max_stake) / counted);
    EXPECT_LE(reached / counted - f18.p_max_stake, kSe * se) << f18.p_max_stake;
  }
}

TEST(OddsLargestStake, AgreesWithTheChanceOfPlacingItInTheModel) {
  // The model plays every run, whatever it bets, so the share is unbiased here; no run places
  // more than the largest stake.
  for (const LiveGame& game : kGames) {
    SCOPED_TRACE(name_of(game));
    const Figures f = figures(game, exact(game));
    Xoshiro256 random(5);
    double placed = 0;
    for (int i = 0; i < kSamples; ++i) {
      const LiveSample run = play_live(game, random, 1'000'000);
      const double largest = run.largest_stake;
      EXPECT_LE(largest, f.max_stake);
      placed += largest == f.max_stake ? 1 : 0;
    }
    const double se = std::sqrt(f.p_max_stake * (1 - f.p_max_stake) / kSamples);
    EXPECT_LE(std::fabs(placed / kSamples - f.p_max_stake), kSe * se + 1e-12)
        << "exact " << f.p_max_stake << ", simulated " << placed / kSamples;
  }
}

TEST(OddsLargestStake, TheChanceTheSolveFollowsIsThatOfTheGameWhereTheStakeEndsTheRun) {
  // The solve follows the largest stake's chance beside its sweep where it can: a Fibonacci
  // loss line deep enough that its bases below the profile's reach sweep the followed counter,
  // one where the rounds before a third group hand states into the excursions, one where the
  // profile reaches it at every base, and a Martingale that follows the winner. Where the
  // rounds before the bases place the largest stake themselves it is left to the capped solve.
  struct Case {
    LiveGame game;
    bool followed;
  };
  const Case cases[] = {
      {{Progression::kFibonacci, 0.01, 1000, 50, 500, std::nullopt}, true},
      {{Progression::kFibonacci, 0.01, 1000, 50, 500, 500, Rule::kFollowWinner}, true},
      {{Progression::kFibonacci, 0.1, 100, 5, 50, 500}, true},
      {{Progression::kFibonacci, 0.1, 100, 30, 50, 500}, true},
      {{Progression::kMartingale, 0.1, 1000, 100, 500, 500, Rule::kFollowWinner}, true},
      {{Progression::kMartingale, 0.1, 100, 5, 50, 500}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.game) + " " + std::to_string(c.game.goal));
    const Odds odds = exact(c.game);
    ASSERT_EQ(odds.p_largest_stake.has_value(), c.followed);
    const double capped = detail::chance_of_stake(c.game, odds.largest_stake);
    ASSERT_GT(capped, 0);
    if (c.followed) {
      EXPECT_NEAR(*odds.p_largest_stake, capped, 1e-12 * capped);
    }
    EXPECT_EQ(figures(c.game, odds).p_max_stake, odds.p_largest_stake.value_or(capped));
  }
}

TEST(OddsCompare, EveryProgressionWithEveryBaseUnitAndTheBestMarked) {
  const Comparison c = compare(100, 5, 50, {0.1, 0.002, 5, 0.5}, 500);
  ASSERT_EQ(c.rows.size(), 12u);
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const CompareRow& row = c.rows[i];
    SCOPED_TRACE(std::string(halvorn::inputs::text(row.progression)) + " " +
                 std::to_string(row.base_unit));
    EXPECT_EQ(row.progression, progressions()[i / 4]);
    if (row.base_unit == 0.002) {
      EXPECT_NE(row.error.find("less than one cent"), std::string::npos) << row.error;
      continue;
    }
    ASSERT_EQ(row.error, "");
    const LiveGame game{row.progression, row.base_unit, 100, 5, 50, 500};
    EXPECT_EQ(row.odds.of(halvorn::live::Outcome::kWon),
              exact(game).of(halvorn::live::Outcome::kWon));
    EXPECT_EQ(row.figures.max_stake, figures(game, exact(game)).max_stake);
  }
  // 5 plays no round (its first stake is past the loss limit): never the best, though it loses
  // nothing.
  ASSERT_TRUE(c.best_by_p_won && c.best_by_expected_result);
  for (const CompareRow& row : c.rows) {
    if (!row.error.empty() || row.odds.expected_spins == 0) continue;
    EXPECT_LE(row.odds.of(halvorn::live::Outcome::kWon),
              c.rows[*c.best_by_p_won].odds.of(halvorn::live::Outcome::kWon));
    EXPECT_LE(row.figures.expected_result,
              c.rows[*c.best_by_expected_result].figures.expected_result);
  }
  EXPECT_NE(c.rows[*c.best_by_expected_result].base_unit, 5);
  EXPECT_FALSE(compare(100, 5, 50, {5}, 500).best_by_p_won);
}

TEST(OddsEstimateRange, HoldsTheShareOfAThousandRuns95PercentOfTheTime) {
  struct Case {
    double p;
    double low, high;
  };
  // The quantiles of the binomial distribution with 1000 runs.
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{0.5, 0.469, 0.531},
                       Case{0.873, 0.852, 0.893}, Case{0.001, 0, 0.003}}) {
    SCOPED_TRACE(c.p);
    const Interval r = estimate_range(c.p, 1000);
    EXPECT_NEAR(r.low, c.low, 1e-12);
    EXPECT_NEAR(r.high, c.high, 1e-12);
  }
  EXPECT_THROW(estimate_range(1.5, 1000), std::invalid_argument);
}

TEST(OddsPageFields, EachBadInputIsRefusedBesideItsFieldAndOnlyWhatNeedsItIsLeftOut) {
  const nlohmann::json good = halvorn::testing::good_page_request();
  const auto answer_for = [&](const std::string& field, const std::string& value) {
    nlohmann::json request = good;
    request[field] = value;
    return nlohmann::json::parse(page::answer(request.dump(), "odds"));
  };
  const auto fine = answer_for("balance", "100");
  EXPECT_TRUE(fine["field_errors"].empty());
  EXPECT_TRUE(fine["error"].is_null());
  EXPECT_EQ(fine["odds"]["p_won"].get<double>(), exact(kGames[0]).of(halvorn::live::Outcome::kWon));
  struct Case {
    const char* field;
    const char* value;
    const char* reason;
    std::size_t reasons = 1;  // fields refused in all
    // A field the odds of the setting do not need: the odds stay, what needs it is left out.
    bool secondary = false;
  };
  for (const Case c : {
           Case{"balance", "abc", "must be a number"},
           Case{"balance", "1e999", "must be a number"},
           Case{"balance", "inf", "must be a number"},
           // Any loss limit is then above the balance, too.
           Case{"balance", "0", "the balance must be above 0", 2},
           Case{"goal", "-5", "must not be negative"},
           Case{"goal", "0", "the goal must be above 0"},
           Case{"max-loss", "150", "the table cannot cover stakes past the balance"},
           Case{"base-unit", "0.002", "less than one cent"},
           Case{"base-unit", " ", "enter an amount"},
           Case{"progression", "Labouchere", "must be one of \"Martingale\""},
           Case{"rule", "Both", "must be one of \"Go against\" (or \"Follow The Loser\")"},
           Case{"base-units", "0.1,,0.2", "a list of base units", 1, true},
           Case{"base-units", "0.1, -1", "above 0", 1, true},
           Case{"series", "0", "a whole number", 1, true},
           Case{"series", "1.5", "a whole number", 1, true},
           Case{"seconds-per-round", "0x10", "above 0", 1, true},
       }) {
    SCOPED_TRACE(std::string(c.field) + " = \"" + c.value + "\"");
    const auto a = answer_for(c.field, c.value);
    ASSERT_TRUE(a["field_errors"].contains(c.field)) << a.dump();
    EXPECT_NE(a["field_errors"][c.field].get<std::string>().find(c.reason), std::string::npos)
        << a["field_errors"][c.field];
    EXPECT_EQ(a["field_errors"].size(), c.reasons) << a.dump();
    EXPECT_EQ(a.contains("odds"), c.secondary);
    if (!c.secondary) continue;
    EXPECT_EQ(a["odds"]["p_won"], fine["odds"]["p_won"]);
    // The series is a part of its own.
    EXPECT_FALSE(a["odds"].contains("series"));
    EXPECT_EQ(a["input"]["seconds_per_round"].is_null(),
              std::string(c.field) == "seconds-per-round");
    nlohmann::json request = good;
    request[c.field] = c.value;
    for (const char* part : {"compare", "heatmap"}) {
      const auto other = nlohmann::json::parse(page::answer(request.dump(), part));
      EXPECT_EQ(other.contains(part), std::string(c.field) != "base-units") << part;
    }
    // The progressions' curves are at the player's own base unit: the candidates do not matter.
    EXPECT_TRUE(nlohmann::json::parse(page::answer(request.dump(), "progressions"))
                    .contains("progressions"));
    const auto series = nlohmann::json::parse(page::answer(request.dump(), "series"));
    EXPECT_EQ(series.contains("series"), std::string(c.field) != "series");
    EXPECT_EQ(series.contains("series_risk"), std::string(c.field) != "series");
  }
  // Beyond the engine's bounds: the engine's message, nothing else.
  nlohmann::json deep = good;
  deep["progression"] = "Fibonacci";
  deep["base-unit"] = "0.01";
  deep["balance"] = "1000000";
  deep["goal"] = "100000";
  deep["max-loss"] = "900000";
  const auto refused = nlohmann::json::parse(page::answer(deep.dump(), "odds"));
  EXPECT_NE(refused["error"].get<std::string>().find("exact odds:"), std::string::npos);
  EXPECT_FALSE(refused.contains("odds"));
  EXPECT_NE(nlohmann::json::parse(page::answer("{", "odds"))["error"], nullptr);
}

// A page request at the balance of 100, goal 5 and loss limit 50, with the given progression,
// base unit and candidates.
nlohmann::json small_page_request(const char* progression, const char* base_unit,
                                  const char* candidates) {
  return {{"balance", "100"},
          {"goal", "5"},
          {"max-loss", "50"},
          {"base-unit", base_unit},
          {"progression", progression},
          {"rule", "Go against"},
          {"table-limit", "500"},
          {"base-units", candidates},
          {"series", "3"},
          {"seconds-per-round", "45"}};
}

// A setting in which no round is played says why in one line, naming the player's amounts; the
// heatmap and compare mark such cells and rows.
TEST(OddsPageNoRound, TheReasonNamesTheFirstStakeAndTheAmountItIsAbove) {
  nlohmann::json request = small_page_request("Martingale", "0.1", "0.1, 1000");
  struct Case {
    const char* field;
    const char* value;
    const char* reason;  // empty: a round is played
  };
  for (const Case c : {
           Case{"base-unit", "0.1", ""},
           Case{"base-unit", "1000",
                "No round can be played: the first stake, 18000.00, is above the balance of "
                "100.00."},
           Case{"base-unit", "5",
                "No round can be played: the first stake, 90.00, is above the loss limit of "
                "50.00: it would take the balance of 100.00 below the loss line of 50.00."},
           Case{"table-limit", "0.2",
                "No round can be played: the first stake, 1.80, over six, 0.30, is above the "
                "table limit of 0.20."},
       }) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    nlohmann::json r = request;
    r[c.field] = c.value;
    const auto a = nlohmann::json::parse(page::answer(r.dump(), "odds"));
    ASSERT_TRUE(a["error"].is_null()) << a.dump();
    if (*c.reason == 0) {
      EXPECT_TRUE(a["no_round"].is_null());
    } else {
      EXPECT_EQ(a["no_round"], c.reason);
      EXPECT_EQ(a["odds"]["expected_spins"], 0.0);
    }
  }
  const auto heatmap = nlohmann::json::parse(page::answer(request.dump(), "heatmap"));
  for (const auto& cell : heatmap["heatmap"]["cells"]) {
    if (cell["base_unit"] == 1000.0) {
      EXPECT_EQ(cell["no_round"], true) << cell;
    }
    if (cell["base_unit"] == 0.1) {
      EXPECT_EQ(cell["no_round"], false) << cell;
    }
  }
}

// A cell of the grid that the engine estimates beyond the page's budget is not solved: it and
// the larger goals of its base unit are marked as left out, and the other base units are solved.
TEST(OddsPageHeatmap, ACellEstimatedBeyondTheBudgetIsLeftOutUnsolved) {
  const nlohmann::json request = {{"balance", "10000"},
                                  {"goal", "500"},
                                  {"max-loss", "5000"},
                                  {"base-unit", "0.01"},
                                  {"progression", "Fibonacci"},
                                  {"rule", "Go against"},
                                  {"table-limit", "500"},
                                  {"base-units", "5"},
                                  {"series", "3"},
                                  {"seconds-per-round", "45"}};
  ASSERT_GT(estimated_states(LiveGame{Progression::kFibonacci, 0.01, 10000, 125, 5000, 500}), 2e6);
  const auto a = nlohmann::json::parse(page::answer(request.dump(), "heatmap"));
  ASSERT_TRUE(a["error"].is_null()) << a.dump();
  const auto& cells = a["heatmap"]["cells"];
  ASSERT_EQ(cells.size(), 10u);
  for (const auto& cell : cells) {
    if (cell["base_unit"] == 0.01) {
      EXPECT_TRUE(cell["p_won"].is_null()) << cell;
      EXPECT_EQ(cell["error"], "left out: it takes long to compute") << cell;
    } else {
      EXPECT_TRUE(cell["p_won"].is_number()) << cell;
    }
  }
}

// The curves asked one progression at a time, as the page's workers ask them, are the curves of
// all three in the menu's order; a name that is no progression is refused.
TEST(OddsPageProgressions, CurvesAskedOneByOneAreTheWholeInOrder) {
  nlohmann::json request = small_page_request("Fibonacci", "0.1", "0.1");
  const auto whole = nlohmann::json::parse(page::answer(request.dump(), "progressions"));
  ASSERT_TRUE(whole["error"].is_null()) << whole.dump();
  nlohmann::json joined = nlohmann::json::array();
  for (const Progression progression : progressions()) {
    request["curves"] = halvorn::inputs::text(progression);
    const auto one = nlohmann::json::parse(page::answer(request.dump(), "progressions"));
    for (const auto& point : one["progressions"]) {
      EXPECT_EQ(point["progression"], halvorn::inputs::text(progression));
      joined.push_back(point);
    }
  }
  EXPECT_EQ(joined, whole["progressions"]);
  request["curves"] = "Labouchere";
  const auto refused = nlohmann::json::parse(page::answer(request.dump(), "progressions"));
  EXPECT_NE(refused["error"].get<std::string>().find("Labouchere"), std::string::npos);
}

// The grid asked in shares of its rows, as the page's workers ask it, holds the whole grid's
// cells once the shares' rows are put back in the order of the candidates; a share that is no
// J/N with J < N is refused.
TEST(OddsPageHeatmap, RowsAskedInSharesAreTheWholeGrid) {
  nlohmann::json request = small_page_request("Martingale", "0.3", "0.1, 0.2, 0.5, 1, 2");
  const auto whole = nlohmann::json::parse(page::answer(request.dump(), "heatmap"));
  ASSERT_TRUE(whole["error"].is_null()) << whole.dump();
  const auto& units = whole["heatmap"]["base_units"];
  ASSERT_EQ(units.size(), 6u);  // the player's 0.3 among the candidates
  std::vector<nlohmann::json> rows(units.size(), nlohmann::json::array());
  for (int job = 0; job < 4; ++job) {
    request["rows"] = std::to_string(job) + "/4";
    const auto share = nlohmann::json::parse(page::answer(request.dump(), "heatmap"));
    EXPECT_EQ(share["heatmap"]["base_units"], units);
    EXPECT_EQ(share["heatmap"]["goals"], whole["heatmap"]["goals"]);
    for (const auto& cell : share["heatmap"]["cells"]) {
      const auto row = static_cast<std::size_t>(
          std::find(units.begin(), units.end(), cell["base_unit"]) - units.begin());
      ASSERT_LT(row, units.size()) << cell;
      EXPECT_EQ(row % 4, static_cast<std::size_t>(job)) << cell;
      rows[row].push_back(cell);
    }
  }
  nlohmann::json joined = nlohmann::json::array();
  for (const auto& row : rows) joined.insert(joined.end(), row.begin(), row.end());
  EXPECT_EQ(joined, whole["heatmap"]["cells"]);
  for (const char* wrong : {"4/4", "1/0", "a/3", "2", "-1/3"}) {
    request["rows"] = wrong;
    const auto refused = nlohmann::json::parse(page::answer(request.dump(), "heatmap"));
    EXPECT_NE(refused["error"].get<std::string>().find("\"rows\""), std::string::npos) << wrong;
  }
}

// The player's row is always there and marked; the two choices that weigh risk never take a
// row that loses more on average (or wins less often) than the player's; a row beyond the
// state budget is marked, not solved.
TEST(CompareOwnRow, IsAddedMarkedAndBoundsTheRiskWeighingChoices) {
  CompareOptions options;
  options.own = {{Progression::kFibonacci, 0.3}};
  const Comparison c = compare(100, 5, 50, {0.1, 0.2, 0.5, 1, 5}, 500, options);
  ASSERT_EQ(c.rows.size(), 18u);
  ASSERT_TRUE(c.own);
  EXPECT_EQ(c.rows[*c.own].progression, Progression::kFibonacci);
  EXPECT_EQ(c.rows[*c.own].base_unit, 0.3);
  ASSERT_TRUE(c.best_by_p_won_within_own_loss && c.best_by_loss_within_own_p_won);
  const auto won = [&](std::size_t i) { return c.rows[i].odds.of(Outcome::kWon); };
  const auto result = [&](std::size_t i) { return c.rows[i].figures.expected_result; };
  const std::size_t own = *c.own, by_won = *c.best_by_p_won_within_own_loss,
                    by_loss = *c.best_by_loss_within_own_p_won;
  EXPECT_GE(result(by_won), result(own));
  EXPECT_GE(won(by_won), won(own));
  EXPECT_GE(won(by_loss), won(own));
  EXPECT_GE(result(by_loss), result(own));
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    if (!c.rows[i].error.empty() || c.rows[i].odds.expected_spins == 0) continue;
    if (result(i) >= result(own)) {
      EXPECT_LE(won(i), won(by_won)) << i;
    }
    if (won(i) >= won(own)) {
      EXPECT_LE(result(i), result(by_loss)) << i;
    }
  }
  // An own base unit among the candidates is not added twice.
  options.own = {{Progression::kMartingale, 0.2}};
  EXPECT_EQ(compare(100, 5, 50, {0.1, 0.2}, 500, options).rows.size(), 6u);

  options.max_states = 1e6;
  const Comparison budget = compare(10000, 500, 5000, {0.01, 5}, 500, options);
  std::size_t left_out = 0;
  for (const CompareRow& row : budget.rows) {
    EXPECT_EQ(row.over_budget, row.error.find("left out") != std::string::npos) << row.error;
    if (row.over_budget) {
      ++left_out;
      EXPECT_GT(estimated_states({row.progression, row.base_unit, 10000, 500, 5000, 500}, 1e6),
                1e6);
    }
  }
  EXPECT_GE(left_out, 1u);  // Fibonacci at 0.01, some 5e7 states
  EXPECT_LT(left_out, budget.rows.size());
}

// The one binning of the final-balance charts: each balance lies within its bar, no bar holds
// balances from both sides of the start, the bins next to the start meet at it, and the page's
// bars are the binning of the engine's distribution.
TEST(FinalBalanceBinning, BinsMeetAtTheStartAndHoldEachBalance) {
  const LiveGame games[] = {
      {Progression::kMartingale, 0.1, 100, 5, 50, 500},      // few balances: a bar each
      {Progression::kFibonacci, 0.05, 1000, 100, 600, 500},  // many: binned
      {Progression::kMartingale, 0.05, 200, 10, 150, 500},   // the lost side spread thin
      {Progression::kMartingale, 1, 1000, 20, 900, 10},      // a table limit that bites
  };
  for (const LiveGame& g : games) {
    SCOPED_TRACE(std::string(halvorn::inputs::text(g.progression)) + " " +
                 std::to_string(g.base_unit));
    const Odds o = exact(g);
    const double start = round2(g.initial_balance);
    std::vector<double> values;
    for (const auto& [v, p] : o.distribution) values.push_back(v);
    const Binning bins(values, start);
    const std::vector<Bar> drawn = bars(bins, o.distribution);
    double total = 0;
    for (const Bar& b : drawn) total += b.weight;
    EXPECT_NEAR(total, 1, 1e-12);
    for (const auto& [v, p] : o.distribution) {
      const long k = bins.key(v);
      const auto [from, to] = bins.span(k);
      EXPECT_LE(from, v + 1e-9);
      EXPECT_GE(to, v - 1e-9);
      EXPECT_EQ(bins.side(k), v < start ? -1 : v > start ? 1 : 0) << v;
    }
    for (const Bar& b : drawn) {
      if (b.side < 0) {
        EXPECT_LE(b.to, start + 1e-9);
      }
      if (b.side > 0) {
        EXPECT_GE(b.from, start - 1e-9);
      }
      if (bins.binned() && b.key == -1) {
        EXPECT_NEAR(b.to, start, 1e-9);
      }
      if (bins.binned() && b.key == 1) {
        EXPECT_NEAR(b.from, start, 1e-9);
      }
    }
    if (g.progression == Progression::kFibonacci) {
      EXPECT_TRUE(bins.binned());
    }
    const nlohmann::json request = {{"balance", std::to_string(g.initial_balance)},
                                    {"goal", std::to_string(g.goal)},
                                    {"max-loss", std::to_string(g.max_loss)},
                                    {"base-unit", std::to_string(g.base_unit)},
                                    {"progression", halvorn::inputs::text(g.progression)},
                                    {"rule", "Go against"},
                                    {"table-limit", std::to_string(*g.table_limit)},
                                    {"base-units", "1"},
                                    {"series", "1"},
                                    {"seconds-per-round", "45"}};
    const auto page_bars = nlohmann::json::parse(page::answer(request.dump(), "odds"))["bins"];
    ASSERT_EQ(page_bars["bars"].size(), drawn.size()) << page_bars.dump();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(page_bars["bars"][i]["from"], drawn[i].from);
      EXPECT_EQ(page_bars["bars"][i]["p"], drawn[i].weight);
      EXPECT_EQ(page_bars["bars"][i]["label"], drawn[i].label);
    }
  }
}

}  // namespace
}  // namespace halvorn::odds
