// The rounds of the live game before the sweep takes its runs over: what they end on, and the mass
// they leave on the sweep's bases or hand in to its states.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/odds/live/model.h"
#include "analysis/odds/live/sums.h"
#include "analysis/odds/table_booking.h"

namespace halvorn::odds::engine {

// The rounds before the sweep: the opening scan of the table's last 13 results, and every
// round while fewer than three groups have been seen, or while the table holds a layout other
// than the 18 equal amounts of a step (a repeat of a 24-number layout, say, or a Martingale Plus
// top-up on groups the repeated layout does not cover). They are propagated round by round over
// full states, the layout per group included; the readings that matter are the groups they add
// to the set seen, and states that play alike are followed as one (Opening::canonical). A state
// leaves for the sweep as soon as it plays like the normal game:
// Martingales on a base (counter 1, 18 numbers from then on), Fibonacci at any counter (every
// placement fresh; its wins below the reference the sweep already models). The chain of these
// states has no cycle but one: a round with nothing on the table whose spin adds no group,
// which is summed as a geometric series.
class Opening {
 public:
  // With `merge_alike` false every state is followed as it is, not as its class (canonical):
  // the slow reference of the tests.
  Opening(const Model& m, std::size_t most_states, bool merge_alike = true)
      : most_states_(most_states), merge_alike_(merge_alike), m_(m) {
    fibonacci_ = m.progression == Progression::kFibonacci;
    tops_up_ = m.progression == Progression::kMartingalePlus;
    later_way_ = table::way_of(m.progression, 2);
  }

  struct State {
    std::int64_t balance = 0, last = 0;  // hundredths; `last` is last_balance
    long long counter = 1;
    table::Mask seen = 0;    // the groups among all readings
    table::Mask choice = 0;  // the groups bet, once fixed
    bool fixed = false;      // three groups found: the choice stays until a new high
    bool scanning = true;    // nothing put down yet: the round scans the latest 13 results
    table::Layout layout{};  // the last spun layout

    bool operator==(const State&) const = default;
  };

  // The opening scan, then every round until all mass has ended or left for the sweep.
  void run();

  // The states these rounds have taken so far, those of the round being played included: never
  // more than the bound they were given, refused or not.
  std::size_t counted() const { return played_ + arrivals_.size(); }

  Sums sums;
  std::int64_t largest = 0;                             // the largest stake placed, in hundredths
  std::vector<std::pair<std::int64_t, double>> finals;  // (balance, mass)
  std::map<std::int64_t, double> bases;                 // balance -> mass on that base
  // (last_balance, counter, balance) -> mass, a Fibonacci state in the middle of an excursion
  std::map<std::tuple<std::int64_t, long long, std::int64_t>, double> injected;

 private:
  static constexpr std::size_t kMostRounds = 1'000'000;
  const std::size_t most_states_;  // the most states these rounds may play
  const bool merge_alike_;

  [[noreturn]] void refuse() const {
    throw TooLarge("exact odds: the rounds before a third group is seen take more than " +
                   std::to_string(most_states_) + " states, the most the engine follows them " +
                   "over");
  }
  std::size_t played_ = 0;  // states of these rounds played so far

  // A state reached by this round's plays, with its mass.
  struct Arrival {
    State state;
    double mass = 0;
  };

  static std::uint64_t hash(const State& s);

  // Adds `mass` to the next round's `s`: each state is kept once, its masses added in the order
  // they arrive. A slot holds the high half of its state's hash beside 1 + its index, so that a
  // probe reads a state only when they match.
  std::size_t add_arrival(const State& s, double mass);

