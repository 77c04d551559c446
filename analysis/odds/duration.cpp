#include "analysis/odds/duration.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/odds/live_model.h"
#include "analysis/odds/sweep_common.h"
#include "analysis/odds/table_booking.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "strategy/progression.h"

namespace halvorn::odds {
namespace {

namespace booking = live::booking;
using Cents = std::int64_t;

// A pocket's group as the model reads it: 0 to 5, or -1 for the zero; each group holds 6 of the
// 37 numbers.
constexpr int kZero = -1;
constexpr double kGroupChance = 6.0 / 37.0, kZeroChance = 1.0 / 37.0;
constexpr double kWinChance = 18.0 / 37.0, kLossChance = 19.0 / 37.0;

// A run that still depends on the groups it has read: every variable of the model's run but
// the spins. `found` holds the groups of the readings, the latest first, up to the three a
// rebuild looks at; `seen` is the set of all groups read (the groups of `found` once it holds
// three). `history` is the table's results, newest first, kept only while the run may scan them
// again (no stake has been placed).
struct Full {
  Cents balance = 0, last_balance = 0;
  long long counter = 1;
  bool can_scan = true, just_start = true;
  table::Mask choice = 0, seen = 0;
  std::vector<std::int8_t> found, history;
  table::Layout last_layout{};

