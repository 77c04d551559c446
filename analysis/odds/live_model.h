// One run of the live game's model, played spin by spin: betting open every round, the opening
// scan of the table's last 13 results, the choice of groups by the rule, the layout the table
// holds (analysis/odds/table_booking.h), the table limit the same every time, and the tests
// with the live run's own formulas over the table stake. The Monte Carlo beside the exact odds,
// and the link by which the tests tie the exact engine to the live run's stages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/odds/odds.h"
#include "analysis/odds/table_booking.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "strategy/progression.h"

namespace halvorn::odds {

// How a model run ends: one of the live run's outcomes, at the same index, or one of the two
// ends that the live run reports no outcome for.
enum class LiveEnd {
  kWon = live::index_of(live::Outcome::kWon),
  kLost = live::index_of(live::Outcome::kLost),
  kTableLimit = live::index_of(live::Outcome::kTableLimit),
  kTied = live::index_of(live::Outcome::kTied),
  kOverflow = live::kOutcomes,  // the progression's overflow error
  kUnfinished,                  // still playing after the most spins a run may take
};

struct LiveSample {
  LiveEnd end = LiveEnd::kUnfinished;
  double balance = 0;
  std::uint64_t spins = 0;
  double staked = 0;
  double largest_stake = 0;  // the largest table stake of one round played
};

// Plays until a stop test ends the run, the progression overflows, or `max_spins` spins have
// been played (kUnfinished). `draw()` yields a pocket number, 0..36: first the table's results
// as the opening scan reads them (index 1, the latest, first, up to the third group), then one
// per spin, the order in which a live run reads them.
template <class Draw>
LiveSample play_live(const LiveGame& game, Draw&& draw, std::uint64_t max_spins) {
  namespace booking = live::booking;
  const ProgressionRule progression_rule = rule_of(game.progression);
  const double initial_balance = round2(game.initial_balance);
  const double max_loss = round2(game.max_loss);
  const double goal = round2(game.goal);
  const bool go_against = game.rule == Rule::kGoAgainst;
  const std::int64_t top_up = booking::top_up(game.base_unit);
  auto money = [](std::int64_t cents) { return static_cast<double>(cents) / 100; };

  // The table's results, newest first, and the groups of the run's readings in the order a
  // rebuild finds them (each reading moves its group to the front).
  std::deque<int> history;  // drawn as the scan reads them: a scan that stops early reads no more
  std::vector<int> found_order;
  table::Mask seen = 0;
  auto read = [&](int number) {
    const int g = table::group_of(number);
    if (g < 0) return;
    seen = static_cast<table::Mask>(seen | (1u << g));
    const auto at = std::find(found_order.begin(), found_order.end(), g);
    if (at != found_order.end()) found_order.erase(at);
    found_order.insert(found_order.begin(), g);
  };

  LiveSample run;
  std::int64_t balance = booking::cents_of_rounded(initial_balance);
  std::int64_t last_balance = balance;
  long long counter = 1;
  double bet_amount = booking::base_stake(game.base_unit);
  bool can_scan = true, just_start = true;
  table::Mask choice = 0;
  table::Layout last_layout{};
  // The rebuild from all readings: the first three groups found, else the rule's choice from
  // the groups seen (with the fill-up, the scan having read all 13 results).
  auto rebuild = [&] {
    if (found_order.size() >= 3) {
      choice = table::fixed_choice(
          static_cast<table::Mask>((1u << found_order[0]) | (1u << found_order[1]) |
                                   (1u << found_order[2])),
          go_against);
      just_start = false;
    } else {
      choice = table::rebuilt_choice(seen, go_against);
    }
  };
  auto layout_now = [&] {
    const table::Way way = table::way_of(game.progression, counter);
    return table::place(way, choice, booking::fresh_per_number(bet_amount), top_up, last_layout);
  };
  auto tests_pass = [&](std::int64_t stake, bool with_goal) {
    return booking::can_pay(money(balance), initial_balance, max_loss, money(stake)) &&
           (!with_goal || booking::below_goal(money(balance), initial_balance, goal)) &&
           (!game.table_limit || booking::within_limit(money(stake), *game.table_limit));
  };
  std::int64_t stake = 0;
  for (;;) {
    if (can_scan) {
      // The count of numbers is not known before the scan: the top of the round tests the
      // stake of 18 numbers, and the real stake is tested after the scan.
      stake = 18 * booking::fresh_per_number(bet_amount);
      if (!tests_pass(stake, true)) break;
      int scanned_groups = 0;
      table::Mask scanned = 0;
      for (std::size_t j = 0; j < 13; ++j) {
        if (j == history.size()) history.push_back(draw());
        read(history[j]);
        const int g = table::group_of(history[j]);
        if (g >= 0 && !((scanned >> g) & 1u)) {
          scanned = static_cast<table::Mask>(scanned | (1u << g));
          if (++scanned_groups == 3) break;
        }
      }
      if (scanned_groups == 3) {
        choice = table::fixed_choice(scanned, go_against);
        just_start = false;
      } else {
        rebuild();
      }
      stake = table::stake(layout_now());
      if (!tests_pass(stake, false)) break;
    } else {
      if (just_start) rebuild();
      stake = table::stake(layout_now());
      if (!tests_pass(stake, true)) break;
    }
    if (run.spins == max_spins) {
      run.balance = money(balance);
      return run;
    }
    ++run.spins;
    const table::Layout layout = layout_now();
    balance -= stake;
    run.staked += money(stake);
    run.largest_stake = std::max(run.largest_stake, money(stake));
    if (stake > 0) can_scan = false;
    const int number = draw();
    history.push_front(number);
    read(number);
    if (stake == 0) continue;  // nothing on the table: nothing moves, nothing steps
    last_layout = layout;
    const int g = table::group_of(number);
    const std::int64_t pays = g >= 0 ? layout[static_cast<std::size_t>(g)] : 0;
    if (pays > 0) {
      balance += 36 * pays;
      if (booking::new_high(money(balance), money(last_balance))) {
        last_balance = balance;
        bet_amount = booking::base_stake(game.base_unit);
        counter = 1;
        just_start = true;
      }
    } else {
      ++counter;
      std::optional<std::uint64_t> multiplier;
      try {
        multiplier = progression_rule(counter);
      } catch (const std::overflow_error&) {
        run.balance = money(balance);
        run.end = LiveEnd::kOverflow;
        return run;
      }
      bet_amount = booking::step_stake(*multiplier, game.base_unit);
    }
  }
  run.balance = money(balance);
  const double t = money(stake);
  if (booking::goal_reached(run.balance, initial_balance, goal)) {
    run.end = LiveEnd::kWon;
  } else if (booking::below_loss_line(run.balance, initial_balance, max_loss, t) &&
             run.balance != initial_balance) {
    run.end = LiveEnd::kLost;
  } else if (game.table_limit && booking::over_limit(t, *game.table_limit)) {
    run.end = LiveEnd::kTableLimit;
  } else {
    run.end = LiveEnd::kTied;
  }
  return run;
}

}  // namespace halvorn::odds
