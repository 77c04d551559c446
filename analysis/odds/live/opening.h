// The rounds of the live game before the sweep takes its runs over: what they end on, and the mass
// they leave on the sweep's bases or hand in to its states.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/odds/live/model.h"
#include "analysis/odds/live/sums.h"
#include "analysis/odds/table_booking.h"

namespace halvorn::odds::engine {

// The rounds before the sweep: the opening scan of the table's last 13 results, and every
// round while fewer than three groups have been seen, or while the table holds a layout other
// than the 18 equal amounts of a step (a repeat of a 24-number layout, say, or a Martingale Plus
// top-up on groups the repeated layout does not cover). Their states are full states, the
// layout per group included; the readings that matter are the groups they add to the set seen,
// and states that play alike are followed as one (Opening::canonical). A Martingale's are swept
// as the sweep sweeps its own: base by base, and from each base its excursion, one level of
// lists of deficits per class for each round (run_by_levels); a Fibonacci's, which are few,
// round by round. A state leaves for the sweep as soon as it plays like the normal game:
// Martingales on a base (counter 1, 18 numbers from then on), Fibonacci at any counter (every
// placement fresh; its wins below the reference the sweep already models). The chain of these
// states has no cycle but two: a round with nothing on the table whose spin adds no group, which
// is summed as a geometric series, and a base reached again from its own excursion (see
// run_by_levels).
class Opening {
 public:
  // How the rounds are followed: a Martingale's by excursions from their bases, each round a
  // level of lists of deficits per class of states, and a Fibonacci's round by round per class
  // (kDefault); or round by round state by state, not per class (kEachState): the slow
  // reference of the tests.
  enum class Way { kDefault, kEachState };

