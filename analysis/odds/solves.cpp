/*
 * Looks up each request under a key built from the game's settings, and calls the solver only when
 * nothing kept can answer it. Solved odds live in a map, with a list of keys in the order they
 * were stored and a running byte count; the three must change together, which happens in keep().
 * Refusals, estimates and stake chances sit in plain maps that are emptied when full. A game
 * without a key still goes to the solver, but its answer is not stored.
 */
#include "analysis/odds/solves.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "analysis/odds/sweep_common.h"
#include "strategy/money.h"

namespace halvorn::odds {

Solver engine_solver() {
  return {[](const LiveGame& game, std::size_t most) { return odds::exact(game, most); },
          [](const LiveGame& game, double budget) { return odds::estimated_states(game, budget); },
          [](const LiveGame& game, double stake) { return detail::chance_of_stake(game, stake); }};
}

Solves::Solves(std::size_t most_bytes, Solver solver)
    : most_bytes_(most_bytes), solver_(std::move(solver)) {}

std::optional<Solves::Key> Solves::key_of(const LiveGame& game) {
  const auto cents = [](double amount) -> std::optional<std::int64_t> {
    const double rounded = round2(amount);
    // Written as a negated "less than" so that NaN, which fails the comparison, is turned away
    // along with amounts that are too large.
    if (!(std::fabs(rounded) < detail::kExactLimit)) return std::nullopt;
    return detail::hundredths(rounded);
  };
  const auto balance = cents(game.initial_balance);
  const auto goal = cents(game.goal);
  const auto loss = cents(game.max_loss);
  if (!balance || !goal || !loss || !std::isfinite(game.base_unit) ||
      (game.table_limit && !std::isfinite(*game.table_limit))) {
    return std::nullopt;
  }
  return Key{game.progression, game.rule, game.base_unit, game.table_limit, *balance, *goal, *loss};
}

// Counts capacity rather than size, since that is the memory held. For the same reason exact()
// replaces an unwanted distribution with a new vector: clearing it would keep the allocation.
std::size_t Solves::bytes_of(const Odds& odds) {
  return sizeof(Odds) + odds.distribution.capacity() * sizeof(odds.distribution[0]);
}

void Solves::keep(const Key& key, std::shared_ptr<const Odds> odds, std::size_t bound, bool whole) {
  if (const auto known = solved_.find(key); known != solved_.end()) {
    // Kept before from a solve within another bound, or without its final balances: the odds
    // are the same, so the game keeps the whole ones and the smaller bound.
    Solved& kept = known->second;
    // Solves within 1000 and then 500 leave a bound of 500, so later requests from 500 up are
    // served.
    bound = std::min(bound, kept.bound);
    if (kept.whole && !whole) {
      odds = kept.odds;
      whole = true;
    }
    bytes_ -= bytes_of(*kept.odds);
    oldest_first_.erase(kept.age);
    solved_.erase(known);
  }
  const std::size_t bytes = bytes_of(*odds);
  // Odds larger than the whole allowance are not kept, and an earlier entry for the key is already
  // gone by now. The caller still holds its own pointer.
  if (bytes > most_bytes_) return;
  // Ends at the latest when the memo is empty, because bytes alone fits by the check above.
  while (bytes_ + bytes > most_bytes_) {
    const auto oldest = solved_.find(oldest_first_.front());
    bytes_ -= bytes_of(*oldest->second.odds);
    solved_.erase(oldest);
    oldest_first_.pop_front();
  }
  oldest_first_.push_back(key);
  // List iterators stay valid while other entries come and go, so the stored position lets a
  // replaced entry leave the age list without a search.
  solved_.emplace(key, Solved{std::move(odds), bound, whole, std::prev(oldest_first_.end())});
  bytes_ += bytes;
}

std::shared_ptr<const Odds> Solves::exact(const LiveGame& game, std::size_t most_opening_states,
                                          Reads reads) {
  const bool whole = reads == Reads::kAll;
  const std::optional<Key> key = key_of(game);
  if (key) {
    if (const auto known = solved_.find(*key); known != solved_.end() &&
                                               known->second.bound <= most_opening_states &&
                                               (known->second.whole || !whole)) {
      // A hit does not move the entry in the age list: age counts from storing, not from last use.
      return known->second.odds;
    }
    if (const auto refused = refused_.find({*key, most_opening_states});
        refused != refused_.end()) {
      throw TooLarge(refused->second);
    }
  }
  // Counted before the call, so a solve that throws is included.
  ++solves_;
  Odds solved;
  try {
    solved = solver_.exact(game, most_opening_states);
  } catch (const TooLarge& e) {
    if (key) {
      if (refused_.size() >= kMostFigures) refused_.clear();
      refused_.emplace(std::make_pair(*key, most_opening_states), e.what());
    }
    throw;
  }
  // A caller that does not read the final balances is handed what is kept: the odds without them.
  if (!whole) solved.distribution = decltype(solved.distribution)();
  auto odds = std::make_shared<const Odds>(std::move(solved));
  // The pointer is passed by copy, so the result below stands whether or not keep() retains it.
  if (key) keep(*key, odds, most_opening_states, whole);
  return odds;
}

double Solves::estimated_states(const LiveGame& game, double budget) {
  const std::optional<Key> key = key_of(game);
  if (!key) return solver_.estimated_states(game, budget);
  if (const auto known = estimates_.find({*key, budget}); known != estimates_.end()) {
    return known->second;
  }
  const double states = solver_.estimated_states(game, budget);
  if (estimates_.size() >= kMostFigures) estimates_.clear();
  estimates_.emplace(std::make_pair(*key, budget), states);
  return states;
}

double Solves::chance_of_stake(const LiveGame& game, double stake) {
  const std::optional<Key> key = key_of(game);
  if (key) {
    if (const auto known = stake_chances_.find({*key, stake}); known != stake_chances_.end()) {
      return known->second;
    }
  }
  // Counts only requests that reach the solver, including those for games without a key.
  ++stake_solves_;
  const double chance = solver_.chance_of_stake(game, stake);
  if (key) {
    if (stake_chances_.size() >= kMostFigures) stake_chances_.clear();
    stake_chances_.emplace(std::make_pair(*key, stake), chance);
  }
  return chance;
}

}  // namespace halvorn::odds