  void grow_slots() {
    slots_.assign(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    used_.clear();
    for (std::size_t i = 0; i < arrivals_.size(); ++i) {
      const std::uint64_t h = hash(arrivals_[i].state);
      std::size_t at = h & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = (h & ~std::uint64_t{0xFFFFFFFF}) | (i + 1);
      used_.push_back(at);
    }
  }

  // The next round's states, in the order they first arrived.
  void take_arrivals(std::vector<Arrival>& into) {
    into.swap(arrivals_);
    arrivals_.clear();
    for (const std::size_t at : used_) slots_[at] = 0;
    used_.clear();
  }

  // bet_amount_at for each counter the rounds reach, worked out once.
  std::optional<double> amount_at(long long counter) {
    const auto c = static_cast<std::size_t>(counter);
    while (amounts_.size() <= c) {
      amounts_.push_back(bet_amount_at(m_, static_cast<long long>(amounts_.size())));
    }
    return amounts_[c];
  }

  // Whether the groups bet from now on are 18 numbers whatever else is read.
  bool settled_choice(table::Mask seen) const {
    const int found = table::count(seen);
    return found >= 3 || (!m_.go_against && found >= 1 && !tops_up_);
  }

  static constexpr std::size_t kElsewhere = static_cast<std::size_t>(-1);

  // Adds `mass` to `s`: to a base, to an injected state, or to the next round's states; returns
  // the index of the last in arrivals_, kElsewhere for the others.
  std::size_t arrive(const State& s, double mass);

  // One state of those that play alike: every figure of a run (balances, stakes, outcomes,
  // spins) is the same for all of them, so they are followed as one.
  //
  // What a state's future does not read is cleared. The last spun layout is read only by a
  // repeat: never by a Fibonacci run (every placement fresh), never at counter 1 (the first step
  // places afresh, and a round with nothing down leaves the last layout as it was). The choice
  // is rebuilt from the groups seen at every round before it is fixed, and a plain Martingale
  // reads a fixed choice nowhere (its repeat doubles the layout, and the new high that ends the
  // choice rebuilds it).
  //
  // Then the groups are relabelled. A spin hits each group with the same chance, a placement
  // treats every group by its own amount and choice bit, and a stake adds the groups up, so a
  // permutation of the groups applied to a state's seen groups, choice and layout gives a state
  // whose runs are the permuted runs of the first, with every figure the same, as long as every
  // choice its runs make before they leave these rounds commutes with the permutation:
  // - under "Go against" every permutation (the choice is the groups not seen, or not among
  //   the three found), and under any rule once three groups are seen (the choice is the three
  //   found, or the others, until the new high that leaves these rounds);
  // - otherwise, with two groups seen, the choice is them and the first group not seen in table
  //   order, until a third is seen: the permutations that keep that group and exchange the two
  //   seen among themselves or the three others among themselves;
  // - with one seen, the choice is it and the first and the last not seen, and after a second,
  //   those two and the first not seen: the permutations that keep the order of the five not
  //   seen, so the seen one may take any label.
  // Where three or more seen groups are picked by their labels, the choice is a fresh 18
  // numbers on three groups, which puts the same money down whichever three. So such a state is
  // replaced by the representative of its class: the groups that a permutation may exchange
  // sorted by (amount per number, seen, chosen), the seen ones first.
  State canonical(State s) const;

  void end(std::int64_t balance, std::int64_t stake, double mass);

  // What a round puts down from `s`: the groups bet (and whether that choice is now fixed), the
  // layout and its table stake.
  struct Placement {
    table::Mask choice;
    bool fixed;
    table::Layout layout;
    std::int64_t stake;
  };
  Placement placement(const State& s);
  // Whether a round from `s` staking `stake` stops the run instead (its mass then ended).
  bool stops(const State& s, std::int64_t stake, double mass);
  // One round from `s`: its stop tests, its placement and its spin.
  void play(const State& s, double mass);
  // The spin of a round that put `placed` down: each reading's next state.
  void spin(const State& s, const Placement& placed, double mass);

  const Model& m_;
  bool fibonacci_ = false, tops_up_ = false;
  table::Way later_way_ = table::Way::kNone;  // how the steps after the first place
  std::int64_t tested_stake_ = -1;            // the last stake tested against the table limit
  bool stake_within_limit_ = false;
  std::vector<Arrival> arrivals_;     // the next round's states, each once, as they arrive
  std::vector<std::uint64_t> slots_;  // a state's tag and 1 + its index in arrivals_, by hash
  std::vector<std::size_t> used_;     // the slots taken
  std::vector<std::optional<double>> amounts_{std::nullopt};  // by counter, from 1
};

}  // namespace halvorn::odds::engine
