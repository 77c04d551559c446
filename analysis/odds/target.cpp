#include "analysis/odds/target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

#include "analysis/odds/outcomes.h"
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

// The solves of one row, within the row's budget; each setting (goal and loss limit) is solved
// once, and a search that comes back to it takes the odds already found.
class Prober {
 public:
  Prober(TargetRow& row, std::uint64_t budget) : row_(row), budget_(budget) {}

  // The odds of `game`, whose cost grows with `size` (the amount searched, in cents); none when
  // its foreseen states would take the row past its budget, or the engine refuses it.
  const Odds* probe(const LiveGame& game, Cents size) {
    const std::pair<Cents, Cents> key = {std::llround(game.goal * 100),
                                         std::llround(game.max_loss * 100)};
    if (const auto known = solved_.find(key); known != solved_.end()) {
      costs_[size] = known->second.states;
      return &known->second;
    }
    // Only the first solve, which nothing foresees, may take the row past its budget.
    if (row_.solves > 0 && (row_.states >= budget_ || foresee(size) > budget_ - row_.states)) {
      return nullptr;
    }
    Odds odds;
    try {
      odds = exact(game);
    } catch (const TooLarge&) {
      return nullptr;
    } catch (const std::invalid_argument&) {
      return nullptr;  // an amount past exact hundredths: far beyond any budget
    }
    ++row_.solves;
    row_.states += odds.states;
    costs_[size] = odds.states;
    return &solved_.emplace(key, std::move(odds)).first->second;
  }

  // Each search foresees its costs from its own solves.
  void new_search() { costs_.clear(); }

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
  std::map<std::pair<Cents, Cents>, Odds> solved_;  // by goal and loss limit, in cents
  std::map<Cents, std::uint64_t> costs_;            // this search's solves: states by size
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

}  // namespace

