// The solves of the live game kept by setting, so that the rows of the comparison, the cells of
// the grid of chances, the curves and the target searches that need one game's odds solve it
// once. A game is known by what its odds depend on: the progression, the rule, the base unit and
// the table limit as given, and the three amounts to the cent (the engine rounds them once, as
// the live run does).
//
// What a kept solve gives is what the engine gives: the same odds, the same refusal. A solve
// made within a bound on the rounds before a third group serves every request whose bound is at
// least as large (those rounds are followed the same way, only refused sooner); a refusal serves
// the same bound alone, since its message names it. The estimate and the chance of placing a
// stake are kept the same way.
//
// The odds kept are handed out shared, so that a caller holds them while the memo forgets older
// ones: it keeps at most `most_bytes` of them (their final balances, mostly), the oldest
// forgotten first. The small figures (estimates, refusals, chances of a stake) are kept up to
// kMostFigures of each kind, then forgotten all at once. Not safe to share between threads; one
// memo per caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "analysis/odds/odds.h"

namespace halvorn::odds {

// How a memo solves what it does not hold: the engine, or a stand-in of the tests that counts
// the solves.
struct Solver {
  std::function<Odds(const LiveGame&, std::size_t most_opening_states)> exact;
  std::function<double(const LiveGame&, double budget)> estimated_states;
  std::function<double(const LiveGame&, double stake)> chance_of_stake;
};
// The engine's own solves.
Solver engine_solver();

class Solves {
 public:
  // Some ten large games' final balances.
  static constexpr std::size_t kMostBytes = 64u << 20;
  static constexpr std::size_t kMostFigures = 1u << 16;

  explicit Solves(std::size_t most_bytes = kMostBytes, Solver solver = engine_solver());

  // What a caller reads of the odds: everything, or all but the final balances (`distribution`,
  // which may then be empty). Odds kept without them take a few hundred bytes, so that a memo
  // holds every solve of a target search or of the grid of chances.
  enum class Reads { kAll, kAllButFinalBalances };

  // exact(game, most_opening_states): the odds, or the same TooLarge thrown again. Other
  // refusals (std::invalid_argument) are not kept: they come before any work.
  std::shared_ptr<const Odds> exact(const LiveGame& game,
                                    std::size_t most_opening_states = kMostOpeningStates,
                                    Reads reads = Reads::kAll);
  // estimated_states(game, budget), kept by game and budget (the rounds before a third group
  // are followed only as far as the budget).
  double estimated_states(const LiveGame& game, double budget = static_cast<double>(kMaxStates));
  // The chance that a run of `game` places `stake` (what figures() asks where the solve did not
  // follow the chance of the largest stake).
  double chance_of_stake(const LiveGame& game, double stake);

  // What the memo asked of its solver: the games solved (the refused ones included) and the
  // stakes whose chance was solved.
  std::uint64_t solves() const { return solves_; }
  std::uint64_t stake_solves() const { return stake_solves_; }

 private:
  // A game by what its odds depend on; none for amounts the engine refuses before it starts.
  using Key = std::tuple<decltype(LiveGame::progression), decltype(LiveGame::rule), double,
                         std::optional<double>, std::int64_t, std::int64_t, std::int64_t>;
  static std::optional<Key> key_of(const LiveGame& game);

  struct Solved {
    std::shared_ptr<const Odds> odds;
    std::size_t bound = 0;  // the bound on the opening it was solved within
    bool whole = true;      // with the final balances
    std::list<Key>::iterator age;
  };
  void keep(const Key& key, std::shared_ptr<const Odds> odds, std::size_t bound, bool whole);
  static std::size_t bytes_of(const Odds& odds);

  std::size_t most_bytes_;
  std::size_t bytes_ = 0;
  Solver solver_;
  std::map<Key, Solved> solved_;
  std::list<Key> oldest_first_;
  std::map<std::pair<Key, std::size_t>, std::string> refused_;  // by game and bound: the message
  std::map<std::pair<Key, double>, double> estimates_;
  std::map<std::pair<Key, double>, double> stake_chances_;
  std::uint64_t solves_ = 0, stake_solves_ = 0;
};

}  // namespace halvorn::odds
