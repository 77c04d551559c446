/*
 * Declares the options of a live run and turns parsed arguments into a PlayOptions. play_fields
 * picks the fields, read_game_inputs reads and checks them, and read_play_options then copies the
 * results into the run parameters. What belongs to the table, its limit and its bias, stays beside
 * those parameters and is set only when given; the seed is read separately by seed_option.
 */
#include "tools/rotamor-sim/play_options.h"

#include <limits>

#include "strategy/live/groups.h"
#include "tools/rotamor-sim/cli.h"

namespace rotamor_sim::cli {

// The table limit is read here, but its option is declared in table_seed_options, so a command
// that offers it needs that list as well as play_option_table.
FieldsTaken play_fields(bool form) {
  FieldsTaken taken;
  taken.game = Game::kLive;
  taken.options = {Field::kCasino,  Field::kTable,  Field::kCurrency, Field::kBaseUnit,
                   Field::kBalance, Field::kGoal,   Field::kMaxLoss,  Field::kTableLimit,
                   Field::kTo,      Field::kVersion};
  // With --form the choices are known only in the run.
  if (!form) taken.options.insert(taken.options.end(), {Field::kRule, Field::kProgression});
  return taken;
}

std::vector<Option> play_option_table(bool with_form) {
  std::vector<Option> options = table_options();
  for (const Field f : {Field::kBaseUnit, Field::kBalance, Field::kGoal, Field::kMaxLoss,
                        Field::kRule, Field::kProgression}) {
    options.push_back(field_option(f));
  }
  // The value text is empty because --form stands alone; it is looked up in args.flags, not in
  // args.values.
  if (with_form) {
    options.push_back({"form", "",
                       "take the rule and the progression from form_data.txt under APPDATA, as "
                       "the host saves them (the run waits until the file has content)"});
  }
  options.push_back(field_option(Field::kTo));
  options.push_back(field_option(Field::kVersion));
  options.push_back({"live-stats", "yes|no", "open the statistics window (the live chart)", "yes"});
  return options;
}

std::vector<Option> table_seed_options(const char* seed_help) {
  return {
      {"seed", "N", seed_help, "1"},
      field_option(Field::kTableLimit),
      {"bias", "JSON",
       "a table that does not keep to the odds: {\"pocket\": 17, \"weight\": 2} makes pocket 17 "
       "come up twice as often as each other pocket; {\"pockets\": [...], \"weight\": W} does "
       "it for several, and {\"group\": G, \"weight\": W} for the six pockets of the group at "
       "position G (0 to 5) of the runner's group table"},
  };
}

PlayOptions read_play_options(const Args& args) {
  PlayOptions o;
  o.form = args.flags.count("form") != 0;
  // Checked before the fields are read: with --form the rule and the progression are not among
  // them, so values given for them would be dropped without a word.
  if (o.form && (args.values.count("rule") || args.values.count("progression"))) {
    throw UsageError(
        "--form takes the rule and the progression from form_data.txt; drop "
        "--rule and --progression");
  }
  o.in = read_game_inputs(args, play_fields(o.form));
  // With --form both texts are just the defaults, since the options themselves were refused above;
  // they do not tell what the saved form holds.
  o.rule_given = given_text(args, Field::kRule);
  o.progression_given = given_text(args, Field::kProgression);
  // o.in.table_limit holds a number either way, so only the optional shows whether the user chose
  // it.
  if (args.values.count("table-limit")) o.table_limit = o.in.table_limit;
  if (args.values.count("bias")) {
    const std::string& text = args.values.at("bias");
    try {
      nlohmann::json value = nlohmann::json::parse(text);
      // A group of the runner's table stands for its six pockets.
      if (value.is_object() && value.contains("group")) {
        const nlohmann::json& g = value["group"];
        // The type is tested before the value is converted: 2 passes, while 2.0, "2" and 6 are
        // refused.
        if (!g.is_number_integer() || g.get<long long>() < 0 || g.get<long long>() > 5) {
          throw UsageError("--bias: group is not a group position 0 to 5");
        }
        // Looked up before the erase below, which destroys the element that `g` refers to.
        // {"group": 2, "weight": 3} goes on to parse_bias with "group" replaced by a "pockets"
        // list and the weight untouched.
        const auto& members = halvorn::live::kGroupTable[g.get<std::size_t>()];
        value.erase("group");
        value["pockets"] = std::vector<int>(members.begin(), members.end());
      }
      o.bias = rotamor_sim::parse_bias(value, "--bias");
    } catch (const nlohmann::json::exception&) {
      throw UsageError("--bias " + halvorn::inputs::quoted(text) +
                       " is not a JSON object such as "
                       "{\"pocket\": 17, \"weight\": 2}");
    } catch (const std::runtime_error& e) {
      throw UsageError(e.what());
    }
  }
  halvorn::live::RunParams& run = o.run;
  run.casino = o.in.casino;
  run.table = o.in.table;
  run.currency = o.in.currency;
  run.base_unit = o.in.base_unit;
  run.initial_balance = o.in.balance;
  run.goal = o.in.goal;
  run.max_loss = o.in.max_loss;
  // The module gets the resolved names, rule first and progression second, not the text as typed.
  // With --form the number keeps its initial value, which sends the run to the saved form.
  if (!o.form)
    run.number = std::vector<std::string>{halvorn::inputs::text(o.in.rule),
                                          halvorn::inputs::text(o.in.progression)};
  run.to_addr = o.in.to;
  run.version = o.in.version;
  run.liveStats = truth_option(args, "live-stats");
  return o;
}

std::uint64_t seed_option(const Args& args) {
  // Covers the full unsigned 64-bit range, 0 included.
  return whole_option(args, "seed", 0, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace rotamor_sim::cli
