#include "tools/rotamor-sim/play_options.h"

#include <limits>

#include "tools/rotamor-sim/cli.h"
#include "tools/rotamor-sim/inputs.h"
#include "host/sim/table.h"

namespace rotamor_sim::cli {

std::vector<Option> play_option_table(bool with_form) {
  std::vector<Option> options = table_options();
  const std::vector<Option> money = {
      {"base-unit", "X", "the base unit: each number's stake at the first step", "0.1"},
      {"balance", "X", "the starting balance; above 0", "100"},
      {"goal", "X", "the run stops won once the balance reaches the start plus this", "5"},
      {"max-loss", "X",
       "the loss limit: the run stops before a stake could take the balance below the start "
       "minus this; from 0 to the balance",
       "50"},
      {"rule", "R", "the betting rule", kDefaultRule, rule_values()},
      {"progression", "P", "the betting progression", kDefaultProgression, progression_values()},
  };
  options.insert(options.end(), money.begin(), money.end());
  if (with_form) {
    options.push_back({"form", "",
                       "take the rule and the progression from form_data.txt under APPDATA, as "
                       "the host saves them (the run waits until the file has content)"});
  }
  const std::vector<Option> report = {
      {"to", "ADDRESS", "the address of the e-mail report", "player@example.com"},
      {"version", "V", "the host's version, as the report shows it", "1.0"},
      {"live-stats", "yes|no", "open the statistics window (the live chart)", "yes"},
  };
  options.insert(options.end(), report.begin(), report.end());
  return options;
}

std::vector<Option> table_seed_options(const char* seed_help) {
  return {
      {"seed", "N", seed_help, "1"},
      {"table-limit", "L",
       "the table's limit, as the host reports it: a run stops with Table Limit before a round "
       "whose stake, over 6, is above it; above 0",
       "the table's own, " + shortest(Table::kDefaultLimit)},
  };
}

PlayOptions read_play_options(const Args& args) {
  PlayOptions o;
  o.form = args.flags.count("form") != 0;
  if (o.form && (args.values.count("rule") || args.values.count("progression"))) {
    throw UsageError(
        "--form takes the rule and the progression from form_data.txt; drop "
        "--rule and --progression");
  }
  o.run.casino = args.text("casino", kDefaultCasino);
  o.run.table = args.text("table", kDefaultTable);
  o.run.currency = args.text("currency", kDefaultCurrency);
  o.run.base_unit = number_option(args, "base-unit", 0.1);
  o.run.initial_balance = number_option(args, "balance", 100);
  o.run.goal = number_option(args, "goal", 5);
  o.run.max_loss = number_option(args, "max-loss", 50);
  o.rule_given = args.text("rule", kDefaultRule);
  o.progression_given = args.text("progression", kDefaultProgression);
  o.rule = rule_named(o.rule_given);
  o.progression = progression_named(o.progression_given);
  if (!o.form) o.run.number = std::vector<std::string>{o.rule, o.progression};
  o.run.to_addr = args.text("to", "player@example.com");
  o.run.version = args.text("version", "1.0");
  o.run.liveStats = truth_option(args, "live-stats", true);
  return o;
}

GameInputs game_inputs(const PlayOptions& options, std::optional<double> table_limit) {
  GameInputs in;
  in.game = Game::kLive;
  in.base_unit = options.run.base_unit;
  in.balance = options.run.initial_balance;
  in.goal = options.run.goal;
  in.max_loss = options.run.max_loss;
  in.table_limit = table_limit;
  in.progression = options.form ? std::string() : options.progression;
  return in;
}

std::uint64_t seed_option(const Args& args, std::uint64_t fallback) {
  return whole_option(args, "seed", fallback, 0, std::numeric_limits<std::uint64_t>::max());
}

std::optional<double> table_limit_option(const Args& args) {
  if (!args.values.count("table-limit")) return std::nullopt;
  return number(args.values.at("table-limit"), "--table-limit");
}

}  // namespace rotamor_sim::cli