TargetTable target(double balance, double goal, double max_loss,
                   const std::vector<double>& base_units, std::optional<double> table_limit,
                   double chance, std::uint64_t state_budget,
                   const std::function<void(std::size_t, std::size_t)>& on_row,
                   const std::string& rule) {
  if (!(chance > 0 && chance <= 1)) {
    throw std::invalid_argument("the target chance must be above 0 % and at most 100 %");
  }
  TargetTable table;
  table.chance = chance;
  const Cents balance_cents = std::llround(round2(balance) * 100);
  const Cents goal_cents = std::llround(round2(goal) * 100);
  const Cents loss_cents = std::llround(round2(max_loss) * 100);
  // The goal line, and the balance a loss limit above it needs, stay within the engine's exact
  // hundredths.
  const Cents exact_cents = std::llround(detail::kExactLimit * 100);
  const Cents most_goal = exact_cents - balance_cents - 1;
  const Cents most_loss = exact_cents - goal_cents - 1;
  const std::size_t total = progressions().size() * base_units.size();
  const auto row_done = [&] {
    if (on_row) on_row(table.rows.size(), total);
  };
  for (const std::string& progression : progressions()) {
    for (const double base_unit : base_units) {
      TargetRow row;
      row.progression = progression;
      row.base_unit = base_unit;
      if (const auto why = live::booking::unplaceable(base_unit, progression)) {
        row.error = *why;
        table.rows.push_back(std::move(row));
        row_done();
        continue;
      }
      Prober prober(row, state_budget);
      // A loss limit above the balance is played with a balance as large as the loss limit.
      auto with = [&](Cents g, Cents m) {
        return LiveGame{progression,
                        base_unit,
                        static_cast<double>(std::max(balance_cents, m)) / 100,
                        static_cast<double>(g) / 100,
                        static_cast<double>(m) / 100,
                        table_limit,
                        rule};
      };
      // The answer of the search `s`, as found in `f`. `value_of` turns a searched x into the
      // amount; `rising` tells whether a good amount is a lower bound of the answer (the goal)
      // or an upper one (the loss limit).
      auto answer = [&](const Search& s, const Found& f, auto value_of, auto game_at, bool rising,
                        const char* what, const std::string& none) {
        TargetAnswer a;
        if (f.good) a.known_good = static_cast<double>(value_of(*f.good)) / 100;
        if (f.bad) a.known_bad = static_cast<double>(value_of(*f.bad)) / 100;
        // A loss limit above the balance needs a balance as large.
        const auto needs_balance = [&](Cents x) {
          if (!rising && x > balance_cents) a.balance_needed = static_cast<double>(x) / 100;
        };
        if (f.stopped) {
          a.beyond_budget = true;
          a.note = "beyond the budget of " + std::to_string(state_budget) + " states: the " + what +
                   " is ";
          if (f.good) {
            a.note += (rising ? "at least " : "at most ") + amount(value_of(*f.good));
            if (f.bad) a.note += (rising ? ", below " : ", above ") + amount(value_of(*f.bad));
          } else if (f.bad) {
            a.note += (rising ? "below " : "above ") + amount(value_of(*f.bad));
          } else {
            a.note += "not known";
          }
          return a;
        }
        if (!f.good) {
          // The best chance there is, where the search ended, and how far it holds: the same
          // search for that chance (less kSameChance) from there.
          const double best = f.at_bad->of(Outcome::kWon);
          a.best_p_won = best;
          if (best == 0) {
            a.no_round = f.at_bad->expected_spins == 0;
            a.note = none + (a.no_round ? ": no round is played" : ": no run wins");
            return a;
          }
          Search same = s;
          same.threshold = best - kSameChance;
          same.start = *f.bad;
          const Found reach = search(prober, same);
          const Cents at = value_of(reach.good.value_or(*f.bad));
          a.best_at_p_won = (reach.good ? reach.at_good : f.at_bad)->of(Outcome::kWon);
          a.best_at = static_cast<double>(at) / 100;
          a.best_at_beyond_budget = reach.stopped;
          needs_balance(at);
          a.note = none + ": at most " + chance_text(best) + ", at " + what + "s " +
                   (rising ? "up to " : "from ") + (reach.stopped ? "at least " : "") + amount(at);
          if (a.balance_needed) a.note += ": a balance of at least " + amount(at);
          return a;
        }
        const Cents x = value_of(*f.good);
        a.value = static_cast<double>(x) / 100;
        needs_balance(x);
        const Odds& odds = *f.at_good;
        a.p_won = odds.of(Outcome::kWon);
        const Figures fig = figures(game_at(x), odds);
        a.expected_result = fig.expected_result;
        a.max_stake = fig.max_stake;
        if (f.at_bad) a.p_won_one_cent_further = f.at_bad->of(Outcome::kWon);
        if (a.balance_needed) {
          a.note = "needs a loss limit of " + amount(x) + ": a balance of at least " + amount(x);
        }
        return a;
      };
      try {
        // The goal, from one cent up: the cost of a solve grows with the goal, so the search
        // goes up by doubling it and down straight to one cent.
        Search goals;
        goals.game = [&](Cents g) { return with(g, loss_cents); };
        goals.size = [](Cents g) { return g; };
        goals.from_good = [](Cents g) { return 2 * g; };
        goals.from_bad = [](Cents) { return Cents{1}; };
        goals.low = 1;
        goals.high = most_goal;
        goals.start = std::max<Cents>(1, goal_cents);
        goals.threshold = chance;
        const Found g = search(prober, goals);
        row.largest_goal = answer(
            goals, g, [](Cents x) { return x; }, [&](Cents x) { return with(x, loss_cents); }, true,
            "goal", "no goal of 0.01 or more reaches " + percent(chance) + " at this loss limit");
        // The loss limit, searched as y = balance - loss limit so that the good ones come
        // first: up by doubling the loss limit, past the balance where needed, until no run
        // stops at the loss line; down straight to 0.
        Search losses;
        losses.game = [&](Cents y) { return with(goal_cents, balance_cents - y); };
        losses.size = [&](Cents y) { return balance_cents - y; };
        losses.from_good = [&](Cents) { return balance_cents; };
        losses.from_bad = [&](Cents y) {
          return balance_cents - std::max<Cents>(1, 2 * (balance_cents - y));
        };
        losses.settled = [](const Odds& odds) {
          return odds.of(Outcome::kLost) == 0 && odds.of(Outcome::kTied) == 0;
        };
        losses.low = balance_cents - most_loss;
        losses.high = balance_cents;
        losses.start = balance_cents - loss_cents;
        losses.threshold = chance;
        const Found m = search(prober, losses);
        row.smallest_max_loss = answer(
            losses, m, [&](Cents y) { return balance_cents - y; },
            [&](Cents x) { return with(goal_cents, x); }, false, "loss limit",
            "no loss limit reaches " + percent(chance) + " at this goal");
      } catch (const TooLarge& e) {
        row.error = e.what();
      }
      table.rows.push_back(std::move(row));
      row_done();
    }
  }
  return table;
}

}  // namespace halvorn::odds
