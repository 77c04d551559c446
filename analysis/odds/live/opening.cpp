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
  if (by_levels_) {
    // Each scan's groups seen start a base at the starting balance (the scan's round, which
    // skips the goal test, is tested below the goal all the same: the start is below it).
    for (int mask = 0; mask < 64; ++mask) {
      State s;
      s.balance = s.last = m_.start;
      s.seen = static_cast<table::Mask>(mask);
      s.scanning = false;
      const double mass = unseen[static_cast<std::size_t>(mask)];
      if (mass == 0) continue;
      double none = 0;
      reach_base(s, mass, {m_.start, -1}, none);
    }
    run_by_levels();
    return;
  }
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
  if (clamp_counter_ && s.counter > 2) s.counter = 2;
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
  finals[balance] += mass;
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
    finals[s.balance] += mass;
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

auto Opening::spun(const State& s, const Placement& placed, int g) -> State {
  State n;
  n.balance = s.balance - placed.stake + 36 * pays_of(placed, g);
  n.last = s.last;
  n.counter = s.counter;
  n.seen = static_cast<table::Mask>(s.seen | (g == table::kGroups ? 0u : 1u << g));
  n.choice = placed.choice;
  n.fixed = placed.fixed;
  n.scanning = false;
  n.layout = placed.layout;
  return n;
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
    const double p = chance_of(g);
    const std::int64_t pays = pays_of(placed, g);
    State n = spun(s, placed, g);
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
        finals[n.balance] += mass * p;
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

auto Opening::Level::of(const State& shape) -> ClassStates& {
  const auto [it, added] = index.try_emplace(shape, classes.size());
  if (added) classes.push_back(ClassStates{shape, {}, {}});
  return classes[it->second];
}

std::size_t Opening::ClassStates::merge() {
  const auto by_deficit = [](const Deficit& a, const Deficit& b) { return a.deficit < b.deficit; };
  {
    // Runs merged pairwise, as a merge sort's last passes.
    runs.push_back(states.size());
    while (runs.size() > 2) {
      std::size_t kept = 0;
      for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
        if (i + 2 < runs.size()) {
          std::inplace_merge(states.begin() + static_cast<std::ptrdiff_t>(runs[i]),
                             states.begin() + static_cast<std::ptrdiff_t>(runs[i + 1]),
                             states.begin() + static_cast<std::ptrdiff_t>(runs[i + 2]), by_deficit);
        }
        runs[kept++] = runs[i];
      }
      runs[kept++] = runs.back();
      runs.resize(kept);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (kept > 0 && states[kept - 1].deficit == states[i].deficit) {
      states[kept - 1].mass += states[i].mass;
    } else {
      states[kept++] = states[i];
    }
  }
  const std::size_t merged = states.size() - kept;
  states.resize(kept);
  return merged;
}

void Opening::reach_base(const State& s, double mass, const BaseKey& from, double& returned) {
  if (mass == 0) return;
  if (!s.fixed && settled_choice(s.seen) && s.balance < m_.goal_at) {
    bases[s.last] += mass;
    return;
  }
  State shape = canonical(s);
  shape.balance = shape.last = 0;
  queue_base({s.last, table::count(s.seen)}, shape, mass, from, returned);
}

void Opening::queue_base(const BaseKey& key, const State& shape, double mass, const BaseKey& from,
                         double& returned) {
  if (key == from) {
    returned += mass;
    return;
  }
  // At the first step no layout is read and the choice is rebuilt, and the relabelling puts
  // the groups seen first: a base's class is its count of groups seen.
  const auto [it, added] = queued_.try_emplace(key, Base{shape, 0});
  if (added) {
    queue_.insert(key);
    count_pending(1);
  } else if (!(it->second.shape == shape)) {
    throw std::logic_error("exact odds: two classes on one base");
  }
  it->second.mass += mass;
}

void Opening::run_by_levels() {
  while (!queue_.empty()) {
    const BaseKey key = *queue_.begin();
    queue_.erase(queue_.begin());
    const auto at = queued_.find(key);
    const Base base = at->second;
    queued_.erase(at);
    pending_ -= 1;
    const double returned = excursion(key, base.shape, base.mass);
    if (returned > 0) {
      const double escaped = base.mass - returned;
      if (!(escaped > 0)) throw std::logic_error("exact odds: a base of the opening never left");
      excursion(key, base.shape, base.mass * (returned / escaped));
    }
  }
  for (const auto& [balance, mass] : base_adds_) bases[balance] += mass;
  base_adds_.clear();
}

double Opening::excursion(const BaseKey& key, const State& shape, double mass) {
  double returned = 0;
  Level now;
  count_pending(1);
  now.of(shape).states.push_back({0, mass});
  for (std::size_t level = 0; !now.classes.empty(); ++level) {
    if (level > kMostRounds) throw std::logic_error("exact odds: the opening never settles");
    Level next;
    for (const ClassStates& c : now.classes) {
      // A class a reading could reach may have been reached by none of its states.
      if (!c.states.empty()) play_class(key.first, key, c, next, returned);
    }
    std::erase_if(next.classes, [](const ClassStates& c) { return c.states.empty(); });
    next.index.clear();  // no longer looked up
    // The states each class reached, once each, in increasing deficit.
    for (ClassStates& c : next.classes) pending_ -= c.merge();
    now = std::move(next);
  }
  return returned;
}

bool Opening::counters_past_first_alike() {
  const std::optional<double> first = amount_at(1);
  if (!first) return false;
  const std::int64_t least_stake = 6 * booking::fresh_per_number(*first);
  if (least_stake <= 0) return false;
  const std::int64_t span = m_.goal_at - detail::hundredths(m_.initial_balance - m_.max_loss);
  long long deepest = 2;  // the counter after a loss at the deepest round that may be played
  for (std::int64_t stake = least_stake; stake <= span; stake *= 2) ++deepest;
  for (long long counter = 2; counter <= deepest; ++counter) {
    if (!amount_at(counter)) return false;
  }
  return true;
}

auto Opening::moves_of(const State& shape) -> const Moves& {
  const auto [it, added] = moves_.try_emplace(shape);
  Moves& mv = it->second;
  if (!added) return mv;
  mv.placed = placement(shape);
  const Placement& p = mv.placed;
  for (int g = 0; g <= table::kGroups; ++g) {  // g == kGroups: the reading 0
    const double chance = chance_of(g);
    const std::int64_t pays = pays_of(p, g);
    State n = spun(shape, p, g);
    n.balance = n.last = 0;  // a class has no balance
    std::size_t i = 0;
    while (i < mv.count && (mv.readings[i].pays != pays || mv.readings[i].seen != n.seen)) ++i;
    if (i < mv.count) {
      mv.readings[i].chance += chance;
      continue;
    }
    Reading& r = mv.readings[mv.count++];
    r.chance = chance;
    r.pays = pays;
    r.seen = n.seen;
    if (pays > 0) {  // a new high: the progression starts over, choice anew
      State high = n;
      high.counter = 1;
      high.fixed = false;
      high.choice = 0;
      r.settled = settled_choice(high.seen);
      r.high = merge_alike_ ? canonical(high) : high;
    } else {
      ++n.counter;
      r.overflow = !amount_at(n.counter);
    }
    if (n.fixed) n.seen = table::kAllGroups;  // no longer read: states differing in it merge
    // A win at the first step is a new high: no state stays on its first step below the
    // reference.
    r.goes_on = !r.overflow && n.counter > 1;
    if (r.goes_on) r.on = merge_alike_ ? canonical(n) : n;
  }
  return mv;
}

void Opening::reach_high(const Reading& r, std::int64_t balance, double mass, const BaseKey& from,
                         double& returned) {
  if (r.settled && balance < m_.goal_at) {
    base_adds_[balance] += mass;
    return;
  }
  queue_base({balance, table::count(r.high.seen)}, r.high, mass, from, returned);
}

void Opening::play_class(std::int64_t last, const BaseKey& from, const ClassStates& now,
                         Level& next, double& returned) {
  const State& shape = now.shape;
  const std::vector<Deficit>& states = now.states;
  played_ += states.size();
  pending_ -= states.size();
  const Moves& mv = moves_of(shape);
  const Placement& p = mv.placed;
  State full = shape;
  full.last = last;
  if (p.stake == 0) {
    // Nothing lies on the table: the round is played again until a reading adds a group, at
    // the first step (as in play).
    if (shape.counter != 1) throw std::logic_error("exact odds: nothing down past the first step");
    for (const Deficit& e : states) {
      full.balance = last - e.deficit;
      if (stops(full, p.stake, e.mass)) continue;
      ++sums.states;
      const double stays = (1 + 6.0 * table::count(shape.seen)) / 37;
      const double visits = e.mass / (1 - stays);
      sums.spins += visits;
      for (int g = 0; g < table::kGroups; ++g) {
        if ((shape.seen >> g) & 1u) continue;
        State n = full;
        n.seen = static_cast<table::Mask>(shape.seen | (1u << g));
        reach_base(n, visits * 6 / 37, from, returned);
      }
    }
    return;
  }
  // The stops first; then each reading moves the states played, in increasing deficit, so that
  // the states it leads to one class form a run in that order.
  const double t = static_cast<double>(p.stake) / 100;
  played_here_.clear();
  for (std::size_t k = 0; k < states.size(); ++k) {
    const Deficit& e = states[k];
    full.balance = last - e.deficit;
    if (stops(full, p.stake, e.mass)) continue;
    played_here_.push_back(k);
    sums.spins += e.mass;
    sums.staked += e.mass * t;
    sums.per_number += e.mass * t / 18;
  }
  sums.states += played_here_.size();
  for (std::size_t i = 0; i < mv.count; ++i) {
    const Reading& r = mv.readings[i];
    std::vector<Deficit>* on = nullptr;
    if (r.goes_on) {
      ClassStates& reached = next.of(r.on);
      reached.runs.push_back(reached.states.size());
      on = &reached.states;
    }
    const std::int64_t moves_by = p.stake - 36 * r.pays;
    for (const std::size_t k : played_here_) {
      const Deficit& e = states[k];
      const double mass = e.mass * r.chance;
      const std::int64_t deficit = e.deficit + moves_by;
      if (r.pays > 0 && deficit <= 0) {
        reach_high(r, last - deficit, mass, from, returned);
      } else if (r.overflow) {
        ++sums.end_states;
        finals[last - deficit] += mass;
        sums.overflow += mass;
      } else if (mass != 0) {
        if (on == nullptr) throw std::logic_error("exact odds: a first step below the reference");
        count_pending(1);
        on->push_back({deficit, mass});
      }
    }
  }
  const bool played = !played_here_.empty();
  if (played) largest = std::max(largest, p.stake);
}

}  // namespace halvorn::odds::engine
