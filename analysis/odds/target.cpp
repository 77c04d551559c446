#include "analysis/odds/target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "analysis/odds/outcomes.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"

namespace halvorn::odds {
namespace {

using Cents = std::int64_t;

std::string amount(Cents cents) { return money_text(static_cast<double>(cents) / 100); }

std::string percent(double chance) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g %%", 100 * chance);
  return text;
}

// The solves of one row, within the row's budget. The player's own setting, which both searches
// start from, is solved once.
class Prober {
 public:
  Prober(TargetRow& row, std::uint64_t budget, double chance)
      : row_(row), budget_(budget), chance_(chance) {}

  struct Probe {
    bool good = false;
    Odds odds;
  };

  // The odds of `game`, whose cost grows with `size` (the amount searched, in cents); none when
  // its foreseen states would take the row past its budget, or the engine refuses it.
  std::optional<Probe> probe(const LiveGame& game, Cents size) {
    const bool own = game.goal == own_goal_ && game.max_loss == own_max_loss_;
    if (own && own_) {
      learn(own_->odds.states, size);
      return own_;
    }
    // Only the first solve, which nothing foresees, may take the row past its budget.
    if (row_.solves > 0 &&
        (row_.states >= budget_ ||
         row_.states + static_cast<std::uint64_t>(rate_ * static_cast<double>(size)) > budget_)) {
      return std::nullopt;
    }
    Probe p;
    try {
      p.odds = exact(game);
    } catch (const TooLarge&) {
      return std::nullopt;
    } catch (const std::invalid_argument&) {
      return std::nullopt;  // an amount past exact hundredths: far beyond any budget
    }
    ++row_.solves;
    row_.states += p.odds.states;
    learn(p.odds.states, size);
    p.good = p.odds.of(Outcome::kWon) >= chance_;
    if (own) own_ = p;
    return p;
  }

  void set_own(double goal, double max_loss) {
    own_goal_ = goal;
    own_max_loss_ = max_loss;
  }
  // Each search foresees its costs from its own solves.
  void reset_rate() { rate_ = 0; }

 private:
  void learn(std::uint64_t states, Cents size) {
    if (size > 0) {
      rate_ = std::max(rate_, static_cast<double>(states) / static_cast<double>(size));
    }
  }

  TargetRow& row_;
  std::uint64_t budget_;
  double chance_;
  double rate_ = 0;  // states per cent of the amount, the most seen
  double own_goal_ = -1, own_max_loss_ = -1;
  std::optional<Probe> own_;
};

// The largest x in [low, high] for which P(Won) reaches the target, which holds on a prefix of
// the range. `start` is probed first; from a good x the search goes on to `from_good(x)`, from
// a bad one to `from_bad(x)`, until both sides are found, and then halves the bracket.
struct Search {
  std::function<LiveGame(Cents)> game;
  std::function<Cents(Cents)> size;  // what the cost of a solve grows with
  std::function<Cents(Cents)> from_good, from_bad;
  Cents low = 0, high = 0, start = 0;
};

struct Found {
  std::optional<Cents> good, bad;  // the largest x known good, the smallest known bad
  std::optional<Prober::Probe> at_good, at_bad;
  bool stopped = false;  // by the budget
};

Found search(Prober& prober, const Search& s) {
  Found f;
  auto probe = [&](Cents x) {
    auto p = prober.probe(s.game(x), s.size(x));
    if (!p) {
      f.stopped = true;
      return false;
    }
    if (p->good) {
      f.good = x;
      f.at_good = std::move(p);
    } else {
      f.bad = x;
      f.at_bad = std::move(p);
    }
    return true;
  };
  if (!probe(s.start)) return f;
  while (f.good && !f.bad && *f.good < s.high) {
    if (!probe(std::clamp(s.from_good(*f.good), *f.good + 1, s.high))) return f;
  }
  while (f.bad && !f.good && *f.bad > s.low) {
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
  // The goal line stays within the engine's exact hundredths.
  const Cents most_goal = std::llround(detail::kExactLimit * 100) - balance_cents - 1;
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
      Prober prober(row, state_budget, chance);
      prober.set_own(static_cast<double>(goal_cents) / 100, static_cast<double>(loss_cents) / 100);
      auto with = [&](Cents g, Cents m) {
        return LiveGame{progression, base_unit, balance, static_cast<double>(g) / 100,
                        static_cast<double>(m) / 100, table_limit, rule};
      };
      // `value_of` turns a searched x into the amount; `rising` tells whether a good amount is
      // a lower bound of the answer (the goal) or an upper one (the loss limit).
      auto answer = [&](const Found& f, auto value_of, auto game_at, bool rising,
                        const char* what, const std::string& none) {
        TargetAnswer a;
        if (f.good) a.known_good = static_cast<double>(value_of(*f.good)) / 100;
        if (f.bad) a.known_bad = static_cast<double>(value_of(*f.bad)) / 100;
        if (f.stopped) {
          a.beyond_budget = true;
          a.note = "beyond the budget of " + std::to_string(state_budget) + " states: the " +
                   what + " is ";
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
          a.note = none;
          return a;
        }
        const Cents x = value_of(*f.good);
        a.value = static_cast<double>(x) / 100;
        const Odds& odds = f.at_good->odds;
        a.p_won = odds.of(Outcome::kWon);
        const Figures fig = figures(game_at(x), odds);
        a.expected_result = fig.expected_result;
        a.max_stake = fig.max_stake;
        if (f.at_bad) a.p_won_one_cent_further = f.at_bad->odds.of(Outcome::kWon);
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
        const Found g = search(prober, goals);
        row.largest_goal = answer(
            g, [](Cents x) { return x; }, [&](Cents x) { return with(x, loss_cents); }, true,
            "largest goal",
            "no goal of 0.01 or more reaches " + percent(chance) + " at this loss limit");
        prober.reset_rate();
        // The loss limit, searched as y = balance - loss limit so that the good ones come
        // first: up by doubling the loss limit, down straight to 0.
        Search losses;
        losses.game = [&](Cents y) { return with(goal_cents, balance_cents - y); };
        losses.size = [&](Cents y) { return balance_cents - y; };
        losses.from_good = [&](Cents) { return balance_cents; };
        losses.from_bad = [&](Cents y) {
          return balance_cents - std::max<Cents>(1, 2 * (balance_cents - y));
        };
        losses.low = 0;
        losses.high = balance_cents;
        losses.start = balance_cents - std::min(loss_cents, balance_cents);
        const Found m = search(prober, losses);
        row.smallest_max_loss = answer(
            m, [&](Cents y) { return balance_cents - y; },
            [&](Cents x) { return with(goal_cents, x); }, false, "smallest loss limit",
            "no loss limit up to the balance, " + amount(balance_cents) + ", reaches " +
                percent(chance) + " at this goal");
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
