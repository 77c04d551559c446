// The record check on the host's own files: the formats told apart by content, the lines that
// cannot be read, the records left out, the tests against exact values, and the calibration of
// every p-value on records of the stand-in table that keeps to the odds.
#include "analysis/check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/check/stats.h"
#include "analysis/odds/odds.h"
#include "analysis/study/study.h"
#include "host/sim/table.h"

namespace halvorn::check {
namespace {

using nlohmann::json;

#ifdef HALVORN_SANITIZE
// The number of records sets how tight the calibration test is: its band is 4.5 standard errors of
// a 5 % share. With 200 records that is about 0.069, so shares up to 0.119 pass; with 1,000 it is
// about 0.031, so a share must lie between 0.019 and 0.081.
constexpr std::size_t kRecords = 200;
#else
constexpr std::size_t kRecords = 1000;
#endif

// All the files add to one Records, in the order given, so counts from several formats sum up and
// r.files[i] belongs to the i-th pair.
Records read(const std::vector<std::pair<std::string, std::string>>& files) {
  Records r;
  for (const auto& [name, text] : files) read_records(name, text, r);
  return r;
}

// Small simulation counts keep the tests that call check hundreds of times short. Every other
// setting stays at its default, including the game whose base unit of 0.1 and balance of 100 the
// records here are written for.
Settings quick() {
  Settings s;
  s.record_simulations = 200;
  s.table_simulations = 2000;
  return s;
}

// One won run as a JSON line, with no line break at its end: callers add one where another line
// follows. Other tests search it for the exact spellings of base_unit and initial_balance, so a
// change to its number format breaks them.
const char* kRecordLine =
    R"({"balance":105.4,"base_unit":0.1,"casino":"Demo Casino","date":"26/12/2026","goal":5.0,)"
    R"("initial_balance":100.0,"result":"Won","strategy":"Halvorn","total_time":"0:00:09"})";

TEST(Check, FormatsAreToldApartByTheirContent) {
  const Records r = read({
      {"spins.txt", "17 0 36\n5,5, 12\n"},
      {"list.json", "[1, 2,\n 3]"},
      {"trace.jsonl",
       "{\"op\":\"can_I_bet\",\"args\":[\"C\",\"T\"]}\n{\"op\":\"spin\",\"args\":[17]}\n"},
      {"runs.jsonl", std::string(kRecordLine) + "\n"},
      {"runs.csv",
       "index,seed,outcome,spins,total_staked,final_balance,largest_stake,"
       "lowest_balance\n0,1,Lost,9,80.10,54.10,50.00,54.10\r\n"},
      {"series.jsonl", "[0.0,1.0,2.0]\n[100.0,97.6,92.8]\n"},
  });
  // The streamed reason is evaluated only when the assertion fails, so bad[0] is not touched while
  // the list is empty.
  ASSERT_TRUE(r.bad.empty()) << r.bad[0].why;
  const std::vector<Format> formats = {Format::kSpins,      Format::kSpins,   Format::kTrace,
                                       Format::kRunRecords, Format::kRunsCsv, Format::kSeries};
  ASSERT_EQ(r.files.size(), formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) EXPECT_EQ(r.files[i].format, formats[i]) << i;
  // Six numbers come from spins.txt, where spaces, commas and line breaks all separate, three from
  // the JSON list and one from the trace, whose can_I_bet call adds no spin.
  EXPECT_EQ(r.spins, 6u + 3u + 1u);
  EXPECT_EQ(r.pockets[17], 2u);
  EXPECT_EQ(r.pockets[5], 2u);
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.runs[0].final_balance, 10540);
  EXPECT_EQ(*r.runs[0].initial_balance, 10000);
  EXPECT_EQ(r.runs[1].outcome, "Lost");
  EXPECT_FALSE(r.runs[1].initial_balance);  // the CSV holds no settings
  // The index is the count of numbers covered divided by six, so 24 numbers are entry 4. The steps
  // come from the second line of the series: 100.0 to 97.6 to 92.8 loses 2.40, then 4.80.
  EXPECT_EQ(r.rounds.played[4], 2u);        // two lost rounds of 24 numbers (0.10 on each)
}

TEST(Check, EveryUnreadableLineIsNamedAndNothingIsComputed) {
  const struct {
    std::string name, text;
    std::size_t line;
    // Only a part of the reason, looked for inside the whole text.
    std::string why;
  } cases[] = {
      {"spins.txt", "1 2 3\n4 37 5\n", 2, "\"37\" is not a pocket number"},
      {"spins.txt", "1 2 3\n4 -1\n", 2, "\"-1\" is not a pocket number"},
      {"spins.txt", "1 2.5\n", 1, "\"2.5\" is not a pocket number"},
      {"runs.jsonl",
       std::string(kRecordLine) + "\n{\"balance\":-3,\"base_unit\":0.1,\"goal\":5,"
                                  "\"initial_balance\":100,\"result\":\"Lost\"}\n",
       2, "a balance below 0"},
      {"runs.jsonl", std::string(kRecordLine) + "\n{\"balance\":105.4,\"base_u", 2,
       "not a whole JSON value"},
      {"runs.jsonl", std::string(kRecordLine) + "\n{\"balance\":1,\"base_unit\":0.1,\"goal\":5}", 2,
       "the record has no \"initial_balance\""},
      {"runs.csv",
       "index,seed,outcome,spins,total_staked,final_balance,largest_stake,"
       "lowest_balance\n0,1,Won,3,5.40,105.40,1.80\n",
       2, "7 columns, not 8"},
      {"runs.csv", "index,seed,outcome,spins,total_staked,largest_stake,lowest_balance\n", 1,
       "must begin with the header"},
      {"series.jsonl", "[0.0,1.0]\n[100.0,-2.0]\n", 2, "a balance below 0"},
      {"series.jsonl", "[0.0,1.0]\n[100.0,97.6]\n[0.0]\n", 3, "without its line of balances"},
      {"trace.jsonl", "{\"op\":\"spin\",\"args\":[40]}\n", 1, "not a pocket number"},
      {"empty.txt", "", 1, "the file is empty"},
      {"blank.txt", " \n\n", 1, "the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.text);
    const Records r = read({{c.name, c.text}});
    ASSERT_EQ(r.bad.size(), 1u);
    EXPECT_EQ(r.bad[0].file, c.name);
    EXPECT_EQ(r.bad[0].line, c.line);
    EXPECT_NE(r.bad[0].why.find(c.why), std::string::npos) << r.bad[0].why;
    // Good lines beside the bad one do not help: without skip_bad the check must throw, and the
    // message must lead to the file and line. The same Records then goes through again with
    // skip_bad, which must give a result that lists the line, even for an empty file with nothing
    // left to test.
    try {
      check(r, quick());
      ADD_FAILURE() << "computed from a file with a bad line";
    } catch (const Unreadable& e) {
      EXPECT_NE(std::string(e.what()).find(c.name + ", line " + std::to_string(c.line) + ": "),
                std::string::npos)
          << e.what();
    }
    Settings skip = quick();
    skip.skip_bad = true;
    const json out = check(r, skip);
    ASSERT_EQ(out["skipped"]["lines"].size(), 1u);
    EXPECT_EQ(out["skipped"]["lines"][0]["line"], c.line);
  }
}

// A line with a bad number leaves out the whole line, its good numbers too.
TEST(Check, SkippedLinesCountNoneOfTheirNumbers) {
  // The 4 stands before the faulty 37 on its line, so a reader that counted as it went would have
  // kept it. What remains is 1, 2, 3 and 6.
  const Records r = read({{"spins.txt", "1 2 3\n4 37 5\n6\n"}});
  EXPECT_EQ(r.spins, 4u);
  EXPECT_EQ(r.pockets[4], 0u);
}

// Ten million numbers are counted, not kept: the result is the same as from the counts.
TEST(Check, TenMillionSpinsGiveABoundedResult) {
  std::string text;
  // A pocket has at most two digits and one separator follows it, so ten million numbers need at
  // most 30 million bytes and the text never has to grow.
  text.reserve(30'000'000);
  rotamor_sim::Wheel wheel(9);
  for (int i = 0; i < 10'000'000; ++i) {
    text += std::to_string(wheel.spin());
    text += i % 20 == 19 ? '\n' : ' ';
  }
  const Records r = read({{"many.txt", text}});
  EXPECT_TRUE(r.bad.empty());
  EXPECT_EQ(r.spins, 10'000'000u);
  const json out = check(r, quick());
  EXPECT_EQ(out["spins"]["pockets"]["method"], "chi-square");
  // The wheel's seed is fixed, so this bound either holds on every run or on none; it does not
  // fail by chance.
  EXPECT_GT(out["spins"]["pockets"]["p"].get<double>(), 1e-6);
  EXPECT_TRUE(out["runs"].is_null());
}

TEST(Check, RecordsOfOtherSettingsAreCountedAndLeftOut) {
  std::string text = std::string(kRecordLine) + "\n";
  std::string other = kRecordLine;
  // The length 15 is that of the text searched for, as 23 is below. If the spelling in kRecordLine
  // changed, find would return npos and replace would throw std::out_of_range.
  other.replace(other.find("\"base_unit\":0.1"), 15, "\"base_unit\":0.2");
  std::string richer = kRecordLine;
  richer.replace(richer.find("\"initial_balance\":100.0"), 23, "\"initial_balance\":200.0");
  const Records r = read({{"runs.jsonl", text + other + "\n" + other + "\n" + richer + "\n"}});
  const json out = check(r, quick());
  // The two records at 0.2 outnumber the one that is kept: the settings of the game decide what is
  // left out, not the most frequent value. Equal reasons are gathered into one entry with a count.
  EXPECT_EQ(out["runs"]["count"], 1);
  const json& left = out["skipped"]["records"];
  ASSERT_EQ(left.size(), 2u);
  std::map<std::string, int> by_why;
  for (const json& l : left) by_why[l["why"]] = l["count"];
  EXPECT_EQ(by_why["another base unit than 0.1"], 2);
  EXPECT_EQ(by_why["another starting balance than 100.00"], 1);
}

// The rounds of a balance series: their size from the step, a step up a hit.
TEST(Check, RoundsFollowFromTheStepsOfTheBalance) {
  const struct {
    std::vector<Cents> balances;
    // Indexed by the numbers covered in groups of six, 0 to 6. With u on each of n numbers a loss
    // is n*u and a win is (36-n)*u: for 24 numbers, a step of +9.60 is 12 times 0.80. For 36
    // numbers the win is 0, so an unchanged balance still counts as a round.
    std::array<std::uint64_t, 7> played, hits;
    std::uint64_t unsized;
  } cases[] = {
      // 24 numbers at 0.10, 0.20, 0.40 lost, then 0.80 and 1.60 won.
      {{10000, 9760, 9280, 8320, 9280, 11200}, {0, 0, 0, 0, 5, 0, 0}, {0, 0, 0, 0, 2, 0, 0}, 0},
      // 18 numbers at 0.10: lost 1.80, won 1.80.
      {{10000, 9820, 10000}, {0, 0, 0, 2, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0}, 0},
      // 36 numbers won gives back what it put down.
      {{10000, 10000}, {0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1}, 0},
      // A step of 0.07 fits no whole groups.
      {{10000, 9993}, {}, {}, 1},
  };
  for (const auto& c : cases) {
    // add_rounds adds to what the object already holds, so each case needs a new one.
    Rounds r;
    add_rounds(c.balances, r);
    EXPECT_EQ(r.played, c.played);
    EXPECT_EQ(r.hits, c.hits);
    EXPECT_EQ(r.unsized, c.unsized);
  }
}

// The total of three runs against the distribution of their sum, enumerated here directly.
TEST(Check, TotalOfTheRunsMatchesDirectEnumeration) {
  const Settings s = quick();
  const odds::Odds exact = odds::exact(inputs::live_game(s.game));
  std::vector<std::pair<Cents, double>> one;
  // Gains are turned into whole cents, so that equal sums compare as equal below. Sums of doubles
  // could differ in the last bit and move weight from "at" to one of the tails.
  for (const auto& [b, p] : exact.distribution) one.emplace_back(std::llround(b * 100) - 10000, p);
  // A mixed total and the two one-sided ones, -35.10, +16.20 and -137.70, so the middle and both
  // tails of the distribution are tried.
  for (const std::vector<Cents>& finals :
       {std::vector<Cents>{10540, 10540, 5410}, {10540, 10540, 10540}, {5410, 5410, 5410}}) {
    Records r;
    Cents total = 0;
    for (const Cents f : finals) {
      r.runs.push_back({10000, 500, 0.1, f >= 10500 ? "Won" : "Lost", f});
      total += f - 10000;
    }
    double below = 0, at = 0, above = 0;
    for (const auto& [a, pa] : one) {
      for (const auto& [b, pb] : one) {
        for (const auto& [c, pc] : one) {
          const Cents t = a + b + c;
          (t < total ? below : t > total ? above : at) += pa * pb * pc;
        }
      }
    }
    const json out = check(r, s);
    SCOPED_TRACE(total);
    // The percentile counts half of the chance of the exact total. With 0.2 below, 0.1 at and 0.7
    // above it is 25.
    EXPECT_NEAR(out["runs"]["total_percentile"].get<double>(), 100 * (below + at / 2), 1e-7);
    // Two-sided: the smaller tail, with the total itself included, is doubled and capped at 1. The
    // same 0.2, 0.1 and 0.7 give 2 * 0.3 = 0.6.
    const double p = std::min(1.0, 2 * std::min(below + at, above + at));
    // The tolerance is relative, with a floor of 1e-12 for the very small p-values of the extreme
    // totals.
    EXPECT_NEAR(out["runs"]["p_total"].get<double>(), p, std::max(1e-9 * p, 1e-12));
    EXPECT_NEAR(out["runs"]["p_won"].get<double>(),
                two_sided(binomial(3, exact.of(odds::Outcome::kWon)),
                          static_cast<std::uint64_t>(std::count_if(
                              finals.begin(), finals.end(), [](Cents f) { return f >= 10500; }))),
                1e-15);
  }
}

TEST(Check, FewSpinsAreTestedBySimulationAndSaySo) {
  // Thirteen spins, five of them 17, where about 0.35 per pocket is expected: too few for the
  // chi-square method, yet uneven enough for a small p.
  Records r = read({{"spins.txt", "17 17 17 17 17 3 4 5 6 7 8 9 10"}});
  const json out = check(r, quick());
  EXPECT_EQ(out["spins"]["pockets"]["method"], "simulated");
  EXPECT_EQ(out["spins"]["groups"]["method"], "simulated");
  EXPECT_LT(out["spins"]["pockets"]["p"].get<double>(), 0.01);
  EXPECT_EQ(out["spins"]["pockets"], check(r, quick())["spins"]["pockets"]);  // a fixed seed
  bool said = false;
  for (const json& line : out["sentences"]) {
    const std::string text = line;
    said |= text.find("simulated tables") != std::string::npos;
    EXPECT_EQ(text.find("rigged"), std::string::npos);
    EXPECT_EQ(text.find("fair"), std::string::npos);
  }
  EXPECT_TRUE(said);
  EXPECT_EQ(out["tests"]["count"], 2);
  const double least = std::min(out["spins"]["pockets"]["p"].get<double>(),
                                out["spins"]["groups"]["p"].get<double>());
  // With two tests, pockets and groups, Holm's correction multiplies the smallest p-value by 2 and
  // caps it at 1: 0.004 becomes 0.008.
  EXPECT_DOUBLE_EQ(out["tests"]["smallest_p_holm"].get<double>(), std::min(1.0, 2 * least));
}

TEST(Check, WordsSayHowOften) {
  EXPECT_EQ(how_often(0.025), "at one table in 40");
  // Large counts are rounded to two leading digits, so 1,234 reads as 1,200. A chance above one
  // half, as in the next case, is told in tenths.
  EXPECT_EQ(how_often(1.0 / 1234), "at one table in 1,200");
  EXPECT_EQ(how_often(0.7), "at 7 tables in 10");
  EXPECT_EQ(how_often(1.0), "at nearly every one");
}

// Records of the stand-in table, which keeps to the odds: each p-value falls below 0.05 in
// 5 % of them, within 4.5 standard errors.
TEST(Check, PValuesAreCalibratedOnTheStandInTable) {
  const double se = std::sqrt(0.05 * 0.95 / kRecords);
  const auto expect_calibrated = [&](const std::string& name, std::size_t below) {
    const double share = static_cast<double>(below) / kRecords;
    EXPECT_NEAR(share, 0.05, 4.5 * se) << name << ": " << below << " of " << kRecords;
  };

  // Spins: 1,000 a record.
  std::size_t pockets = 0, groups = 0;
  for (std::size_t k = 0; k < kRecords; ++k) {
    rotamor_sim::Wheel wheel(1000 + k);
    Records r;
    for (int i = 0; i < 1000; ++i) ++r.pockets[static_cast<std::size_t>(wheel.spin())];
    // The pockets are filled directly, without read_records, so the total has to be set by hand to
    // match their sum.
    r.spins = 1000;
    const json out = check(r, quick());
    pockets += out["spins"]["pockets"]["p"].get<double>() < 0.05;
    groups += out["spins"]["groups"]["p"].get<double>() < 0.05;
  }
  expect_calibrated("pockets", pockets);
  expect_calibrated("groups", groups);

  // Runs: 200 a record, played by the live run's own code on tables of their own.
  study::StudyPlan plan;
  plan.run.casino = "Demo Casino";
  plan.run.table = "European Roulette";
  plan.run.currency = "EUR";
  plan.run.base_unit = 0.1;
  plan.run.initial_balance = 100;
  plan.run.goal = 5;
  plan.run.max_loss = 50;
  plan.run.number = std::vector<std::string>{"Go against", "Martingale"};
  plan.run.to_addr = "player@example.com";
  plan.run.version = "1.0";
  plan.runs = kRecords * 200;
  // Sized beforehand, since on_path may run on several threads at once: each run writes only its
  // own element, which needs no lock.
  std::vector<RunRecord> runs(plan.runs);
  std::vector<Rounds> rounds(kRecords);
  std::mutex rounds_lock;
  study::StudyWatch watch;
  watch.on_path = [&](unsigned, std::size_t i, const study::RunResult& result,
                      const std::vector<study::Cents>& path) {
    runs[i] = {10000, 500, 0.1, halvorn::live::outcome_text(*result.outcome), result.table_final};
    // The path is joined to the starting balance, because the first round can only be sized from
    // the step away from 100.00.
    std::vector<Cents> balances = {10000};
    balances.insert(balances.end(), path.begin(), path.end());
    // The 200 runs of one record share one Rounds and may end on different threads, so adding to
    // it needs the lock. Runs 0 to 199 go to record 0, 200 to 399 to record 1, the same division
    // as the slices taken after run_study returns.
    const std::lock_guard<std::mutex> guard(rounds_lock);
    add_rounds(balances, rounds[i / 200]);
  };
  study::run_study(plan, 4, watch);
  std::size_t won = 0, total = 0, ks = 0, hits = 0;
  for (std::size_t k = 0; k < kRecords; ++k) {
    Records r;
    r.runs.assign(runs.begin() + static_cast<std::ptrdiff_t>(200 * k),
                  runs.begin() + static_cast<std::ptrdiff_t>(200 * (k + 1)));
    r.rounds = rounds[k];
    Settings s = quick();
    // Another seed for each record, so the simulated p-values of different records do not all rest
    // on the same draws.
    s.seed = 100 + k;
    const json out = check(r, s);
    won += out["runs"]["p_won"].get<double>() < 0.05;
    total += out["runs"]["p_total"].get<double>() < 0.05;
    ks += out["runs"]["p_ks"].get<double>() < 0.05;
    hits += out["spins"]["hits"]["p"].get<double>() < 0.05;
  }
  expect_calibrated("won", won);
  expect_calibrated("total", total);
  expect_calibrated("final balances", ks);
  expect_calibrated("hits", hits);
}

}  // namespace
}  // namespace halvorn::check

