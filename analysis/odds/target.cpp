#include "analysis/odds/target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "analysis/odds/solves.h"
#include "analysis/odds/sweep_common.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"

namespace halvorn::odds {
namespace {

using Cents = std::int64_t;

std::string amount(Cents cents) { return money_text(static_cast<double>(cents) / 100); }

// The target as the player typed it.
std::string percent(double chance) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g %%", 100 * chance);
  return text;
}

// A chance the engine found, as the table shows it.
std::string chance_text(double chance) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f %%", 100 * chance);
  return text;
}

// The solves of one row, within the row's budget, through the memo `solves`; each setting
// (goal and loss limit) is solved at most once, a refusal included, and a search that comes
// back to it takes what was found. A setting the memo already held counts against the budget
// as its solve would: the row's answer does not depend on what was solved before it.
class Prober {
 public:
  Prober(TargetRow& row, std::uint64_t budget, Solves& solves)
      : row_(row), budget_(budget), solves_(solves) {}

  // The odds of `game`, whose cost grows with `size` (the amount searched, in cents); none when
  // its foreseen states would take the row past its budget, or the engine refuses it.
  const Odds* probe(const LiveGame& game, Cents size) {
    const std::pair<Cents, Cents> key = {live::booking::cents_of_rounded(game.goal),
                                         live::booking::cents_of_rounded(game.max_loss)};
    if (const auto known = probed_.find(key); known != probed_.end()) {
      if (known->second) costs_[size] = known->second->states;
      return known->second.get();
    }
    // Only the first solve, which nothing foresees, may take the row past its budget; a later
    // one follows the rounds before a third group no further than the budget left.
    std::size_t most_opening = kMostOpeningStates;
    if (row_.solves > 0) {
      if (row_.states >= budget_ || foresee(size) > budget_ - row_.states) return nullptr;
      most_opening =
          static_cast<std::size_t>(std::min<std::uint64_t>(most_opening, budget_ - row_.states));
    }
    std::shared_ptr<const Odds> odds;
    try {
      odds = solves_.exact(game, most_opening, Solves::Reads::kAllButFinalBalances);
    } catch (const TooLarge&) {
    } catch (const std::invalid_argument&) {
      // an amount past exact hundredths: far beyond any budget
    }
    probed_.emplace(key, odds);
    if (!odds) return nullptr;
    ++row_.solves;
    row_.states += odds->states;
    costs_[size] = odds->states;
    return odds.get();
  }

  // Each search foresees its costs from its own solves.
  void new_search() { costs_.clear(); }

  Solves& solves() { return solves_; }

 private:
  // The states of a solve at `size`: those of the nearest size solved above it, else those of
  // the largest one below, grown in proportion.
  std::uint64_t foresee(Cents size) const {
    const auto above = costs_.lower_bound(size);
    if (above != costs_.end()) return above->second;
    if (costs_.empty()) return 0;
    const auto& [largest, states] = *costs_.rbegin();
    return static_cast<std::uint64_t>(static_cast<double>(states) * static_cast<double>(size) /
                                      static_cast<double>(std::max<Cents>(largest, 1)));
  }

  TargetRow& row_;
  std::uint64_t budget_;
  Solves& solves_;
  // By goal and loss limit, in cents: the odds, or null where the engine refused.
  std::map<std::pair<Cents, Cents>, std::shared_ptr<const Odds>> probed_;
  std::map<Cents, std::uint64_t> costs_;  // this search's solves: states by size
};

// The largest x in [low, high] for which P(Won) reaches `threshold`, which holds on a prefix of
// the range. `start` is probed first; from a good x the search goes on to `from_good(x)`, from
// a bad one to `from_bad(x)`, until both sides are found, and then halves the bracket. A bad x
// at which `settled` holds is as far as the search goes toward `low`: P(Won) is the same there
// and beyond.
struct Search {
  std::function<LiveGame(Cents)> game;
  std::function<Cents(Cents)> size;  // what the cost of a solve grows with
  std::function<Cents(Cents)> from_good, from_bad;
  std::function<bool(const Odds&)> settled = [](const Odds&) { return false; };
  Cents low = 0, high = 0, start = 0;
  double threshold = 0;
};

struct Found {
  std::optional<Cents> good, bad;  // the largest x known good, the smallest known bad
  const Odds* at_good = nullptr;
  const Odds* at_bad = nullptr;
  bool stopped = false;  // by the budget
};

