/*
 * Measures how far a record of roulette spins and runs lies from what the odds lead one to expect.
 * `answer` turns a JSON request into settings and records and hands them to `check`, which tests
 * the spin counts, the hits of the bets and then the runs that match the settings. Each test is
 * appended to one list, and the sentences and the correction for multiple tests are made from that
 * list at the end, so a new test has to be added before that point. Solving a game is costly, so
 * each thread keeps its last solution. `check` throws on unreadable lines, and `answer` turns
 * exceptions into an error reply.
 */
#include "analysis/check/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "analysis/check/stats.h"
#include "analysis/odds/figures.h"
#include "analysis/odds/odds.h"
#include "strategy/live/groups.h"

namespace halvorn::check {

namespace {

using nlohmann::json;

constexpr double kLeastExpected = 5;  // below this a count's test is simulated
// Limits the lines quoted in the message; the exception still carries the whole list.
constexpr std::size_t kShownLines = 20;

double money(Cents cents) { return static_cast<double>(cents) / 100; }
// Rounds instead of truncating: 0.29 * 100 is slightly below 29 in floating point and would
// otherwise become 28 cents.
Cents to_cents(double amount) { return static_cast<Cents>(std::llround(amount * 100)); }

std::string number_text(double x, const char* format = "%.4g") {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

// A whole number with a comma every three digits: "100,000".
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string p_text(double p) {
  // Also covers a p that has underflowed to 0, which would otherwise be printed as an
  // impossibility.
  if (p < 1e-300) return "p < 1e-300";
  return "p = " + number_text(p, p < 0.001 ? "%.2g" : "%.3f");
}

// `simulated` records which way `p` was found, as the wording and the JSON name the method.
struct CountTest {
  double statistic = 0, p = 0;
  bool simulated = false;
};

// The smallest count whose cumulative chance reaches q.
std::uint64_t quantile(const Lattice& d, double q) {
  double f = 0;
  for (std::size_t i = 0; i < d.pmf.size(); ++i) {
    f += d.pmf[i];
    if (f >= q) return d.first + i;
  }
  // Rounding can leave the sum of the chances just short of q; the largest count is then the
  // answer. The lattice must have at least one entry.
  return d.first + d.pmf.size() - 1;
}

// `counts` and `chances` must list the same categories in the same order, since a reader pairs
// them by index.
json count_json(const CountTest& t, const std::vector<std::uint64_t>& counts,
                const std::vector<double>& chances, std::uint64_t n) {
  json expected = json::array(), low = json::array(), high = json::array();
  for (const double c : chances) {
    expected.push_back(static_cast<double>(n) * c);
    // Where each count falls 95 % of the time, on its own, at a table that keeps to the odds.
    const Lattice d = binomial(n, c);
    low.push_back(quantile(d, 0.025));
    high.push_back(quantile(d, 0.975));
  }
  return {{"statistic", t.statistic},
          {"p", t.p},
          {"method", t.simulated ? "simulated" : "chi-square"},
          {"counts", counts},
          {"expected", expected},
          {"low", low},
          {"high", high}};
}

// The 5 % and 95 % points of the total of n runs, at 0 and up to 12 numbers of runs up to `runs`:
// the band the running total of a record falls in 90 % of the time at each.
json total_band(const odds::Odds& exact, double start, std::uint64_t runs) {
  json band = json::array({{{"runs", 0}, {"low", 0.0}, {"high", 0.0}}});
  const std::uint64_t points = std::min<std::uint64_t>(runs, 12);
  const Cents origin = static_cast<Cents>(std::llround(start * 100));
  for (std::uint64_t j = 1; j <= points; ++j) {
    // Division rounded up, so the last point is exactly `runs`: 100 runs in 12 points begin at 9
    // and end at 100. The cast to int relies on the caller having limited `runs`, as `check` does
    // with kMaxSeriesRuns.
    const int n = static_cast<int>((runs * j + points - 1) / points);
    std::vector<std::pair<double, double>> sum;
    odds::series(exact, start, n, &sum);
    // Adding up the chances gives percentiles because the balances are taken in ascending order.
    double f = 0;
    std::optional<double> low, high;
    for (const auto& [balance, p] : sum) {
      f += p;
      // The start is subtracted in whole cents, so no floating-point remainder shows in the total.
      const double total = static_cast<double>(std::llround(balance * 100) - origin) / 100;
      if (!low && f >= 0.05) low = total;
      if (!high && f >= 0.95) high = total;
    }
    // If rounding keeps the sum under 0.95, the highest balance stands in. `high` must be settled
    // first because `low` may fall back on it.
    if (!high) high = static_cast<double>(std::llround(sum.back().first * 100) - origin) / 100;
    if (!low) low = high;
    band.push_back({{"runs", n}, {"low", *low}, {"high", *high}});
  }
  return band;
}

std::vector<std::uint64_t> group_counts(const std::array<std::uint64_t, kPockets>& pockets) {
  std::vector<std::uint64_t> counts(7, 0);
  for (int n = 0; n < kPockets; ++n) {
    // Index 0 is for the pocket 0 and 1 to 6 for the groups, in the order of group_chances; this
    // needs group_of to return -1 for 0.
    counts[static_cast<std::size_t>(live::group_of(n) + 1)] += pockets[static_cast<std::size_t>(n)];
  }
  return counts;
}

const std::vector<double>& pocket_chances() {
  static const std::vector<double> chances(kPockets, 1.0 / kPockets);
  return chances;
}
const std::vector<double>& group_chances() {
  // One pocket and six groups of six make up the 37, so the chances add up to 1.
  static const std::vector<double> chances = {1.0 / 37, 6.0 / 37, 6.0 / 37, 6.0 / 37,
                                              6.0 / 37, 6.0 / 37, 6.0 / 37};
  return chances;
}

// Both count tests of the spins: from the chi-square distribution when every expected count is
// at least 5, else from simulated tables of as many spins.
std::pair<CountTest, CountTest> spin_tests(const Records& r, const Settings& s) {
  const std::vector<std::uint64_t> pockets(r.pockets.begin(), r.pockets.end());
  const std::vector<std::uint64_t> groups = group_counts(r.pockets);
  CountTest p{pearson(pockets, pocket_chances()), 0, false};
  CountTest g{pearson(groups, group_chances()), 0, false};
  // 185 spins give exactly 5 per pocket and use the chi-square distribution; 184 are simulated.
  // The groups follow the same switch, although six of them expect six times as many.
  const double least = static_cast<double>(r.spins) / kPockets;  // 0 has the smallest chance
  if (least >= kLeastExpected) {
    // The degrees of freedom are one less than the number of categories, because the counts must
    // add up to the spins: 36 here and 6 for the groups.
    p.p = chi_square_survival(p.statistic, kPockets - 1);
    g.p = chi_square_survival(g.statistic, 6);
    return {p, g};
  }
  p.simulated = g.simulated = true;
  // Seeded from the settings, so the same record with the same settings gives the same p.
  Generator wheel(s.seed);
  std::size_t pockets_as_far = 0, groups_as_far = 0;
  std::vector<std::uint64_t> sp(kPockets), sg(7);
  // Each simulated table is drawn once and serves both tests, its group counts being summed from
  // its pocket counts.
  for (std::size_t k = 0; k < s.table_simulations; ++k) {
    std::fill(sp.begin(), sp.end(), 0);
    for (std::uint64_t i = 0; i < r.spins; ++i)
      ++sp[static_cast<std::size_t>(wheel.below(kPockets))];
    std::fill(sg.begin(), sg.end(), 0);
    for (int n = 0; n < kPockets; ++n)
      sg[static_cast<std::size_t>(live::group_of(n) + 1)] += sp[static_cast<std::size_t>(n)];
    // Statistics equal in exact arithmetic count as reached.
    if (pearson(sp, pocket_chances()) >= p.statistic - 1e-9) ++pockets_as_far;
    if (pearson(sg, group_chances()) >= g.statistic - 1e-9) ++groups_as_far;
  }
  // The record itself counts as one of the tables, so p cannot be 0: with 9999 simulations, 49 of
  // them as far out, p is 50 / 10000 = 0.005.
  const double all = static_cast<double>(s.table_simulations + 1);
  p.p = static_cast<double>(pockets_as_far + 1) / all;
  g.p = static_cast<double>(groups_as_far + 1) / all;
  return {p, g};
}

// The exact odds of the last game asked for, and the distribution of the total of the last
// number of its runs: a caller that checks many records of one setting solves it once.
struct Solved {
  std::optional<odds::LiveGame> game;
  odds::Odds exact;
  int runs = 0;
  std::vector<std::pair<double, double>> sum;
  std::uint64_t band_runs = 0;  // of `band`; 0: none yet
  json band;
};

// The key of the cache in `solved`. A new field of LiveGame that affects the odds has to be
// compared here too, or a solution of another game is returned. Exact comparison of doubles is
// enough, as a near miss merely costs a new solution.
bool same(const odds::LiveGame& a, const odds::LiveGame& b) {
  return a.progression == b.progression && a.base_unit == b.base_unit &&
         a.initial_balance == b.initial_balance && a.goal == b.goal && a.max_loss == b.max_loss &&
         a.table_limit == b.table_limit && a.rule == b.rule;
}

// The reference points to the thread's single entry, so a later call with another game overwrites
// what it refers to.
Solved& solved(const odds::LiveGame& game) {
  thread_local Solved last;
  if (!last.game || !same(*last.game, game)) {
    // The key is cleared first and set last: if `exact` throws, the entry is left empty instead of
    // pairing the old game with partly replaced odds.
    last.game.reset();
    last.exact = odds::exact(game);
    last.runs = 0;
    last.band_runs = 0;
    last.game = game;
  }
  return last;
}

// `start` is not compared, so callers must pass the same one for the same game. As in `solved`,
// the number of runs is 0 while the series is computed, so a throw leaves no stale sum marked as
// valid.
const std::vector<std::pair<double, double>>& sum_of(Solved& s, double start, int runs) {
  if (s.runs != runs) {
    s.runs = 0;
    odds::series(s.exact, start, runs, &s.sum);
    s.runs = runs;
  }
  return s.sum;
}

// `detail` opens the sentence about the test; `label` names it within the closing sentence about
// the smallest p.
struct Test {
  std::string label;
  double p;
  std::string detail;
};

}  // namespace

std::string answer(const std::string& request) {
  // Declared outside the try block because the handlers put it into their replies as well.
  json field_errors = json::object();
  try {
    const json r = json::parse(request);
    Settings s;
    std::vector<inputs::Field> used;
    for (const inputs::FieldInfo& f : inputs::fields()) {
      // A field that the request omits keeps the value it has in Settings and is not listed in
      // `used`.
      if (!f.page_id || !r.contains(f.page_id)) continue;
      used.push_back(f.field);
      if (const auto problem =
              inputs::read_field(f.field, r[f.page_id].get<std::string>(), s.game)) {
        field_errors[f.page_id] = inputs::message(*problem, inputs::Naming::kPage);
      }
    }
    // Looks at the settings together, after each has been read by itself. A field that already has
    // a message keeps it, so the reading error takes precedence.
    for (const inputs::Problem& p : inputs::check(s.game, inputs::Game::kLive, used)) {
      const char* id = inputs::info(p.field).page_id;
      if (!field_errors.contains(id)) field_errors[id] = inputs::message(p, inputs::Naming::kPage);
    }
    // Bad settings end the request before any file is read.
    if (!field_errors.empty()) {
      return json{{"error", "a setting is not good"},
                  {"field_errors", field_errors},
                  {"bad", json::array()}}
          .dump();
    }
    s.skip_bad = r.value("skip_bad", false);
    Records records;
    for (const json& file : r.at("files")) {
      // All files add to the same Records and are therefore judged as one record.
      read_records(file.at("name").get<std::string>(), file.at("text").get<std::string>(), records);
    }
    json out = check(records, s);
    out["error"] = nullptr;
    return out.dump();
  } catch (const Unreadable& e) {
    // Handled apart from other exceptions so that the reply lists the bad lines with file, line
    // and reason.
    json bad = json::array();
    for (const BadLine& b : e.bad)
      bad.push_back({{"file", b.file}, {"line", b.line}, {"why", b.why}});
    return json{{"error", e.what()}, {"field_errors", field_errors}, {"bad", bad}}.dump();
  } catch (const std::exception& e) {
    return json{{"error", e.what()}, {"field_errors", field_errors}, {"bad", json::array()}}.dump();
  }
}

std::string how_often(double p) {
  if (p < 1e-300) return "at fewer than one table in 10^300";
  if (p >= 0.5) {
    // 0.62 becomes "6 tables in 10"; 0.97 rounds to 10 and is worded as nearly every one.
    const long tenths = std::lround(p * 10);
    return tenths >= 10 ? "at nearly every one" : "at " + std::to_string(tenths) + " tables in 10";
  }
  // One in N, N to two significant digits.
  const double n = 1 / p;
  // The scale leaves two digits before the rounding: p = 0.0003 gives n = 3333 and a scale of 100,
  // hence "3,300". Below 100 a whole number has no more than two digits anyway, so 0.03 gives 33.
  const double scale = std::pow(10.0, std::floor(std::log10(n)) - 1);
  const double rounded = n < 100 ? std::round(n) : std::round(n / scale) * scale;
  // Besides being unreadable with commas, larger numbers could exceed the integer type used below.
  if (rounded > 1e15) return "at one table in " + number_text(rounded, "%.1e");
  return "at one table in " + grouped(static_cast<std::uint64_t>(rounded));
}

json check(const Records& r, const Settings& s) {
  // Stands before all computing, so a record with unreadable lines yields no figures unless the
  // caller asked to skip them.
  if (!r.bad.empty() && !s.skip_bad) {
    std::string message = std::to_string(r.bad.size()) +
                          (r.bad.size() == 1 ? " line cannot be read" : " lines cannot be read") +
                          "; nothing is computed (--skip-bad leaves them out):";
    for (std::size_t i = 0; i < std::min(r.bad.size(), kShownLines); ++i) {
      message +=
          "\n  " + r.bad[i].file + ", line " + std::to_string(r.bad[i].line) + ": " + r.bad[i].why;
    }
    if (r.bad.size() > kShownLines) {
      message += "\n  and " + std::to_string(r.bad.size() - kShownLines) + " more";
    }
    throw Unreadable(message, r.bad);
  }
  const inputs::GameInputs& in = s.game;
  json out;
  json files = json::array();
  for (const FileSummary& f : r.files) {
    files.push_back({{"file", f.file}, {"format", format_name(f.format)}, {"lines", f.lines}});
  }
  out["input"] = {{"balance", in.balance},
                  {"goal", in.goal},
                  {"base_unit", in.base_unit},
                  {"max_loss", in.max_loss},
                  {"progression", inputs::text(in.progression)},
                  {"rule", inputs::text(in.rule)},
                  {"table_limit", in.table_limit},
                  {"files", files}};
  json notes = json::array();
  std::vector<Test> tests;

  // Which runs count: those of the settings, and played to their end.
  std::map<std::string, std::uint64_t> left_out;
  std::vector<const RunRecord*> runs;
  const Cents start = to_cents(in.balance), goal = to_cents(in.goal);
  for (const RunRecord& run : r.runs) {
    // A run is counted under the first reason that applies. Settings that the record does not
    // state are taken as matching. Balances and goals are compared in whole cents, the base unit
    // with a small tolerance.
    if (run.outcome == "error") {
      ++left_out["a study's run that ended with an error"];
    } else if (run.initial_balance && *run.initial_balance != start) {
      ++left_out["another starting balance than " + number_text(in.balance, "%.2f")];
    } else if (run.goal && *run.goal != goal) {
      ++left_out["another goal than " + number_text(in.goal, "%.2f")];
    } else if (run.base_unit && std::fabs(*run.base_unit - in.base_unit) > 1e-9) {
      ++left_out["another base unit than " + inputs::shortest(in.base_unit)];
    } else {
      // Points into `r.runs`, which does not change during the call.
      runs.push_back(&run);
    }
  }
  json skipped_lines = json::array();
  for (const BadLine& b : r.bad) {
    skipped_lines.push_back({{"file", b.file}, {"line", b.line}, {"why", b.why}});
  }
  json skipped_records = json::array();
  for (const auto& [why, count] : left_out) {
    skipped_records.push_back({{"why", why}, {"count", count}});
  }
  if (r.rounds.unsized > 0) {
    skipped_records.push_back(
        {{"why", "a step of the balance series that fits no round of whole groups"},
         {"count", r.rounds.unsized}});
  }
  out["skipped"] = {{"lines", skipped_lines}, {"records", skipped_records}};

  // The spins.
  json spins = nullptr;
  std::uint64_t rounds = 0;
  for (const std::uint64_t n : r.rounds.played) rounds += n;
  // Spins and rounds are counted separately, so the hits can be tested in a record that has no
  // spins, and the other way round.
  if (r.spins > 0 || rounds > 0) {
    spins = {{"count", r.spins}, {"pockets", nullptr}, {"groups", nullptr}, {"hits", nullptr}};
    if (r.spins > 0) {
      const auto [pt, gt] = spin_tests(r, s);
      spins["pockets"] =
          count_json(pt, std::vector<std::uint64_t>(r.pockets.begin(), r.pockets.end()),
                     pocket_chances(), r.spins);
      spins["groups"] = count_json(gt, group_counts(r.pockets), group_chances(), r.spins);
      const std::string how = pt.simulated ? "from " + grouped(s.table_simulations) +
                                                 " simulated tables, since some pocket expects "
                                                 "fewer than 5"
                                           : "chi-square";
      tests.push_back({"the 37 pockets", pt.p,
                       "The counts of the 37 pockets in " + grouped(r.spins) + " spins"});
      tests.back().detail += " (" + how + ")";
      tests.push_back({"0 and the six groups", gt.p,
                       "The counts of 0 and the six groups (" +
                           std::string(gt.simulated ? "simulated" : "chi-square") + ")"});
    }
    if (rounds > 0) {
      // A certain total of 0, the neutral start for the convolutions below. Rounds on different
      // numbers of groups have different chances, so their hits do not follow a single binomial;
      // the distributions are combined one by one.
      Lattice hits{0, {1.0}};
      std::uint64_t hit = 0;
      double expected = 0;
      for (std::size_t k = 1; k < r.rounds.played.size(); ++k) {
        if (r.rounds.played[k] == 0) continue;
        // The index k is the number of groups bet on, six numbers each: k = 2 covers 12 of 37, a
        // chance of about 0.324.
        const double chance = 6.0 * static_cast<double>(k) / 37;
        hits = convolve(hits, binomial(r.rounds.played[k], chance));
        hit += r.rounds.hits[k];
        expected += static_cast<double>(r.rounds.played[k]) * chance;
      }
      const double p = two_sided(hits, hit);
      json sizes = json::object();
      for (std::size_t k = 1; k < r.rounds.played.size(); ++k) {
        if (r.rounds.played[k] > 0) {
          // Keyed by the numbers covered, not the groups: k = 2 is stored under "12".
          sizes[std::to_string(6 * k)] = {{"rounds", r.rounds.played[k]},
                                          {"hits", r.rounds.hits[k]}};
        }
      }
      spins["hits"] = {{"rounds", rounds},
                       {"hits", hit},
                       {"expected", expected},
                       {"p", p},
                       {"by_numbers", sizes}};
      tests.push_back({"the hits", p,
                       "The hits of the " + grouped(rounds) + " rounds bet (" + grouped(hit) +
                           ", " + number_text(expected, "%.1f") + " expected)"});
    }
  }
  out["spins"] = spins;

  // The runs.
  json runs_json = nullptr;
  if (!runs.empty()) {
    Solved& solve = solved(inputs::live_game(in));
    const odds::Odds& exact = solve.exact;
    const auto n = static_cast<std::uint64_t>(runs.size());
    std::map<std::string, std::uint64_t> outcomes;
    std::map<std::int64_t, std::uint64_t> finals;
    // Kept in whole cents so that it can be compared exactly with the totals of the distribution.
    Cents total = 0;
    for (const RunRecord* run : runs) {
      ++outcomes[run->outcome];
      ++finals[run->final_balance];
      total += run->final_balance - start;
    }
    const double p_won_chance = exact.of(odds::Outcome::kWon);
    // Indexing adds the entry with a count of 0 when no run was won.
    const std::uint64_t won = outcomes["Won"];
    const double p_won = two_sided(binomial(n, p_won_chance), won);
    tests.push_back({"the count of Won", p_won,
                     "The count of Won (" + grouped(won) + " of " + grouped(n) + " runs, " +
                         number_text(static_cast<double>(n) * p_won_chance, "%.1f") +
                         " expected)"});

    json total_percentile = nullptr, p_total = nullptr;
    // Tested before the cast to int. If the series proves too large in spite of this, the
    // exception becomes a note and the tests that follow are still made.
    if (n <= static_cast<std::uint64_t>(odds::kMaxSeriesRuns)) {
      try {
        const auto& sum = sum_of(solve, in.balance, static_cast<int>(n));
        double below = 0, at = 0, above = 0;
        for (const auto& [balance, p] : sum) {
          const Cents t = to_cents(balance) - start;
          (t < total ? below : t > total ? above : at) += p;
        }
        // Half the chance of the total itself is counted: 0.30 below and 0.10 at it give the 35th
        // percentile.
        total_percentile = 100 * (below + at / 2);
        // The band is kept with the solved game and computed anew when the number of runs changes.
        // Setting band_runs to 0 first marks it as missing should the computation throw.
        if (solve.band_runs != n) {
          solve.band_runs = 0;
          solve.band = total_band(exact, in.balance, n);
          solve.band_runs = n;
        }
        out["band"] = solve.band;
        // Twice the smaller tail, both tails including the total itself. With 0.30 below, 0.10 at
        // and 0.60 above, the tails are 0.40 and 0.70 and p is 0.80. Near the middle the doubled
        // tail can exceed 1, hence the cap.
        p_total = std::min(1.0, 2 * std::min(below + at, above + at));
        tests.push_back({"the total", p_total.get<double>(),
                         "The total of the " + grouped(n) + " runs (" +
                             number_text(money(total), "%+.2f") + ", at the " +
                             number_text(total_percentile.get<double>(), "%.1f") + " percentile)"});
      } catch (const odds::TooLarge& e) {
        notes.push_back(std::string("The total is not tested: ") + e.what());
      }
    } else {
      notes.push_back(
          "The total is not tested: the exact distribution of a total is computed "
          "for at most " +
          std::to_string(odds::kMaxSeriesRuns) + " runs, not " + grouped(n));
    }

    std::vector<std::pair<std::int64_t, double>> one;
    // Converted to cents to match the integer keys of `finals`; floating-point balances might miss
    // each other by a rounding error.
    for (const auto& [balance, p] : exact.distribution) one.emplace_back(to_cents(balance), p);
    const double ks = ks_distance(one, finals);
    // The p-value is simulated from this same distribution. The seed differs by one from that of
    // spin_tests, so the two simulations do not start from the same state.
    const double p_ks = ks_simulated_p(one, n, ks, s.record_simulations, s.seed + 1);
    tests.push_back({"the final balances", p_ks,
                     "The final balances (Kolmogorov-Smirnov distance " + number_text(ks, "%.4f") +
                         ", from " + grouped(s.record_simulations) + " simulated records)"});

    json outcome_json = json::array();
    for (std::size_t o = 0; o < live::kOutcomes; ++o) {
      // The text is the key into `outcomes`, and the same index picks the chance from `exact.p`,
      // so both must keep one order. An outcome that did not occur gets a count of 0.
      const char* name = live::kOutcomeTexts[o];
      outcome_json.push_back({{"outcome", name},
                              {"count", outcomes[name]},
                              {"chance", exact.p[o]},
                              {"expected", static_cast<double>(n) * exact.p[o]}});
    }
    json path = json::array();
    Cents running = 0;
    // Sums in cents in the order of the record and converts at each step, so the curve has one
    // point per counted run.
    for (const RunRecord* run : runs) path.push_back(money(running += run->final_balance - start));
    runs_json = {{"count", n},
                 {"won", won},
                 {"expected_won", static_cast<double>(n) * p_won_chance},
                 {"p_won", p_won},
                 {"total", money(total)},
                 {"total_percentile", total_percentile},
                 {"p_total", p_total},
                 {"ks", ks},
                 {"p_ks", p_ks},
                 {"outcomes", outcome_json},
                 {"running_total", path}};
  }
  out["runs"] = runs_json;

  // The words.
  json sentences = json::array();
  // The sentences follow the order in which the tests were added.
  for (const Test& t : tests) {
    sentences.push_back(t.detail +
                        ": among tables that keep to the odds, a record this far "
                        "from them comes up " +
                        how_often(t.p) + " (" + p_text(t.p) + ").");
  }
  // Keeps the key present when the total was not tested or there were no runs.
  if (!out.contains("band")) out["band"] = nullptr;
  json smallest = nullptr;
  if (!tests.empty()) {
    const auto least = std::min_element(tests.begin(), tests.end(),
                                        [](const Test& a, const Test& b) { return a.p < b.p; });
    const double m = static_cast<double>(tests.size());
    // Holm's correction multiplies the smallest p by the number of tests: 0.02 among 4 tests
    // becomes 0.08. The product is capped at 1, and a single test keeps its p.
    smallest = std::min(1.0, m * least->p);
    if (tests.size() > 1) {
      // The chance that at least one of m independent tests falls to 0.05 or below: for 6 tests it
      // is 1 - 0.735 = 0.265, which how_often words as one table in 4.
      const double some = 1 - std::pow(0.95, m);
      sentences.push_back(
          std::to_string(tests.size()) +
          " tests were made. Even at a table that keeps to the "
          "odds, each test comes out at p = 0.05 or below at one table in 20, so some test of " +
          std::to_string(tests.size()) + " does " + how_often(some) + ". Corrected for the " +
          std::to_string(tests.size()) + " tests (Holm), the smallest p-value, that of " +
          least->label + ", is " + number_text(smallest.get<double>(), "%.3g") + ": " +
          how_often(smallest.get<double>()) + ".");
    }
    sentences.push_back("The check tells how unusual the record is, not why.");
  }
  out["tests"] = {{"count", tests.size()}, {"smallest_p_holm", smallest}};
  out["sentences"] = sentences;
  out["notes"] = notes;
  return out;
}

}  // namespace halvorn::check