namespace halvorn::check {
namespace {

// A pocket at twice its chance on the stand-in's wheel: 10,000 spins show it (p < 0.01) at
// nearly every table; the rate at 2,000 spins is reported.
TEST(CheckPower, APocketAtTwiceItsChanceIsFound) {
  rotamor_sim::Bias bias;
  bias.pockets = {17};
  // Weight 2 among 36 pockets of weight 1 gives 17 a chance of 2/38, about 526 hits in 10,000
  // spins against 270 on an even wheel, but only 105 against 54 in 2,000.
  bias.weight = 2;
  const auto rate = [&](int spins) {
    int found = 0;
    for (int table = 0; table < 200; ++table) {
      rotamor_sim::Wheel wheel(5000 + static_cast<std::uint64_t>(table));
      Records r;
      for (int i = 0; i < spins; ++i) ++r.pockets[static_cast<std::size_t>(wheel.spin(bias))];
      r.spins = static_cast<std::uint64_t>(spins);
      found += check(r, quick())["spins"]["pockets"]["p"].get<double>() < 0.01;
    }
    return found / 200.0;
  };
  // At least 198 of the 200 tables. The seeds are fixed, so the rate is the same on every run.
  EXPECT_GE(rate(10'000), 0.99);
  const double at_2000 = rate(2'000);
  ::testing::Test::RecordProperty("found_at_2000_spins", std::to_string(at_2000));
  std::printf("a pocket at twice its chance, 2,000 spins: p < 0.01 at %.1f %% of 200 tables\n",
              100 * at_2000);
}

TEST(CheckPower, TheWheelDrawsItsBias) {
  const rotamor_sim::Bias group = rotamor_sim::parse_bias(
      nlohmann::json::parse(R"({"pockets": [4, 6, 8, 22, 33, 35], "weight": 3})"), "test");
  EXPECT_EQ(group.pockets, (std::vector<int>{4, 6, 8, 22, 33, 35}));
  rotamor_sim::Wheel wheel(1);
  const int draws = 100000;
  int in_group = 0;
  for (int i = 0; i < draws; ++i) {
    const int p = wheel.spin(group);
    in_group += std::find(group.pockets.begin(), group.pockets.end(), p) != group.pockets.end();
  }
  const double chance = 18.0 / 49;  // 6 pockets of weight 3 among 31 of weight 1
  EXPECT_NEAR(in_group / static_cast<double>(draws), chance,
              5 * std::sqrt(chance * (1 - chance) / draws));
  // Refused in turn: a pocket above 36, an empty list, a pocket named twice, a weight of 0, no
  // weight, and both ways of naming pockets at once.
  for (const char* bad : {R"({"pocket": 37, "weight": 2})", R"({"pockets": [], "weight": 2})",
                          R"({"pockets": [3, 3], "weight": 2})", R"({"pocket": 1, "weight": 0})",
                          R"({"pocket": 1})", R"({"pocket": 1, "pockets": [2], "weight": 2})"}) {
    EXPECT_THROW(rotamor_sim::parse_bias(nlohmann::json::parse(bad), "test"), std::runtime_error)
        << bad;
  }
}

}  // namespace
}  // namespace halvorn::check

namespace halvorn::check {
namespace {

// The page's entry point: the same object as the check itself, the page's field texts read as
// the command line reads its options, and every failure an answer with its reason.
TEST(CheckPage, AnswersAsTheCheckDoesAndRefusesWithReasons) {
  const json request = {{"balance", "100"},
                        {"goal", "5"},
                        {"max-loss", "50"},
                        {"base-unit", "0.1"},
                        {"progression", "Martingale"},
                        {"rule", "Follow The Loser"},
                        {"table-limit", "500"},
                        {"files", {{{"name", "runs.jsonl"}, {"text", std::string(kRecordLine)}}}},
                        {"skip_bad", false}};
  json out = json::parse(answer(request.dump()));
  EXPECT_TRUE(out["error"].is_null()) << out["error"];
  out.erase("error");
  // The answer is the check's own object with "error" added, so once that key is gone the two must
  // be equal. The comparison uses default Settings, not quick(), as the request carries no
  // simulation counts.
  EXPECT_EQ(out, check(read({{"runs.jsonl", kRecordLine}}), Settings{}));

  json bad_field = request;
  // Each field is good by itself; the fault is that a maximum loss of 150 exceeds the balance of
  // 100. It must be reported under the field's own name.
  bad_field["max-loss"] = "150";
  out = json::parse(answer(bad_field.dump()));
  EXPECT_FALSE(out["error"].is_null());
  EXPECT_TRUE(out["field_errors"].contains("max-loss")) << out;

  json bad_line = request;
  bad_line["files"] = {{{"name", "s.txt"}, {"text", "1 2\n99\n"}}};
  out = json::parse(answer(bad_line.dump()));
  EXPECT_NE(out["error"].get<std::string>().find("s.txt, line 2"), std::string::npos);
  ASSERT_EQ(out["bad"].size(), 1u);
  // The same request with only the flag changed: the line with 99 is dropped and the 1 and 2
  // before it are counted.
  bad_line["skip_bad"] = true;
  out = json::parse(answer(bad_line.dump()));
  EXPECT_TRUE(out["error"].is_null());
  EXPECT_EQ(out["spins"]["count"], 2);

  // Even a request that is not JSON gets a JSON answer with an error, not an exception.
  EXPECT_FALSE(json::parse(answer("{not json"))["error"].is_null());
}

}  // namespace
}  // namespace halvorn::check
