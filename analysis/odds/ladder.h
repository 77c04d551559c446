// The losing-streak ladder of a live game: the stakes a run places when it loses every round
// from its first stake, what it has lost after each and the balance then, the exact chance that
// a run ever places each of those stakes, and the round at which the streak stops and why.
//
// A pure function of its inputs, safe to call from any thread; inputs the engine refuses are
// refused the same way (std::invalid_argument, TooLarge).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/odds/figures.h"
#include "analysis/odds/odds.h"

namespace halvorn::odds {

// The k-th round of an unbroken losing streak from the first stake.
struct LadderRow {
  int k = 0;
  double stake = 0;       // the round's stake, as the run books it
  double total_lost = 0;  // the stakes of rounds 1 to k together
  double balance = 0;     // the balance after round k is lost
  // The chance that a run places a stake of at least `stake` in some round (not only on this
  // streak: wins may lift the balance first).
  double p_placed = 0;
};

// The round the streak does not play.
struct LadderStop {
  int k = 1;
  std::optional<double> stake;  // the stake it would need; none past the last multiplier
  double balance = 0;           // the balance it stands on
  // How the run ends there, as the run names it: "Lost", "Table Limit", "Tied", "Won" (a goal
  // of 0, reached before any round), or "overflow" (no multiplier for that step).
  std::string outcome;
  bool loss_line = false;    // paying the stake would take the balance below the loss line
  bool table_limit = false;  // a sixth of the stake is above the table limit
  std::string why;           // the same in one sentence
};

struct Ladder {
  std::vector<LadderRow> rows;
  LadderStop stop;
  int solves = 0;  // solves of the engine the chances took
};

// The ladder of `game`. The first stake is placed by every run that plays a round (chance 1);
// each larger distinct stake takes one solve of the engine with a table limit that stops the
// run just before it, except the stakes whose chance `figures`, when given, found in its search
// for the largest stake (the largest itself, and the last stake of the streak among them).
Ladder ladder(const LiveGame& game, const Figures* figures = nullptr);

}  // namespace halvorn::odds
