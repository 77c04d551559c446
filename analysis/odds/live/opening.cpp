#include "analysis/odds/live/opening.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace halvorn::odds::engine {

void Opening::run() {
  // The scan reads the results from index 1 on and stops at the third group: the set of
  // groups the 13 readings hold, where they hold fewer than three.
  std::array<double, 64> unseen{};
  unseen[0] = 1.0;
  for (int reading = 0; reading < 13; ++reading) {
    std::array<double, 64> next{};
    for (int mask = 0; mask < 64; ++mask) {
      const double mass = unseen[static_cast<std::size_t>(mask)];
      if (mass == 0) continue;
      next[static_cast<std::size_t>(mask)] += mass / 37;
      for (int g = 0; g < table::kGroups; ++g) {
        const int seen = mask | (1 << g);
        if (table::count(static_cast<table::Mask>(seen)) < 3) {
          next[static_cast<std::size_t>(seen)] += mass * 6 / 37;
        }
      }
    }
    unseen = next;
  }
  // Three groups found: 18 numbers at the first step, the stake the top of the round tested.
  // Its chance is taken as 1 less the small chances of fewer, which keeps it exact to the
  // last bit, where the sum of the stops along the scan rounds at every reading.
  double fewer = 0;
  for (const double mass : unseen) fewer += mass;
  bases[m_.start] += 1 - fewer;
  for (int mask = 0; mask < 64; ++mask) {
    State s;
    s.balance = s.last = m_.start;
    s.seen = static_cast<table::Mask>(mask);
    arrive(s, unseen[static_cast<std::size_t>(mask)]);
  }
  std::vector<Arrival> now;
  for (std::size_t rounds = 0; !arrivals_.empty(); ++rounds) {
    if (rounds > kMostRounds) throw std::logic_error("exact odds: the opening never settles");
    take_arrivals(now);
    // A deep loss line lets these rounds spread over many layouts (a Martingale layout
    // doubles on a win below the reference as on a loss): they are bounded like the sweep,
    // as each state arrives (add_arrival).
    played_ += now.size();
    for (const Arrival& a : now) play(a.state, a.mass);
  }
}

auto Opening::hash(const State& s) -> std::uint64_t {
  std::uint64_t h = 0;
  const auto mix = [&h](std::uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  mix(static_cast<std::uint64_t>(s.balance));
  mix(static_cast<std::uint64_t>(s.last));
  mix(static_cast<std::uint64_t>(s.counter) << 16 | std::uint64_t{s.seen} << 8 | s.choice |
      std::uint64_t{s.fixed} << 14 | std::uint64_t{s.scanning} << 15);
  for (const std::int64_t amount : s.layout) mix(static_cast<std::uint64_t>(amount));
  return h;
}

auto Opening::add_arrival(const State& s, double mass) -> std::size_t {
  if (2 * (arrivals_.size() + 1) > slots_.size()) grow_slots();
  const std::uint64_t h = hash(s);
  const std::uint64_t tag = h & ~std::uint64_t{0xFFFFFFFF};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = h & mask;; at = (at + 1) & mask) {
    std::uint64_t& slot = slots_[at];
    if (slot == 0) {
      // The next round would take the rounds past their most: refused now rather than once
      // the round is complete, which can take four times the states of the rounds before.
      if (played_ + arrivals_.size() + 1 > most_states_) refuse();
      arrivals_.push_back({s, mass});
      slot = tag | arrivals_.size();
      used_.push_back(at);
      return arrivals_.size() - 1;
    }
    if ((slot & ~std::uint64_t{0xFFFFFFFF}) != tag) continue;
    const std::size_t index = (slot & 0xFFFFFFFF) - 1;
    if (arrivals_[index].state == s) {
      arrivals_[index].mass += mass;
      return index;
    }
  }
}

auto Opening::arrive(const State& s, double mass) -> std::size_t {
  if (mass == 0) return kElsewhere;
  // A Fibonacci run whose choice is fixed bets those three groups afresh at every step, as
  // the sweep's states do.
  const bool normal = s.fixed ? fibonacci_ : settled_choice(s.seen);
  if (normal && s.balance < m_.goal_at) {
    if (s.counter == 1 && !s.fixed) {
      bases[s.last] += mass;
      return kElsewhere;
    }
    const auto c = static_cast<std::size_t>(s.counter);
    if (fibonacci_ && c < m_.steps.size() && m_.steps[c].playable) {
      injected[{s.last, s.counter, s.balance}] += mass;
      return kElsewhere;
    }
  }
  return add_arrival(merge_alike_ ? canonical(s) : s, mass);
}

