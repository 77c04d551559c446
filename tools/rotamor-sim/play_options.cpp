#include "tools/rotamor-sim/play_options.h"

#include <charconv>

#include "tools/rotamor-sim/cli.h"

namespace rotamor_sim::cli {

PlayOptions read_play_options(const Args& args) {
  PlayOptions o;
  o.form = args.flags.count("form") != 0;
  if (o.form && (args.values.count("rule") || args.values.count("progression"))) {
    throw UsageError(
        "--form takes the rule and the progression from form_data.txt; drop "
        "--rule and --progression");
  }
  o.casino = args.text("casino", "Demo Casino");
  o.table = args.text("table", "European Roulette");
  o.currency = args.text("currency", "EUR");
  o.base_unit = number_option(args, "base-unit", 0.1);
  o.balance = number_option(args, "balance", 100);
  o.goal = number_option(args, "goal", 5);
  o.max_loss = number_option(args, "max-loss", 50);
  o.rule = args.text("rule", "Go against");
  o.progression = args.text("progression", "Martingale");
  o.to_addr = args.text("to", "player@example.com");
  o.version = args.text("version", "1.0");
  o.live_stats = truth_option(args, "live-stats", true);
  return o;
}

std::uint64_t seed_option(const Args& args, std::uint64_t fallback) {
  const auto it = args.values.find("seed");
  if (it == args.values.end()) return fallback;
  const std::string& seed = it->second;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), value);
  if (error != std::errc() || end != seed.data() + seed.size()) {
    throw UsageError("--seed must be a whole number from 0, not \"" + seed + "\"");
  }
  return value;
}

}  // namespace rotamor_sim::cli