  Opening(const Model& m, std::size_t most_states, Way way = Way::kDefault)
      : most_states_(most_states), merge_alike_(way != Way::kEachState), m_(m) {
    fibonacci_ = m.progression == Progression::kFibonacci;
    tops_up_ = m.progression == Progression::kMartingalePlus;
    later_way_ = table::way_of(m.progression, 2);
    by_levels_ = way == Way::kDefault && !fibonacci_;
    clamp_counter_ = merge_alike_ && !fibonacci_ && counters_past_first_alike();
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
  std::size_t counted() const { return played_ + arrivals_.size() + pending_; }

  Sums sums;
  std::int64_t largest = 0;                         // the largest stake placed, in hundredths
  std::unordered_map<std::int64_t, double> finals;  // balance -> mass ended there
  std::map<std::int64_t, double> bases;             // balance -> mass on that base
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
  struct StateHash {
    std::size_t operator()(const State& s) const { return static_cast<std::size_t>(hash(s)); }
  };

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
  // What a state's future does not read is cleared. Past the first step a Martingale reads
  // its counter only to end on a loss past the last multiplier: every round past the first
  // step doubles the layout, so a run that may still pay its stake is fewer rounds past the
  // first than the doublings of the least first stake that fit between the goal and the loss
  // line; where every counter up to one past that has a multiplier, counters past the first
  // are followed as one (counters_past_first_alike). The last spun layout is read only by a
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
  // A reading g of a spin (g == kGroups: the reading 0): its chance, what it pays per number on
  // the layout `placed` put down, and the state it leaves from `s` before the progression
  // steps: the balance moved, the group seen, the placement's choice and layout.
  static double chance_of(int g) { return g == table::kGroups ? 1.0 / 37 : 6.0 / 37; }
  static std::int64_t pays_of(const Placement& placed, int g) {
    return g == table::kGroups ? 0 : placed.layout[static_cast<std::size_t>(g)];
  }
  static State spun(const State& s, const Placement& placed, int g);
  // Whether a round from `s` staking `stake` stops the run instead (its mass then ended).
  bool stops(const State& s, std::int64_t stake, double mass);
  // One round from `s`: its stop tests, its placement and its spin.
  void play(const State& s, double mass);
  // The spin of a round that put `placed` down: each reading's next state.
  void spin(const State& s, const Placement& placed, double mass);

  // The rounds of a Martingale by levels. From its bases (a reference balance and the groups
  // seen, at the first step: what a new high leaves) each excursion runs until it has reached
  // a new high or stopped, every round one level deeper: a repeat doubles the whole layout,
  // whether the round before lost or won below the reference, so no state of a level is
  // reached again from a deeper one. A level holds, for each class of states (canonical, with
  // no balance), its states' deficits below the reference: the placement, the stop tests'
  // stake and the class each reading leads to are worked out once for the class, and every
  // state of it moves by the same amount, so a level costs a few operations a state beside
  // the work of its classes. Bases are taken in increasing reference and groups seen, which
  // is the order in which new highs reach them; a base reached again from its own excursion
  // (a win back on the reference with no new group seen) is entered mass / (1 - r) times
  // over, r the share that came back, and swept once more for the returns.
  //
  // The layouts these rounds meet: a plain Martingale's is its first step's placement doubled
  // round after round, one amount on the 4, 5 or 6 groups not seen at its base under "Go
  // against" (under FTW a base's choice is 18 numbers, which the sweep plays); a Martingale
  // Plus's adds the top-up on each round's choice, which under "Go against" loses each group a
  // win is seen on, and under FTW moves with each rebuild (the groups seen, then the first and
  // last not seen in table order), so that its groups carry different sums of doubled top-ups.
  // Relabelled (canonical), they make a few hundred classes in the deepest games.
  void run_by_levels();
  struct Deficit {
    std::int64_t deficit;  // last - balance, in hundredths
    double mass;
  };
  // The states of one class in a level, as the plays of the level before append them: in runs,
  // each in increasing deficit (one reading of one class appends its states, which it moves by
  // the same amount, in the order of theirs), which a merge puts in order.
  struct ClassStates {
    State shape;
    std::vector<Deficit> states;
    std::vector<std::size_t> runs;  // where each run starts
    // Puts the states in increasing deficit, each deficit once; returns how many merged.
    std::size_t merge();
  };
  struct Level {
    std::deque<ClassStates> classes;                          // stay where they are put
    std::unordered_map<State, std::size_t, StateHash> index;  // class -> its place
    ClassStates& of(const State& shape);
  };
  using BaseKey = std::pair<std::int64_t, int>;  // reference balance, groups seen
  struct Base {
    State shape;
    double mass = 0;
  };
  // The excursion of `mass` from the base `key`; returns the mass that came back to it.
  double excursion(const BaseKey& key, const State& shape, double mass);
  // One class of a level: its stops, its plays and their readings, into `next` and the bases.
  void play_class(std::int64_t last, const BaseKey& from, const ClassStates& now, Level& next,
                  double& returned);
  // A new high (or a round with nothing down that adds a group) at `balance`: onto a base of
  // the sweep, of these rounds, or back on the base the excursion came from.
  void reach_base(const State& s, double mass, const BaseKey& from, double& returned);
  // Adds `mass` to the base `key` of these rounds, whose class is `shape`.
  void queue_base(const BaseKey& key, const State& shape, double mass, const BaseKey& from,
                  double& returned);
  // What every state of a class does in a round: its placement, and the readings that lead
  // alike, each with its chance, what it pays per number, the class it leads to below the
  // reference (none past the last multiplier, or where a win at the first step cannot fall
  // below it) and, for a win, the base class of a new high and whether the sweep takes it.
  struct Reading {
    double chance = 0;
    std::int64_t pays = 0;
    table::Mask seen = 0;
    bool overflow = false;
    bool goes_on = false;
    State on;              // the class below the reference, balance aside
    State high;            // the base class at a new high, balance aside
    bool settled = false;  // the new high is a base of the sweep (below the goal)
  };
  struct Moves {
    Placement placed;
    std::array<Reading, table::kGroups + 1> readings;
    std::size_t count = 0;
  };
  const Moves& moves_of(const State& shape);
  std::unordered_map<State, Moves, StateHash> moves_;  // by class, for every excursion
  // A new high at `balance` by a reading of `moves_of`: onto a base of the sweep, of these
  // rounds, or back on the base the excursion came from.
  void reach_high(const Reading& r, std::int64_t balance, double mass, const BaseKey& from,
                  double& returned);
  struct KeyHash {
    std::size_t operator()(const BaseKey& k) const {
      return static_cast<std::size_t>(
          (static_cast<std::uint64_t>(k.first) * 0x9E3779B97F4A7C15ull) ^
          static_cast<std::uint64_t>(k.second));
    }
  };
  // The bases of these rounds still to sweep, in the order they are swept, and their masses.
  std::set<BaseKey> queue_;
  std::unordered_map<BaseKey, Base, KeyHash> queued_;
  std::unordered_map<std::int64_t, double> base_adds_;  // masses onto the sweep's bases
  bool by_levels_ = false;

  std::size_t pending_ = 0;               // states in the levels not yet played
  std::vector<std::size_t> played_here_;  // the states of a class that its round plays
  void count_pending(std::size_t added) {
    if (played_ + pending_ + added + arrivals_.size() > most_states_) refuse();
    pending_ += added;
  }

  // Whether the counters past the first play alike (see canonical).
  bool counters_past_first_alike();
  bool clamp_counter_ = false;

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