auto Opening::canonical(State s) const -> State {
  if (fibonacci_ || s.counter == 1) s.layout = {};
  if (!s.fixed || (!fibonacci_ && !tops_up_)) s.choice = 0;
  const int found = table::count(s.seen);
  if (found == 0) return s;                 // nothing seen: nothing was ever put down
  std::array<int, table::kGroups> order{};  // the new label g is the old group order[g]
  for (int g = 0; g < table::kGroups; ++g) order[static_cast<std::size_t>(g)] = g;
  auto seen_first = [&s](int a, int b) { return ((s.seen >> a) & 1u) > ((s.seen >> b) & 1u); };
  auto by_amount = [&s, &seen_first](int a, int b) {
    const std::int64_t x = s.layout[static_cast<std::size_t>(a)];
    const std::int64_t y = s.layout[static_cast<std::size_t>(b)];
    if (x != y) return x > y;
    if (((s.seen >> a) & 1u) != ((s.seen >> b) & 1u)) return seen_first(a, b);
    return ((s.choice >> a) & 1u) > ((s.choice >> b) & 1u);
  };
  if (m_.go_against || s.fixed || found >= 3) {
    std::sort(order.begin(), order.end(), by_amount);
  } else {
    // The seen groups first, the others in table order.
    std::stable_sort(order.begin(), order.end(), seen_first);
    if (found == 2) {
      std::sort(order.begin(), order.begin() + 2, by_amount);
      std::sort(order.begin() + 3, order.end(), by_amount);
    }
  }
  const State from = s;
  s.seen = 0;
  s.choice = 0;
  for (int g = 0; g < table::kGroups; ++g) {
    const int old = order[static_cast<std::size_t>(g)];
    s.layout[static_cast<std::size_t>(g)] = from.layout[static_cast<std::size_t>(old)];
    s.seen = static_cast<table::Mask>(s.seen | (((from.seen >> old) & 1u) << g));
    s.choice = static_cast<table::Mask>(s.choice | (((from.choice >> old) & 1u) << g));
  }
  return s;
}

void Opening::end(std::int64_t balance, std::int64_t stake, double mass) {
  ++sums.end_states;
  finals.emplace_back(balance, mass);
  const double b = static_cast<double>(balance) / 100;
  const double t = static_cast<double>(stake) / 100;
  if (booking::goal_reached(b, m_.initial_balance, m_.goal)) {
    sums.of(Outcome::kWon) += mass;
  } else if (booking::below_loss_line(b, m_.initial_balance, m_.max_loss, t) &&
             b != m_.initial_balance) {
    sums.of(Outcome::kLost) += mass;
  } else if (m_.table_limit && booking::over_limit(t, *m_.table_limit)) {
    sums.of(Outcome::kTableLimit) += mass;
  } else {
    sums.of(Outcome::kTied) += mass;
  }
}

auto Opening::placement(const State& s) -> Placement {
  Placement p{s.choice, s.fixed, {}, 0};
  if (!p.fixed) {
    table::Mask found = s.seen;
    // More than three seen only after a new high, whose fresh placement on 18 numbers puts
    // the same money down whichever three groups are the first found: any three serve.
    while (table::count(found) > 3) found &= static_cast<table::Mask>(found - 1);
    if (table::count(found) == 3) {
      p.choice = table::fixed_choice(found, m_.go_against);
      p.fixed = true;
    } else {
      p.choice = table::rebuilt_choice(s.seen, m_.go_against);
    }
  }
  const table::Way way = s.counter == 1 ? table::Way::kFresh : later_way_;
  std::int64_t per_number = 0;
  if (way == table::Way::kFresh) {
    const std::optional<double> bet_amount = amount_at(s.counter);
    if (!bet_amount) throw std::logic_error("exact odds: a step past the table");
    per_number = booking::fresh_per_number(*bet_amount);
  }
  p.layout = table::place(way, p.choice, per_number, m_.top_up, s.layout);
  p.stake = table::stake(p.layout);
  return p;
}