  auto key() const {
    return std::tie(balance, last_balance, counter, can_scan, just_start, choice, seen, found,
                    history, last_layout);
  }
  bool operator<(const Full& o) const { return key() < o.key(); }
};

// A run that plays like every run with 18 numbers from now on: the balance, its last high, the
// counter, and what lies on each chosen number after the last round (what a repeat doubles).
struct Plain {
  Cents balance = 0, last_balance = 0;
  long long counter = 1;
  Cents last_per_number = 0;
  bool operator==(const Plain&) const = default;
};
struct PlainHash {
  std::size_t operator()(const Plain& s) const {
    std::uint64_t h = static_cast<std::uint64_t>(s.balance) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(s.last_balance) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(s.counter) + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(s.last_per_number) + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

class Walk {
 public:
  explicit Walk(const LiveGame& game)
      : game_(game),
        progression_rule_(rule_of(game.progression)),
        initial_(round2(game.initial_balance)),
        max_loss_(round2(game.max_loss)),
        goal_(round2(game.goal)),
        go_against_(game.rule == Rule::kGoAgainst),
        top_up_(booking::top_up(game.base_unit)) {}

  std::vector<SpinPoint> run() {
    std::map<Full, double> full;
    std::unordered_map<Plain, double, PlainHash> plain;
    Full start;
    start.balance = start.last_balance = booking::cents_of_rounded(initial_);
    full.emplace(start, 1.0);
    std::vector<SpinPoint> points;
    std::uint64_t steps = 0;
    for (std::uint64_t spin = 0;; ++spin) {
      std::map<Full, double> next_full;
      std::unordered_map<Plain, double, PlainHash> next_plain;
      // The full states first, in their order, then the plain ones: each adds its ends to the
      // point of this spin and its successors to the next spin's states.
      for (const auto& [s, p] : full) round(s, p, next_full, next_plain);
      for (const auto& [s, p] : plain) round(s, p, next_plain);
      steps += full.size() + plain.size();
      SpinPoint point = ended_;
      point.spin = spin;
      points.push_back(point);
      double playing = 0;
      for (const auto& entry : next_full) playing += entry.second;
      for (const auto& entry : next_plain) playing += entry.second;
      if (playing < kStillPlaying) break;
      if (steps > kMostSpinSteps) {
        throw TooLarge("how long a run lasts: more than " + std::to_string(kMostSpinSteps) +
                       " states stepped by spin " + std::to_string(spin) + ", with " +
                       detail::estimate_text(playing) + " of the runs still playing");
      }
      full = std::move(next_full);
      plain = std::move(next_plain);
    }
    return points;
  }

 private:
  static double money(Cents cents) { return static_cast<double>(cents) / 100; }

  // bet_amount at `counter`, as the model sets it: the base stake at 1, else the step's stake;
  // none past the last multiplier (the overflow error).
  std::optional<double> bet_amount(long long counter) {
    if (counter == 1) return booking::base_stake(game_.base_unit);
    const auto known = bets_.find(counter);
    if (known != bets_.end()) return known->second;
    std::optional<double> bet;
    try {
      bet = booking::step_stake(*progression_rule_(counter), game_.base_unit);
    } catch (const std::overflow_error&) {
      bet = std::nullopt;
    }
    bets_.emplace(counter, bet);
    return bet;
  }

  bool tests_pass(Cents balance, Cents stake, bool with_goal) const {
    return booking::can_pay(money(balance), initial_, max_loss_, money(stake)) &&
           (!with_goal || booking::below_goal(money(balance), initial_, goal_)) &&
           (!game_.table_limit || booking::within_limit(money(stake), *game_.table_limit));
  }

  // A run that stops at the top of a round, its stake `stake` not placed.
  void end(Cents balance, Cents stake, double p) {
    const double b = money(balance), t = money(stake);
    if (booking::goal_reached(b, initial_, goal_)) {
      ended_.p_won += p;
    } else if (booking::below_loss_line(b, initial_, max_loss_, t) && b != initial_) {
      ended_.p_lost += p;
    } else if (game_.table_limit && booking::over_limit(t, *game_.table_limit)) {
      ended_.p_table_limit += p;
    } else {
      ended_.p_tied += p;
    }
  }

  static void read(Full& s, int group) {
    if (group < 0) return;
    s.seen = static_cast<table::Mask>(s.seen | (1u << group));
    const auto at = std::find(s.found.begin(), s.found.end(), group);
    if (at != s.found.end()) s.found.erase(at);
    s.found.insert(s.found.begin(), static_cast<std::int8_t>(group));
    if (s.found.size() > 3) s.found.resize(3);
    if (s.found.size() == 3) s.seen = found_mask(s);
  }
  static table::Mask found_mask(const Full& s) {
    table::Mask m = 0;
    for (const int g : s.found) m = static_cast<table::Mask>(m | (1u << g));
    return m;
  }
  void rebuild(Full& s) const {
    if (s.found.size() >= 3) {
      s.choice = table::fixed_choice(found_mask(s), go_against_);
      s.just_start = false;
    } else {
      s.choice = table::rebuilt_choice(s.seen, go_against_);
    }
  }
  // The layout the round places, and its table stake; none past the last multiplier.
  std::optional<table::Layout> layout_now(const Full& s) {
    const auto bet = bet_amount(s.counter);
    if (!bet) return std::nullopt;
    const table::Way way = table::way_of(game_.progression, s.counter);
    return table::place(way, s.choice, booking::fresh_per_number(*bet), top_up_, s.last_layout);
  }

  // The opening scan of a run that may scan, from its `history` (drawn as far as the scan reads
  // it when the table's results are not known yet): each way it can end, with its chance.
  void scan(const Full& s, double p, std::vector<std::pair<Full, double>>& out) const {
    struct Path {
      Full s;
      table::Mask scanned = 0;
      int groups = 0;
      bool done = false;
    };
    // The paths, merged by what the rest of the scan and the round depend on: the groups read
    // and, while no group has been read, the results drawn (all zeros).
    std::map<std::tuple<std::vector<std::int8_t>, table::Mask, table::Mask, int, bool,
                        std::vector<std::int8_t>>,
             std::pair<Path, double>>
        paths;
    const auto add = [&](const Path& path, double q) {
      auto key = std::make_tuple(path.s.found, path.s.seen, path.scanned, path.groups, path.done,
                                 path.s.history);
      auto [at, fresh] = paths.try_emplace(std::move(key), path, q);
      if (!fresh) at->second.second += q;
    };
    add(Path{s, 0, 0, false}, p);
    for (std::size_t j = 0; j < 13; ++j) {
      auto current = std::move(paths);
      paths.clear();
      for (auto& item : current) {
        Path& path = item.second.first;
        const double q = item.second.second;
        if (path.done) {
          add(path, q);
          continue;
        }
        const auto take = [&](Path next, int group, double chance) {
          read(next.s, group);
          if (group >= 0 && !((next.scanned >> group) & 1u)) {
            next.scanned = static_cast<table::Mask>(next.scanned | (1u << group));
            if (++next.groups == 3) next.done = true;
          }
          add(next, q * chance);
        };
        if (j < path.s.history.size()) {
          take(path, path.s.history[j], 1.0);
          continue;
        }
        // A result not drawn yet: the zero or one of the six groups. Only a history of zeros
        // is kept: a scan that reads a group places a stake and never scans again.
        for (int g = kZero; g < table::kGroups; ++g) {
          Path next = path;
          if (g < 0 && next.s.seen == 0) next.s.history.push_back(kZero);
          if (g >= 0) next.s.history.clear();
          take(std::move(next), g, g < 0 ? kZeroChance : kGroupChance);
        }
      }
    }
    for (auto& [key, entry] : paths) {
      auto& [path, q] = entry;
      Full t = std::move(path.s);
      if (path.groups == 3) {
        t.choice = table::fixed_choice(path.scanned, go_against_);
        t.just_start = false;
      } else {
        rebuild(t);
      }
      out.emplace_back(std::move(t), q);
    }
  }

  // Whether a run after its spin plays like every run with 18 numbers from now on, and as which.
  std::optional<Plain> as_plain(const Full& s) const {
    if (s.can_scan || s.found.size() < 3) return std::nullopt;
    Plain plain{s.balance, s.last_balance, s.counter, 0};
    const bool fresh = table::way_of(game_.progression, s.counter) == table::Way::kFresh;
    // The next round rebuilds on three groups: a fresh placement puts 18 equal amounts down, a
    // repeat doubles whatever the last round left, which the full state follows.
    if (s.just_start) return fresh ? std::optional<Plain>(plain) : std::nullopt;
    if (table::count(s.choice) != 3) return std::nullopt;
    Cents per = -1;
    for (int g = 0; g < table::kGroups; ++g) {
      const bool chosen = (s.choice >> g) & 1u;
      const Cents on = s.last_layout[static_cast<std::size_t>(g)];
      if (!chosen && on != 0) return std::nullopt;
      if (chosen) {
        if (per >= 0 && on != per) return std::nullopt;
        per = on;
      }
    }
    plain.last_per_number = per;
    return plain;
  }

  void keep(Full s, double p, std::map<Full, double>& full,
            std::unordered_map<Plain, double, PlainHash>& plain) const {
    if (const auto as = as_plain(s)) {
      plain[*as] += p;
      return;
    }
    if (!s.can_scan) s.history.clear();
    // Once the choice is fixed on three groups, which groups were found matters only to the
    // rebuild after the next new high, whose fresh placement plays as any other: one set of
    // found groups stands for all, so that the readings of each spin do not split the states.
    if (!s.can_scan && !s.just_start && s.found.size() == 3) s.found = {0, 1, 2};
    if (s.found.size() == 3) s.seen = found_mask(s);
    full[std::move(s)] += p;
  }

  // One round of a run that still depends on its groups.
  void round(const Full& state, double p, std::map<Full, double>& full,
             std::unordered_map<Plain, double, PlainHash>& plain) {
    std::vector<std::pair<Full, double>> ready;
    if (state.can_scan) {
      const auto bet = bet_amount(state.counter);
      const Cents stake18 = 18 * booking::fresh_per_number(*bet);
      if (!tests_pass(state.balance, stake18, true)) return end(state.balance, stake18, p);
      std::vector<std::pair<Full, double>> scanned;
      scan(state, p, scanned);
      for (auto& [s, q] : scanned) {
        const Cents stake = table::stake(*layout_now(s));
        if (!tests_pass(s.balance, stake, false)) {
          end(s.balance, stake, q);
        } else {
          ready.emplace_back(std::move(s), q);
        }
      }
    } else {
      Full s = state;
      if (s.just_start) rebuild(s);
      const auto layout = layout_now(s);
      const Cents stake = table::stake(*layout);
      if (!tests_pass(s.balance, stake, true)) return end(s.balance, stake, p);
      ready.emplace_back(std::move(s), p);
    }
    for (auto& [s, q] : ready) spin(s, q, full, plain);
  }

  void spin(const Full& s, double p, std::map<Full, double>& full,
            std::unordered_map<Plain, double, PlainHash>& plain) {
    const table::Layout layout = *layout_now(s);
    const Cents stake = table::stake(layout);
    for (int g = kZero; g < table::kGroups; ++g) {
      Full t = s;
      const double q = p * (g < 0 ? kZeroChance : kGroupChance);
      t.balance -= stake;
      if (stake > 0) t.can_scan = false;
      if (t.can_scan) {
        t.history.insert(t.history.begin(), static_cast<std::int8_t>(g));
        if (t.history.size() > 13) t.history.resize(13);
      }
      read(t, g);
      if (stake == 0) {
        keep(std::move(t), q, full, plain);
        continue;
      }
      t.last_layout = layout;
      const Cents pays = g >= 0 ? layout[static_cast<std::size_t>(g)] : 0;
      if (pays > 0) {
        t.balance += 36 * pays;
        if (booking::new_high(money(t.balance), money(t.last_balance))) {
          t.last_balance = t.balance;
          t.counter = 1;
          t.just_start = true;
        }
      } else {
        ++t.counter;
        if (!bet_amount(t.counter)) {
          ended_.p_overflow += q;
          continue;
        }
      }
      keep(std::move(t), q, full, plain);
    }
  }

  // One round of a run that plays 18 numbers.
  void round(const Plain& s, double p, std::unordered_map<Plain, double, PlainHash>& plain) {
    const auto bet = bet_amount(s.counter);
    Cents per = 0;
    switch (table::way_of(game_.progression, s.counter)) {
      case table::Way::kFresh: per = booking::fresh_per_number(*bet); break;
      case table::Way::kRepeatDouble: per = 2 * s.last_per_number; break;
      case table::Way::kRepeatDoubleTopUp: per = 2 * s.last_per_number + top_up_; break;
      case table::Way::kNone: break;
    }
    const Cents stake = 18 * per;
    if (!tests_pass(s.balance, stake, true)) return end(s.balance, stake, p);
    Plain won = s;
    won.balance += 36 * per - stake;
    won.last_per_number = per;
    if (booking::new_high(money(won.balance), money(won.last_balance))) {
      won.last_balance = won.balance;
      won.counter = 1;
    }
    plain[won] += p * kWinChance;
    Plain lost = s;
    lost.balance -= stake;
    lost.last_per_number = per;
    ++lost.counter;
    if (!bet_amount(lost.counter)) {
      ended_.p_overflow += p * kLossChance;
    } else {
      plain[lost] += p * kLossChance;
    }
  }

  const LiveGame& game_;
  ProgressionRule progression_rule_;
  double initial_, max_loss_, goal_;
  bool go_against_;
  Cents top_up_;
  std::map<long long, std::optional<double>> bets_;
  SpinPoint ended_;  // the ends so far, cumulative
};

}  // namespace

std::vector<SpinPoint> by_spin(const LiveGame& game) {
  // The engine's own refusals (an amount it cannot hold, a first stake of nothing), without its
  // bounds on states, which this walk has its own of: a budget of none follows no state.
  estimated_states(game, 0);
  return Walk(game).run();
}

std::optional<std::vector<SpinPoint>> by_spin_within_bounds(const LiveGame& game, const Odds& odds,
                                                            std::string& why) {
  const double work = static_cast<double>(odds.states) * std::max(1.0, odds.expected_spins);
  if (work > kMostDurationWork) {
    why = "not computed: " + std::to_string(odds.states) + " states times " +
          detail::estimate_text(odds.expected_spins) + " expected spins, about " +
          detail::estimate_text(work) + " steps, more than the " +
          detail::estimate_text(kMostDurationWork) + " the spin-by-spin walk takes";
    return std::nullopt;
  }
  try {
    return by_spin(game);
  } catch (const TooLarge& e) {
    why = std::string("not computed: ") + e.what();
    return std::nullopt;
  }
}

}  // namespace halvorn::odds