Found search(Prober& prober, const Search& s) {
  prober.new_search();
  Found f;
  auto probe = [&](Cents x) {
    const Odds* odds = prober.probe(s.game(x), s.size(x));
    if (!odds) {
      f.stopped = true;
      return false;
    }
    if (odds->of(Outcome::kWon) >= s.threshold) {
      f.good = x;
      f.at_good = odds;
    } else {
      f.bad = x;
      f.at_bad = odds;
    }
    return true;
  };
  if (!probe(s.start)) return f;
  while (f.good && !f.bad && *f.good < s.high) {
    if (!probe(std::clamp(s.from_good(*f.good), *f.good + 1, s.high))) return f;
  }
  while (f.bad && !f.good && *f.bad > s.low && !s.settled(*f.at_bad)) {
    if (!probe(std::clamp(s.from_bad(*f.bad), s.low, *f.bad - 1))) return f;
  }
  while (f.good && f.bad && *f.bad - *f.good > 1) {
    if (!probe(*f.good + (*f.bad - *f.good) / 2)) return f;
  }
  return f;
}

// The amounts of a table's rows, in cents, and what every row's settings share.
struct Setting {
  Cents balance = 0, goal = 0, loss = 0;
  Cents most_goal = 0, most_loss = 0;  // the goal line, and the balance a loss limit above it
                                       // needs, stay within the engine's exact hundredths
  std::optional<double> table_limit;
  decltype(LiveGame::rule) rule;
  double chance = 0;
  std::uint64_t budget = 0;
};

// What one of a row's two searches looks for: the goal (`rising`: a good amount is a lower
// bound of the answer) or the loss limit (an upper one). `value_of` turns a searched x into the
// amount; `game_at` gives the game at an amount; `none` begins the note where no amount reaches
// the target.
struct Sought {
  bool rising = true;
  const char* what = "";
  std::function<Cents(Cents)> value_of;
  std::function<LiveGame(Cents)> game_at;
  std::string none;
};

// The answer of a search the budget stopped: the bracket it had reached.
TargetAnswer stopped_answer(const Found& f, const Sought& sought, std::uint64_t budget) {
  TargetAnswer a;
  if (f.good) a.known_good = static_cast<double>(sought.value_of(*f.good)) / 100;
  if (f.bad) a.known_bad = static_cast<double>(sought.value_of(*f.bad)) / 100;
  a.beyond_budget = true;
  a.note =
      "beyond the budget of " + std::to_string(budget) + " states: the " + sought.what + " is ";
  const bool rising = sought.rising;
  if (f.good) {
    a.note += (rising ? "at least " : "at most ") + amount(sought.value_of(*f.good));
    if (f.bad) a.note += (rising ? ", below " : ", above ") + amount(sought.value_of(*f.bad));
  } else if (f.bad) {
    a.note += (rising ? "below " : "above ") + amount(sought.value_of(*f.bad));
  } else {
    a.note += "not known";
  }
  return a;
}

// A loss limit above the balance needs a balance as large.
void note_balance_needed(TargetAnswer& a, const Sought& sought, const Setting& s, Cents x) {
  if (!sought.rising && x > s.balance) a.balance_needed = static_cast<double>(x) / 100;
}

// The answer where no amount reaches the target: the best chance there is, where the search
// ended, and how far it holds, by the same search for that chance (less kSameChance) from
// there.
TargetAnswer best_answer(Prober& prober, const Search& s, const Found& f, const Sought& sought,
                         const Setting& setting) {
  TargetAnswer a;
  a.known_bad = static_cast<double>(sought.value_of(*f.bad)) / 100;
  const double best = f.at_bad->of(Outcome::kWon);
  a.best_p_won = best;
  if (best == 0) {
    a.no_round = f.at_bad->expected_spins == 0;
    a.note = sought.none + (a.no_round ? ": no round is played" : ": no run wins");
    return a;
  }
  Search same = s;
  same.threshold = best - kSameChance;
  same.start = *f.bad;
  const Found reach = search(prober, same);
  const Cents at = sought.value_of(reach.good.value_or(*f.bad));
  a.best_at_p_won = (reach.good ? reach.at_good : f.at_bad)->of(Outcome::kWon);
  a.best_at = static_cast<double>(at) / 100;
  a.best_at_beyond_budget = reach.stopped;
  note_balance_needed(a, sought, setting, at);
  a.note = sought.none + ": at most " + chance_text(best) + ", at " + sought.what + "s " +
           (sought.rising ? "up to " : "from ") + (reach.stopped ? "at least " : "") + amount(at);
  if (a.balance_needed) a.note += ": a balance of at least " + amount(at);
  return a;
}

// The answer of the search `s`, as found in `f`.
TargetAnswer answer(Prober& prober, const Search& s, const Found& f, const Sought& sought,
                    const Setting& setting) {
  if (f.stopped) return stopped_answer(f, sought, setting.budget);
  if (!f.good) return best_answer(prober, s, f, sought, setting);
  TargetAnswer a;
  a.known_good = static_cast<double>(sought.value_of(*f.good)) / 100;
  if (f.bad) a.known_bad = static_cast<double>(sought.value_of(*f.bad)) / 100;
  const Cents x = sought.value_of(*f.good);
  a.value = static_cast<double>(x) / 100;
  note_balance_needed(a, sought, setting, x);
  const Odds& odds = *f.at_good;
  a.p_won = odds.of(Outcome::kWon);
  const Figures fig = figures(sought.game_at(x), odds, prober.solves());
  a.expected_result = fig.expected_result;
  a.max_stake = fig.max_stake;
  if (f.at_bad) a.p_won_one_cent_further = f.at_bad->of(Outcome::kWon);
  if (a.balance_needed) {
    a.note = "needs a loss limit of " + amount(x) + ": a balance of at least " + amount(x);
  }
  return a;
}