bool Opening::stops(const State& s, std::int64_t stake, double mass) {
  const double b = static_cast<double>(s.balance) / 100;
  const double t = static_cast<double>(stake) / 100;
  // A round that scans was tested at its top with the stake of 18 numbers, at the very
  // balance and step of the run's first round, and passed; after the scan it is tested
  // again with what it will put down.
  if (stake != tested_stake_) {  // a stake is mostly the one the state before tested
    tested_stake_ = stake;
    stake_within_limit_ = !m_.table_limit || booking::within_limit(t, *m_.table_limit);
  }
  const bool within_limit = stake_within_limit_;
  // t is a whole number of hundredths already: can_pay would round it to itself.
  const bool plays = booking::can_pay_rounded(b, m_.initial_balance, m_.max_loss, t) &&
                     (s.scanning || booking::below_goal(b, m_.initial_balance, m_.goal)) &&
                     within_limit;
  if (!plays) {
    end(s.balance, stake, mass);
    return true;
  }
  if (m_.cap && stake >= *m_.cap) {
    ++sums.end_states;
    finals.emplace_back(s.balance, mass);
    sums.ended[kCappedEnd] += mass;
    return true;
  }
  return false;
}

void Opening::play(const State& s, double mass) {
  const Placement p = placement(s);
  if (stops(s, p.stake, mass)) return;
  ++sums.states;
  largest = std::max(largest, p.stake);
  if (p.stake == 0) {
    // Nothing lies on the table: the spin moves no money and steps nothing, and the round
    // is played again until a reading adds a group.
    const double stays = (1 + 6.0 * table::count(s.seen)) / 37;
    const double visits = mass / (1 - stays);
    sums.spins += visits;
    for (int g = 0; g < table::kGroups; ++g) {
      if ((s.seen >> g) & 1u) continue;
      State n = s;
      n.seen = static_cast<table::Mask>(s.seen | (1u << g));
      arrive(n, visits * 6 / 37);
    }
    return;
  }
  const double t = static_cast<double>(p.stake) / 100;
  sums.spins += mass;
  sums.staked += mass * t;
  sums.per_number += mass * t / 18;
  spin(s, p, mass);
}

void Opening::spin(const State& s, const Placement& placed, double mass) {
  // The outcomes that lead to one state (the same amount paid and the same groups seen: the
  // groups not bet once the choice is fixed, say) are found here rather than by the hash.
  struct Reached {
    std::int64_t pays;
    table::Mask seen;
    std::size_t index;
  };
  std::array<Reached, table::kGroups + 1> outcomes;
  std::size_t known = 0;
  for (int g = 0; g <= table::kGroups; ++g) {  // g == kGroups: the reading 0
    const bool zero = g == table::kGroups;
    const double p = zero ? 1.0 / 37 : 6.0 / 37;
    const std::int64_t pays = zero ? 0 : placed.layout[static_cast<std::size_t>(g)];
    State n;
    n.balance = s.balance - placed.stake + 36 * pays;
    n.last = s.last;
    n.counter = s.counter;
    n.seen = static_cast<table::Mask>(s.seen | (zero ? 0u : 1u << g));
    n.choice = placed.choice;
    n.fixed = placed.fixed;
    n.scanning = false;
    n.layout = placed.layout;
    if (pays > 0) {
      if (n.balance >= s.last) {  // a new high: the progression starts over, choice anew
        n.last = n.balance;
        n.counter = 1;
        n.fixed = false;
        n.choice = 0;
      }
    } else {
      ++n.counter;
      if (!amount_at(n.counter)) {
        ++sums.end_states;
        finals.emplace_back(n.balance, mass * p);
        sums.overflow += mass * p;
        continue;
      }
    }
    if (n.fixed) n.seen = table::kAllGroups;  // no longer read: states differing in it merge
    std::size_t i = 0;
    while (i < known && (outcomes[i].pays != pays || outcomes[i].seen != n.seen)) ++i;
    if (i < known && outcomes[i].index != kElsewhere) {
      arrivals_[outcomes[i].index].mass += mass * p;
      continue;
    }
    const std::size_t index = arrive(n, mass * p);
    if (i == known) outcomes[known++] = {pays, n.seen, index};
  }
}

}  // namespace halvorn::odds::engine
