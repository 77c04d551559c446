#include "analysis/odds/ladder.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "analysis/odds/table_booking.h"
#include "strategy/live/booking.h"
#include "strategy/money.h"
#include "strategy/progression.h"

namespace halvorn::odds {
namespace {

namespace booking = live::booking;

// The shortest text without an exponent that reads back as `value` ("20", "0.5"): the table
// limit as the player typed it.
std::string shortest(double value) {
  char text[400] = "";
  double back = 0;
  for (int decimals = 0; decimals <= 12; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (std::sscanf(text, "%lf", &back) == 1 && back == value) return text;
  }
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The stop where the streak stands, with the live run's outcome tests in their order.
LadderStop stop_at(const LiveGame& game, int k, std::optional<double> stake, double balance) {
  const double start = round2(game.initial_balance);
  const double max_loss = round2(game.max_loss);
  const double goal = round2(game.goal);
  LadderStop stop;
  stop.k = k;
  stop.stake = stake;
  stop.balance = balance;
  const std::string round = "round " + std::to_string(k);
  if (!stake) {
    stop.outcome = "overflow";
    stop.why = round + " has no stake: the progression has no multiplier for step " +
               std::to_string(k) + " within 64 bits, which ends the run with an error";
    return stop;
  }
  const double line = start - max_loss;
  stop.loss_line = !booking::can_pay(balance, start, max_loss, *stake);
  stop.table_limit = game.table_limit && !booking::within_limit(*stake, *game.table_limit);
  const std::string line_text = "the loss line " + money_text(line) + " (balance " +
                                money_text(start) + " - loss limit " + money_text(max_loss) + ")";
  if (booking::goal_reached(balance, start, goal)) {
    stop.outcome = "Won";
    stop.why = "the balance " + money_text(balance) + " is at the goal line " +
               money_text(start + goal) + " before any round";
    return stop;
  }
  std::string why = round + "'s stake, " + money_text(*stake) + ", is not placed: ";
  if (stop.loss_line) {
    why += "it would take the balance of " + money_text(balance) + " below " + line_text;
  }
  if (stop.table_limit) {
    why += std::string(stop.loss_line ? "; and " : "") + "a sixth of it, " +
           money_text(round2(*stake / 6)) + ", is above the table limit " +
           shortest(*game.table_limit);
  }
  if (booking::below_loss_line(balance, start, max_loss, *stake) && balance != start) {
    stop.outcome = "Lost";
  } else if (stop.table_limit) {
    stop.outcome = "Table Limit";
  } else {
    stop.outcome = "Tied";
  }
  stop.why = why + "; the run ends " + stop.outcome;
  return stop;
}

// The chance of placing `stake` when the search for the largest stake found it.
std::optional<double> known_chance(const Figures* figures, double stake) {
  if (figures == nullptr) return std::nullopt;
  if (stake == figures->max_stake) return figures->p_max_stake;
  for (const auto& [known, p] : figures->placing_chances) {
    if (known == stake) return p;
  }
  return std::nullopt;
}

}  // namespace

Ladder ladder(const LiveGame& game, const Figures* figures) {
  const ProgressionRule progression_rule = rule_of(game.progression);
  const double start = round2(game.initial_balance);
  const double max_loss = round2(game.max_loss);
  const double goal = round2(game.goal);
  Ladder out;
  double balance = start;
  std::int64_t lost = 0;  // in hundredths
  double first = 0;
  std::int64_t per_number = 0;  // what the k-th round puts on each of its 18 numbers, in cents
  for (int k = 1;; ++k) {
    // The stake is what the table takes: a fresh placement's stake over 18 to the cent on each
    // number, or the repeat and double of the round before (with the top-up of one base unit).
    std::optional<double> stake;
    try {
      const double bet = k == 1 ? booking::base_stake(game.base_unit)
                                : booking::step_stake(*progression_rule(k), game.base_unit);
      const table::Way way = table::way_of(game.progression, k);
      if (way == table::Way::kFresh) {
        per_number = booking::fresh_per_number(bet);
      } else {
        per_number = 2 * per_number +
                     (way == table::Way::kRepeatDoubleTopUp ? booking::top_up(game.base_unit) : 0);
      }
      stake = static_cast<double>(18 * per_number) / 100;
    } catch (const std::overflow_error&) {
    }
    if (!stake || !booking::can_pay(balance, start, max_loss, *stake) ||
        !booking::below_goal(balance, start, goal) ||
        (game.table_limit && !booking::within_limit(*stake, *game.table_limit))) {
      out.stop = stop_at(game, k, stake, balance);
      break;
    }
    if (k == 1) first = *stake;
    LadderRow row;
    row.k = k;
    row.stake = *stake;
    lost += booking::cents(*stake);
    row.total_lost = static_cast<double>(lost) / 100;
    balance = booking::debit(balance, *stake);
    row.balance = balance;
    // Every run that plays a round places the first stake; a stake no larger than the one
    // before has that one's chance; the figures' search for the largest stake knows some.
    if (*stake <= first) {
      row.p_placed = 1;
    } else if (*stake <= out.rows.back().stake) {
      row.p_placed = out.rows.back().p_placed;
    } else if (const auto known = known_chance(figures, *stake)) {
      row.p_placed = *known;
    } else {
      row.p_placed = chance_of_placing(game, *stake);
      ++out.solves;
    }
    out.rows.push_back(row);
  }
  return out;
}

}  // namespace halvorn::odds