// The row of `progression` at `base_unit`: both searches, which share their solves.
TargetRow target_row(Progression progression, double base_unit, const Setting& s, Solves& solves) {
  TargetRow row;
  row.progression = progression;
  row.base_unit = base_unit;
  if (const auto why = live::booking::unplaceable(base_unit, progression)) {
    row.error = *why;
    return row;
  }
  Prober prober(row, s.budget, solves);
  // A loss limit above the balance is played with a balance as large.
  const auto with = [&](Cents g, Cents m) {
    return LiveGame{progression,
                    base_unit,
                    static_cast<double>(std::max(s.balance, m)) / 100,
                    static_cast<double>(g) / 100,
                    static_cast<double>(m) / 100,
                    s.table_limit,
                    s.rule};
  };
  try {
    // The goal, from one cent up: the cost of a solve grows with the goal, so the search goes
    // up by doubling it and down straight to one cent.
    Search goals;
    goals.game = [&](Cents g) { return with(g, s.loss); };
    goals.size = [](Cents g) { return g; };
    goals.from_good = [](Cents g) { return 2 * g; };
    goals.from_bad = [](Cents) { return Cents{1}; };
    goals.low = 1;
    goals.high = s.most_goal;
    goals.start = std::max<Cents>(1, s.goal);
    goals.threshold = s.chance;
    const Sought goal{
        true, "goal", [](Cents x) { return x; }, [&](Cents x) { return with(x, s.loss); },
        "no goal of 0.01 or more reaches " + percent(s.chance) + " at this loss limit"};
    row.largest_goal = answer(prober, goals, search(prober, goals), goal, s);
    // The loss limit, searched as y = balance - loss limit so that the good ones come first:
    // up by doubling the loss limit, past the balance where needed, until no run stops at the
    // loss line; down straight to 0.
    Search losses;
    losses.game = [&](Cents y) { return with(s.goal, s.balance - y); };
    losses.size = [&](Cents y) { return s.balance - y; };
    losses.from_good = [&](Cents) { return s.balance; };
    losses.from_bad = [&](Cents y) { return s.balance - std::max<Cents>(1, 2 * (s.balance - y)); };
    losses.settled = [](const Odds& odds) {
      return odds.of(Outcome::kLost) == 0 && odds.of(Outcome::kTied) == 0;
    };
    losses.low = s.balance - s.most_loss;
    losses.high = s.balance;
    losses.start = s.balance - s.loss;
    losses.threshold = s.chance;
    const Sought loss{false, "loss limit", [&](Cents y) { return s.balance - y; },
                      [&](Cents x) { return with(s.goal, x); },
                      "no loss limit reaches " + percent(s.chance) + " at this goal"};
    row.smallest_max_loss = answer(prober, losses, search(prober, losses), loss, s);
  } catch (const TooLarge& e) {
    row.error = e.what();
  }
  return row;
}

}  // namespace

TargetTable target(double balance, double goal, double max_loss,
                   const std::vector<double>& base_units, std::optional<double> table_limit,
                   double chance, std::uint64_t state_budget,
                   const std::function<void(std::size_t, std::size_t)>& on_row, Rule rule,
                   Solves* solves) {
  if (!(chance > 0 && chance <= 1)) {
    throw std::invalid_argument("the target chance must be above 0 % and at most 100 %");
  }
  Setting s;
  s.balance = live::booking::cents(balance);
  s.goal = live::booking::cents(goal);
  s.loss = live::booking::cents(max_loss);
  const Cents exact_cents = live::booking::cents_of_rounded(detail::kExactLimit);
  s.most_goal = exact_cents - s.balance - 1;
  s.most_loss = exact_cents - s.goal - 1;
  s.table_limit = table_limit;
  s.rule = rule;
  s.chance = chance;
  s.budget = state_budget;
  Solves own;
  Solves& memo = solves != nullptr ? *solves : own;
  TargetTable table;
  table.chance = chance;
  const std::size_t total = progressions().size() * base_units.size();
  for (const Progression progression : progressions()) {
    for (const double base_unit : base_units) {
      table.rows.push_back(target_row(progression, base_unit, s, memo));
      if (on_row) on_row(table.rows.size(), total);
    }
  }
  return table;
}

}  // namespace halvorn::odds
