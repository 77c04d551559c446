// The state of one live run, how it is made anew, and the host's answers asked into its room.
//
// One `RunState` lives for one call of the live run and is shared by its stages (set-up, the
// round, placement, stake debit, settlement, closing, report); every stage is a free function
// over it (strategy/live/stages.h). The names are those the stages are written in, so a reader
// can follow one round from top to bottom. A run state belongs to the thread playing the run.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "host/answers_in_place.h"
#include "host/live_graph.h"
#include "host/rotamor.h"
#include "strategy/halvorn.h"
#include "strategy/live/groups.h"
#include "strategy/live/outcome.h"
#include "strategy/live/run_params.h"
#include "strategy/live/table_layout.h"
#include "strategy/progression.h"
#include "strategy/rules.h"

namespace halvorn::live {

// The display name under which the host shows and stores the strategy.
inline constexpr const char* kDisplayName = "Halvorn";
// The same as the text the host's operations take, made once, on first use, rather than for
// every call.
const std::string& display_name();

// The readings of a run, newest first: a new one goes in front. Kept oldest first in one
// vector, so that a new reading costs an append and a state made anew keeps the room.
class Readings {
 public:
  using value_type = int;
  using const_iterator = std::vector<int>::const_reverse_iterator;
  using iterator = const_iterator;

  void push_front(int reading) { oldest_first_.push_back(reading); }
  // The readings of [first, last), given newest first.
  template <class It>
  void assign(It first, It last) {
    oldest_first_.assign(first, last);
    std::reverse(oldest_first_.begin(), oldest_first_.end());
  }
  Readings& operator=(std::initializer_list<int> newest_first) {
    assign(newest_first.begin(), newest_first.end());
    return *this;
  }
  const_iterator begin() const { return oldest_first_.rbegin(); }
  const_iterator end() const { return oldest_first_.rend(); }
  std::size_t size() const { return oldest_first_.size(); }
  bool empty() const { return oldest_first_.empty(); }
  void clear() { oldest_first_.clear(); }
  bool operator==(const Readings&) const = default;

 private:
  std::vector<int> oldest_first_;
};

// What a fresh placement of `bet_amount` puts on each number, in hundredths (the stake over 18,
// to the cent): the same for every round of one stake, so worked out once for it.
struct FreshStake {
  double bet_amount = std::numeric_limits<double>::quiet_NaN();
  Cents per_number = 0;
};

struct RunState : RunParams {
  // The call's parameters are the base: money amounts are rounded in place at set-up, except
  // `base_unit`, which the report passes on as the caller gave it.

  // The user's choices, as the host's texts (the host's name for the rule: `option`).
  // Either may be absent when it comes from a saved form without its key: an absent rule bets
  // the seen groups like any rule but the one that goes against them; an absent progression is
  // refused at set-up.
  std::optional<std::string> betting_rule;
  std::optional<std::string> progression;

  double start = 0;  // seconds since the epoch, taken once the choices are known
  // The rule of `progression` (the host's name: `prog`); never null once set-up is done.
  ProgressionRule progression_rule = nullptr;
  double last_balance = 0;  // balance at the last new high (the reference)
  double balance = 0;
  long long counter = 1;   // progression step
  double bet_amount = 0;   // total stake of the next round over all numbers bet on
  bool just_start = true;  // the choice of groups must be rebuilt from `results`
  bool can_I_scan = true;  // no round has taken its stake yet
  Readings results;        // every reading of the run, newest at the front
  long long spin = 1;
  // The statistics series, one point per round with betting open and the closing point.
  // Spins are whole numbers, held as doubles because the host takes both series as such.
  std::vector<double> spins;
  std::vector<double> balances;
  // The series of the window's opening point, kept in the state for their room.
  std::vector<double> opening_spins;
  std::vector<double> opening_balances;
  bool mute_called = false;
  bool message_told = false;
  std::unique_ptr<live_graph::LiveGraph> live_graph;  // only when `liveStats`

  // The choice of groups.
  std::optional<std::vector<Group>> numbers;  // the chosen groups, in the order added
  std::vector<Group> all_numbers;             // the groups not found, in table order
  // The numbers to bet on (the host's name: `winning_numbers`).
  std::optional<std::vector<int>> numbers_to_bet;
  // Room kept from an earlier run for the choice, so that a state made anew (renew) takes no
  // new memory for it; empty while the choice holds it.
  std::vector<Group> spare_groups;
  std::vector<int> spare_numbers;
  // The last value of the one loop counter the opening scan and planned placement share (the
  // host's name: `j`): the last index the scan read, overwritten by the last count of a
  // double-press loop; the fill-up rule reads it.
  std::optional<long long> last_loop_index;

  // What lies on the table: put down by this run's clicks since the last spin (`lying()`), and
  // what lay there at the last spin that had bets (`last_spun()`, what the table's repeat puts
  // down again). The books follow them: a round's debit is what it put down, a win's credit
  // what the table pays. Two rooms whose roles swap at a spin that had bets, as the table's own.
  std::array<TableLayout, 2> layouts;
  std::size_t lying_room = 0;
  TableLayout& lying() { return layouts[lying_room]; }
  const TableLayout& lying() const { return layouts[lying_room]; }
  TableLayout& last_spun() { return layouts[lying_room ^ 1]; }
  const TableLayout& last_spun() const { return layouts[lying_room ^ 1]; }
  // What the coming round will put on the table, as the stop tests saw it; the outcome tests
  // read it after the last round.
  double stake = 0;
  // The per-number stake of the last fresh placement worked out, for coming_stake; kept across
  // runs, since it depends on the bet amount only.
  mutable FreshStake fresh_stake;
  // The table's limit as the last stop tests read it; none is known before them.
  double table_limit = std::numeric_limits<double>::infinity();
  // The host's answers, kept for the next round when the host writes them in place: the host
  // that was asked whether it does (its address and type), and its answer.
  std::vector<double> limits;
  rotamor::ChipPlan chips;
  const rotamor::Rotamor* asked_host = nullptr;
  const std::type_info* asked_type = nullptr;
  halvorn::host::AnswersInPlace* in_place = nullptr;

  // The outcome, once the round loop has ended.
  std::optional<Outcome> result;
};

// Makes `state` the state of a new run of `params`, as a state made anew would be, but keeps
// the room its containers hold, so that many runs on one thread take their memory once.
void renew(RunState& state, const RunParams& params);
// Sets the counters and series to their start values: progression step 1, the choice of groups
// to be rebuilt, no round's stake taken, no reading, spin 1, empty statistics series.
void start_counters(RunState& state);

// The host's answers that every round asks for: into the state's room when the host writes
// them in place (halvorn::host::AnswersInPlace), else as `Rotamor` answers them.
const std::vector<double>& ask_limits(RunState& state, rotamor::Rotamor& host);
const rotamor::ChipPlan& ask_chips(RunState& state, rotamor::Rotamor& host, double amount);

// How the progression places a round's stake, told by its rule: `progression_rule` is the rule
// of the name in `progression` (none for a name the map does not hold), so a round compares one
// pointer where it would compare the name.
inline bool places_fibonacci(const RunState& state) { return state.progression_rule == &fibo; }
inline bool places_martingale(const RunState& state) {
  return state.progression_rule == &martingale;
}
inline bool places_martingale_plus(const RunState& state) {
  return state.progression_rule == &martingale_plus;
}
// The rule that bets on the groups not seen.
inline bool goes_against(const RunState& state) {
  return state.betting_rule && rule_named(*state.betting_rule) == Rule::kGoAgainst;
}

}  // namespace halvorn::live
