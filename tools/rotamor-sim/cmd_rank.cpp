// rotamor-sim rank: the candidate base units of a table, each with the exact chance of the
// simulator's game (or, with --live, of the live game) beside the module's 1000-run percentage,
// and whether the module's pick is the exact best.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/odds/odds.h"
#include "host/rotamor.h"
#include "platform/process_io.h"
#include "strategy/halvorn.h"
#include "strategy/money.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"

namespace rotamor_sim::cmd {

using cli::Args;
using cli::Command;
using cli::Field;
using cli::GameInputs;
using cli::shortest;

namespace {

struct Interval {
  double low, high;  // percent
};

// The 95 % Wilson interval of a percentage of the module's 1000 runs, in percent.
Interval module_interval(double percent) {
  // The percentage becomes a count of runs again: 47.3 gives 473 of 1000. Rounding matters because
  // the product may fall just under the whole number, and truncating would then lose a run. The
  // percentage must not be negative, as the count is unsigned.
  const auto reached = static_cast<std::uint64_t>(std::llround(percent * 10));
  const auto ci = halvorn::odds::wilson_interval(reached, 1000);
  return {100 * ci.low, 100 * ci.high};
}

// Gives for example "47.3 % [44.2, 50.4]", which is 473 runs of 1000 with its interval. The buffer
// has ample room for percentages from 0 to 100.
std::string with_interval(double percent) {
  const Interval ci = module_interval(percent);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %% [%.1f, %.1f]", percent, ci.low, ci.high);
  return text;
}

// `why_not` is set exactly when `admissible` is false. The numbers then keep their zeros, which
// mean "not computed" and not a chance of zero, so readers must test `admissible` first.
struct Row {
  double unit = 0;
  bool admissible = false;
  std::optional<std::string> why_not;  // why the candidate is not admissible
  double exact = 0;                    // percent
  double expected_result = 0;          // live: the expected final balance less the start
  double module = 0;                   // percent of 1000 runs
};

// `taken` records which fields this call accepts. It steers the reading of `in` and is used again
// when the JSON output echoes the input.
struct Request {
  cli::FieldsTaken taken;
  GameInputs in;
  bool live = false;
  bool json = false;
  bool own_candidates = true;  // the table's, not --base-units
};

// `rows` has one entry per candidate in the same order, the inadmissible ones included. `best` is
// an index into `rows`, not a base unit.
struct Ranking {
  std::vector<double> candidates;  // as the bot offers them
  std::vector<Row> rows;
  double pick = 0, pick_percentage = 0;  // the module's
  // The exact best among the admissible, first in the host's order among equals, as the
  // module breaks ties; none when no candidate is admissible.
  std::optional<std::size_t> best;
};

// Why `unit` is no candidate: the module does not consider it, or no table can play it.
std::optional<std::string> inadmissible(double unit, const GameInputs& in, cli::Game game) {
  // Written as a negated conjunction so that a NaN on either side is refused too, since
  // comparisons with NaN are false. A unit equal to a limit passes: with a loss limit of 5, a unit
  // of 5 is kept and 5.1 is not.
  if (!(unit <= in.goal && unit <= in.balance && unit <= in.max_loss)) {
    return "above the goal, the balance or the loss limit";
  }
  // Reached only by units within the three limits. `print_text` tells the two kinds of reason
  // apart by whether the text starts with "above", so the wording of both is part of the contract.
  if (const auto why = halvorn::inputs::unplayable_base_unit(game, unit, in.progression)) {
    return "the base unit " + *why;
  }
  return std::nullopt;
}

// The order matters: the game and the list of accepted fields must be complete before
// `read_game_inputs`, which works from them.
Request read_request(const Args& args) {
  Request r;
  r.live = args.flags.count("live") != 0;
  cli::refuse_live_options(args, r.live);
  r.taken.game = r.live ? cli::Game::kLive : cli::Game::kSimulator;
  r.taken.positional = {Field::kBalance, Field::kGoal, Field::kMaxLoss};
  r.taken.options = {Field::kCasino, Field::kTable, Field::kCurrency};
  // The base units become an accepted field only when the option was given; otherwise `compute`
  // leaves the candidates to the table.
  r.own_candidates = !args.values.count("base-units");
  if (!r.own_candidates) r.taken.options.push_back(Field::kBaseUnits);
  // The progression, the rule and the table limit are accepted for the live game only.
  if (r.live)
    r.taken.options.insert(r.taken.options.end(),
                           {Field::kProgression, Field::kRule, Field::kTableLimit});
  r.in = cli::read_game_inputs(args, r.taken);
  r.json = args.flags.count("json") != 0;
  return r;
}

// Gets the candidates from the bot, works out a row for each, asks the module for its own pick and
// finally chooses the exact best. Nothing of the ranking is printed here, so both printers work
// from a finished result.
Ranking compute(const Request& r) {
  const GameInputs& in = r.in;
  Config config;
  if (!r.own_candidates) config.base_units = in.base_units;
  // Owns the bot and the looked-up functions used below, so it must live until the end of this
  // function.
  const cli::Modules modules;
  modules.configure(config);
  // The candidates exactly as the module gets them: from the bot.
  rotamor::Rotamor& bot = modules.bot.function<bot_fn>("rotamor_sim_bot")();
  Ranking k;
  k.candidates = bot.get_base_units(in.casino, in.table, in.currency);
  // With no candidates there would be nothing to rank or to compare with the pick, so this ends
  // the command with an error.
  if (k.candidates.empty()) throw std::runtime_error("rank: the table offers no base units");

  const auto percentage =
      modules.strategy.function<halvorn::Halvorn_Percentage_fn>("Halvorn_Percentage");
  const auto optimal =
      modules.strategy.function<halvorn::Halvorn_Optimal_Base_Unit_fn>("Halvorn_Optimal_Base_Unit");
  // With --json the module's own lines go to the standard error: the standard output holds the
  // JSON alone.
  std::optional<halvorn::platform::StandardOutputToStandardError> module_lines;
  // The redirection lasts until the optional is destroyed on return. `print_json` runs after that
  // and writes to the real standard output.
  if (r.json) module_lines.emplace();
  for (const double unit : k.candidates) {
    Row row;
    row.unit = unit;
    row.why_not = inadmissible(unit, in, r.taken.game);
    row.admissible = !row.why_not;
    if (row.admissible) {
      if (r.live) {
        // The inputs are shared by all candidates and constant, so each unit is tried in a copy.
        GameInputs candidate = in;
        candidate.base_unit = unit;
        const auto odds = halvorn::odds::exact(halvorn::inputs::live_game(candidate));
        // The odds are fractions and the rows hold percent: 0.4742 becomes 47.42.
        row.exact = 100 * odds.of(halvorn::live::Outcome::kWon);
        // Negative when the game loses on average: a start of 100 and an expected final balance of
        // 97.5 give -2.5.
        row.expected_result = odds.expected_final_balance - halvorn::round2(in.balance);
      } else {
        GameInputs candidate = in;
        candidate.base_unit = unit;
        row.exact = 100 * halvorn::odds::exact(halvorn::inputs::simulator_game(candidate))
                              .of(halvorn::live::Outcome::kWon);
      }
      // Asked for with `--live` as well, without the rule or progression. In that case it
      // describes a different game from `exact`, and the table heading says so.
      row.module = percentage(unit, in.balance, in.goal, in.max_loss);
    }
    k.rows.push_back(row);
  }
  // The module makes its pick from the table and the limits by itself, without seeing the rows. It
  // is asked even when no row is admissible, and `print_text` reports the answer in that case too.
  std::tie(k.pick, k.pick_percentage) =
      optimal(in.casino, in.table, in.currency, in.balance, in.goal, in.max_loss);
  // Empties the buffer while the redirection is still in force. Module lines left in it would
  // otherwise come out on the standard output and mix with the JSON.
  std::fflush(stdout);
  for (std::size_t i = 0; i < k.rows.size(); ++i) {
    // The strict comparison keeps the earlier of two equals: chances of 40, 47.42 and 47.42 give
    // index 1. Testing `!k.best` first avoids reading an empty optional.
    if (k.rows[i].admissible && (!k.best || k.rows[i].exact > k.rows[*k.best].exact)) k.best = i;
  }
  return k;
}

void print_json(const Request& r, const Ranking& k) {
  using nlohmann::json;
  json input = cli::input_json(r.in, r.taken);
  // Adds the candidates actually ranked, so the echoed input shows them even when they came from
  // the table and not from the option.
  input["base_units"] = k.candidates;
  json list = json::array();
  for (const Row& row : k.rows) {
    // In these brace lists, pairs that start with a string make an object, while two plain
    // numbers, as in `module_interval`, make an array.
    json item = {{"base_unit", row.unit}, {"admissible", row.admissible}};
    if (row.admissible) {
      const Interval ci = module_interval(row.module);
      item["exact"] = row.exact;
      // Present only for admissible rows of the live game. The other result keys appear in every
      // row, as null when the candidate is not admissible.
      if (r.live) item["expected_result"] = row.expected_result;
      item["module"] = row.module;
      item["module_interval"] = {ci.low, ci.high};
    } else {
      item["exact"] = nullptr;
      item["module"] = nullptr;
      item["module_interval"] = nullptr;
      item["not_admissible"] = *row.why_not;
    }
    list.push_back(item);
  }
  const Interval pick_ci = module_interval(k.pick_percentage);
  // Without an admissible candidate, `exact_best` and `module_pick_is_exact_best` are null, so a
  // reader can tell "no best" from "the pick is wrong". The pick is compared by unit, so one that
  // merely ties with the best chance but comes later in the order gives false.
  const json out = {
      {"input", input},
      {"candidates", list},
      {"module_pick",
       {{"base_unit", k.pick},
        {"module", k.pick_percentage},
        {"module_interval", {pick_ci.low, pick_ci.high}}}},
      {"exact_best",
       k.best ? json{{"base_unit", k.rows[*k.best].unit}, {"exact", k.rows[*k.best].exact}}
              : json()},
      {"module_pick_is_exact_best", k.best ? json(k.pick == k.rows[*k.best].unit) : json()},
  };
  std::printf("%s\n", out.dump().c_str());
}

// The live game has one more column, so headings and rows each come in two layouts whose widths
// must be changed together.
void print_text(const Request& r, const Ranking& k) {
  if (r.live) {
    std::printf("live game, %s, table limit %s\n", halvorn::inputs::text(r.in.progression),
                shortest(r.in.table_limit).c_str());
    std::printf("%-10s %-10s %10s %16s   %s\n", "base unit", "admissible", "exact %",
                "expected result", "module: simulator's game, % of 1000 runs [95 % Wilson]");
  } else {
    std::printf("%-10s %-10s %10s   %s\n", "base unit", "admissible", "exact %",
                "module % of 1000 runs [95 % Wilson]");
  }
  for (const Row& row : k.rows) {
    if (row.admissible && r.live) {
      std::printf("%-10s %-10s %10.4f %16.4f   %s\n", shortest(row.unit).c_str(), "yes", row.exact,
                  row.expected_result, with_interval(row.module).c_str());
    } else if (row.admissible) {
      std::printf("%-10s %-10s %10.4f   %s\n", shortest(row.unit).c_str(), "yes", row.exact,
                  with_interval(row.module).c_str());
    } else if (r.live) {
      std::printf("%-10s %-10s %10s %16s   %s\n", shortest(row.unit).c_str(), "no", "-", "-",
                  row.why_not->c_str());
    } else {
      // The reason is shown where it is not the module's own test (which README's example
      // and the scripts that read the table know as a bare "-").
      std::printf("%-10s %-10s %10s   %s\n", shortest(row.unit).c_str(), "no", "-",
                  row.why_not->rfind("above", 0) == 0 ? "-" : row.why_not->c_str());
    }
  }
  // Returns early because the closing lines read `*k.best`, which must not be done when it is
  // empty.
  if (!k.best) {
    std::printf(
        "no candidate is admissible: each is above the goal, the balance or the loss limit, or "
        "its stakes cannot be placed, so there is no best\n");
    std::printf("the module answers %s (%.1f %%) all the same\n", shortest(k.pick).c_str(),
                k.pick_percentage);
    return;
  }
  std::printf("module's pick %s (%s) %s\n", shortest(k.pick).c_str(),
              with_interval(k.pick_percentage).c_str(),
              k.pick == k.rows[*k.best].unit ? "is the exact best" : "is not the exact best");
  // Scripts can take this last line as the answer: unit, space, chance with two decimals. The rows
  // above show the same chance with four.
  std::printf("%s %.2f\n", shortest(k.rows[*k.best].unit).c_str(), k.rows[*k.best].exact);
}

// Returns 0 whether or not the pick is the best, and also when there is no best; the verdict is in
// the output alone.
int rank(const Args& args) {
  const Request r = read_request(args);
  const Ranking k = compute(r);
  if (r.json) {
    print_json(r, k);
  } else {
    print_text(r, k);
  }
  return 0;
}

}  // namespace

// The options described as needing `--live` must stay in step with the fields `read_request` adds
// for it. The explicit `std::string` is what lets the literal before it be joined with `+`.
const Command kRank = {
    "rank",
    "BALANCE GOAL MAX_LOSS [options]",
    "The table's candidate base units, each with its exact chance of reaching the goal beside "
    "the module's percentage of 1000 simulator runs, and whether the module's pick is the "
    "exact best; the last line is the exact best and its chance, e.g. \"0.2 47.42\".",
    cli::joined(
        cli::table_options(),
        {
            cli::field_option(Field::kBaseUnits,
                              "the candidates the table offers, in the host's order",
                              "the table's own"),
            {"live", "",
             "rank by the live game's exact odds (the chosen rule and progression), "
             "with the expected result (final balance less the start) beside each"},
            cli::field_option(Field::kProgression, "the live game's progression (with --live)"),
            cli::field_option(Field::kRule, "the live game's betting rule (with --live)"),
            cli::field_option(Field::kTableLimit,
                              "the live game's table limit (with --live): it stops before a "
                              "round whose stake, over 6, is above it"),
            {"json", "",
             "print one JSON object: input, candidates (base_unit, admissible, exact, module, "
             "module_interval, in percent), module_pick, exact_best"},
        }),
    "A candidate is admissible when it is at most the goal, the balance and the loss limit, as "
    "the module decides, and its stakes can be placed (its first stake at least one cent per "
    "number). When none is admissible, rank says so and names no best.\n" +
        std::string(cli::kLiveOutcomes),
    rank};

}  // namespace rotamor_sim::cmd
