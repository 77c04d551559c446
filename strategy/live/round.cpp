// The first half of a round: the stop tests, the host's permission to bet, the opening scan
// of the table's recent results, the rebuild of the choice, and the round's statistics point.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "strategy/error.h"
#include "strategy/live/booking.h"
#include "strategy/live/stages.h"
#include "strategy/money.h"

namespace halvorn::live {
namespace {

constexpr int kScanDepth = 13;  // readings the opening scan may ask for

// The groups a scan or a rebuild has found, as positions of kGroupTable in the order found,
// up to the third. The choice is written into the state once, when the search is over.
struct GroupsFound {
  std::array<int, 3> order{};
  std::size_t count = 0;
  unsigned mask = 0;  // bit g: position g was found

  // Takes the group holding `reading`; true once three different groups are held. A 0, a
  // reading of a group already taken or a value that is no pocket number takes none.
  bool take(int reading) {
    const int g = group_of(reading);
    if (g < 0 || (mask & (1u << g)) != 0) return false;
    mask |= 1u << g;
    order[count++] = g;
    return count == 3;
  }
};

void choose_numbers_to_bet(RunState& state) {
  const std::vector<Group>& source = goes_against(state) ? state.all_numbers : *state.numbers;
  // A new sequence of numbers, in the room of the last one.
  if (!state.numbers_to_bet) state.numbers_to_bet.emplace(std::move(state.spare_numbers));
  std::vector<int>& chosen = *state.numbers_to_bet;
  chosen.resize(source.size() * std::tuple_size_v<Group>);
  int* out = chosen.data();
  for (const Group& group : source) {
    std::memcpy(out, group.data(), sizeof(Group));  // of a known size: a few moves, no call
    out += group.size();
  }
}

// The choice of `found`: the groups found in `numbers`, in the order found, the others in
// `all_numbers` in table order; three groups fix it until the next new high. Then the fill-up
// and the numbers to bet on.
void finish_choice(RunState& state, const GroupsFound& found) {
  // The new sequences, in the room of the last ones.
  if (!state.numbers) state.numbers.emplace(std::move(state.spare_groups));
  std::vector<Group>& numbers = *state.numbers;
  numbers.resize(found.count);
  for (std::size_t k = 0; k < found.count; ++k) {
    numbers[k] = kGroupTable[static_cast<std::size_t>(found.order[k])];
  }
  state.all_numbers.resize(kGroupTable.size() - found.count);
  auto out = state.all_numbers.begin();
  for (std::size_t g = 0; g < kGroupTable.size(); ++g) {
    if ((found.mask & (1u << g)) == 0) *out++ = kGroupTable[g];
  }
  if (found.count == 3) state.just_start = false;
  fill_up(state);
  choose_numbers_to_bet(state);
}

void opening_scan(RunState& state, rotamor::Rotamor& host) {
  GroupsFound found;
  for (long long j = 1; j <= kScanDepth; ++j) {
    state.last_loop_index = j;
    const int reading = host.result_check(state.casino, state.table, static_cast<int>(j));
    state.results.push_front(reading);
    if (found.take(reading)) break;
  }
  finish_choice(state, found);
}

void rebuild(RunState& state) {
  GroupsFound found;
  for (const int reading : state.results) {
    if (found.take(reading)) break;
  }
  finish_choice(state, found);
}

// How many numbers a rebuild from the readings would choose, without making the choice: the
// groups found up to the third, the fill-up, and the rule.
std::size_t numbers_a_rebuild_chooses(const RunState& state) {
  unsigned found = 0;
  std::size_t groups = 0;
  for (const int reading : state.results) {
    const int g = group_of(reading);
    if (g < 0 || (found & (1u << g)) != 0) continue;
    found |= 1u << g;
    if (++groups == 3) break;
  }
  std::size_t chosen = groups;
  if ((groups == 1 || groups == 2) && state.last_loop_index == 13) chosen = 3;  // the fill-up
  return 6 * (goes_against(state) ? kGroupTable.size() - groups : chosen);
}

// How many numbers the coming round bets, as far as it is known before the host is asked: a
// round that scans learns it only from the scan, and is taken to bet 18 until then.
std::size_t numbers_to_bet(const RunState& state) {
  if (state.can_I_scan) return 18;
  if (state.just_start || !state.numbers_to_bet) return numbers_a_rebuild_chooses(state);
  return state.numbers_to_bet->size();
}

// The stop tests that guard the money: the loss line and the table limit, for `stake` as
// coming_stake answers it (an amount of whole hundredths, already rounded to the cent).
bool affordable(const RunState& state, double stake) {
  return booking::can_pay_rounded(state.balance, state.initial_balance, state.max_loss, stake) &&
         booking::within_limit(stake, state.table_limit);
}

}  // namespace

void fill_up(RunState& state) {
  // A `last_loop_index` that was never set compares unequal to 13, so no groups are added. In a
  // run every choice is made after an opening scan has set it; the comparison keeps a state
  // without it from failing here all the same.
  if (state.numbers->size() == 1 && state.last_loop_index == 13) {
    state.numbers->push_back(state.all_numbers.front());
    state.numbers->push_back(state.all_numbers.back());
  }
  if (state.numbers->size() == 2 && state.last_loop_index == 13) {
    state.numbers->push_back(state.all_numbers.front());
  }
}

double coming_stake(const RunState& state, std::size_t numbers) {
  const auto count = static_cast<Cents>(numbers);
  if (places_fibonacci(state) || state.counter == 1) {
    FreshStake& fresh = state.fresh_stake;
    if (!(fresh.bet_amount == state.bet_amount)) {  // a NaN key is never equal: made the first time
      fresh.bet_amount = state.bet_amount;
      fresh.per_number = booking::fresh_per_number(state.bet_amount);
    }
    return booking::amount(count * fresh.per_number);
  }
  // The repeat puts the last spun bets down again onto what lies there, the double doubles all.
  const Cents repeated = state.lying().total() + 2 * state.last_spun().total();
  if (places_martingale(state)) return booking::amount(repeated);
  if (places_martingale_plus(state)) {
    return booking::amount(repeated + count * booking::top_up(state.base_unit));
  }
  return 0;  // no way of placing applies
}

bool keep_playing(RunState& state, rotamor::Rotamor& host) {
  state.stake = coming_stake(state, numbers_to_bet(state));
  // coming_stake answers whole hundredths, which the test's rounding would leave as they are.
  if (!booking::can_pay_rounded(state.balance, state.initial_balance, state.max_loss,
                                state.stake)) {
    return false;
  }
  if (!booking::below_goal(state.balance, state.initial_balance, state.goal)) return false;
  const std::vector<double>& limits = ask_limits(state, host);
  if (limits.empty()) throw Error("live run: max_bets answered without a table limit");
  state.table_limit = limits[0];
  return booking::within_limit(state.stake, state.table_limit);
}

Betting read_spins_and_choose(RunState& state, rotamor::Rotamor& host) {
  if (!host.can_I_bet(state.casino, state.table)) return Betting::kClosed;
  const bool scanned = state.can_I_scan;
  if (scanned) opening_scan(state, host);
  if (state.just_start) rebuild(state);
  if (scanned) {
    // The scan told how many numbers this round bets: the stop tests again, for what it will
    // really put down, before any chip is placed.
    state.stake = coming_stake(state, state.numbers_to_bet->size());
    if (!affordable(state, state.stake)) return Betting::kStopped;
  }
  state.spins.push_back(static_cast<double>(state.spin - 1));
  state.balances.push_back(state.balance);
  return Betting::kOpen;
}

}  // namespace halvorn::live
