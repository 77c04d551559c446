// The first half of a round: the stop tests, the host's permission to bet, the opening scan
// of the table's recent results, the rebuild of the choice, and the round's statistics point.
#include <algorithm>

#include "strategy/error.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "strategy/money.h"

namespace halvorn::live {
namespace {

constexpr int kScanDepth = 13;  // readings the opening scan may ask for

void start_choice(RunState& state) {
  state.numbers.emplace();
  state.all_numbers.assign(kGroupTable.begin(), kGroupTable.end());
}

// Moves the group holding `reading` from `all_numbers` to the end of `numbers`. A 0, a
// reading of a group already taken or a value that is no pocket number finds none.
void find_group(RunState& state, int reading) {
  const auto found = std::find_if(
      state.all_numbers.begin(), state.all_numbers.end(), [reading](const Group& group) {
        return std::find(group.begin(), group.end(), reading) != group.end();
      });
  if (found == state.all_numbers.end()) return;
  state.numbers->push_back(*found);
  state.all_numbers.erase(found);
}

void choose_winning_numbers(RunState& state) {
  const std::vector<Group>& source =
      state.option == "Go against" ? state.all_numbers : *state.numbers;
  std::vector<int> chosen;
  chosen.reserve(source.size() * 6);
  for (const Group& group : source) chosen.insert(chosen.end(), group.begin(), group.end());
  state.winning_numbers = std::move(chosen);
}

// Finds the group of `reading`; true once three different groups are held, which fixes the
// choice until the next new high.
bool third_group_found(RunState& state, int reading) {
  find_group(state, reading);
  if (state.numbers->size() != 3) return false;
  state.just_start = false;
  return true;
}

void finish_choice(RunState& state) {
  fill_up(state);
  choose_winning_numbers(state);
}

void opening_scan(RunState& state, rotamor::Rotamor& host) {
  start_choice(state);
  for (long long j = 1; j <= kScanDepth; ++j) {
    state.j = j;
    const int reading = host.result_check(state.casino, state.table, static_cast<int>(j));
    state.results.push_front(reading);
    if (third_group_found(state, reading)) break;
  }
  finish_choice(state);
}

void rebuild(RunState& state) {
  start_choice(state);
  for (const int reading : state.results) {
    if (third_group_found(state, reading)) break;
  }
  finish_choice(state);
}

}  // namespace

void fill_up(RunState& state) {
  // A `j` that was never set compares unequal to 13, so no groups are added. In a run every
  // choice is made after an opening scan has set `j`; the comparison keeps a state without it
  // from failing here all the same.
  if (state.numbers->size() == 1 && state.j == 13) {
    state.numbers->push_back(state.all_numbers.front());
    state.numbers->push_back(state.all_numbers.back());
  }
  if (state.numbers->size() == 2 && state.j == 13) {
    state.numbers->push_back(state.all_numbers.front());
  }
}

bool keep_playing(RunState& state, rotamor::Rotamor& host) {
  if (!booking::can_pay(state.balance, state.initial_balance, state.max_loss, state.bet_amount)) {
    return false;
  }
  if (!booking::below_goal(state.balance, state.initial_balance, state.goal)) return false;
  const std::vector<double> limits = host.max_bets(state.casino, state.table);
  if (limits.empty()) throw Error("live run: max_bets answered without a table limit");
  return booking::within_limit(state.bet_amount, limits[0]);
}

bool read_spins_and_choose(RunState& state, rotamor::Rotamor& host) {
  if (!host.can_I_bet(state.casino, state.table)) return false;
  if (state.can_I_scan) opening_scan(state, host);
  if (state.just_start) rebuild(state);
  state.spins.push_back(static_cast<double>(state.spin - 1));
  state.balances.push_back(state.balance);
  return true;
}

}  // namespace halvorn::live
