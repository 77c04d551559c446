// The scenario parser on any text. Invariants: every refusal is a std::runtime_error naming
// the source with a short message; text that is not one JSON document, nests too deeply or
// holds an unknown key is refused; what is read keeps the table's rules (pockets 0 to 36, at
// least 13 past results, finite amounts, chips not negative, a press count for every chip);
// and a scenario written back as a document reads back the same.
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "host/sim/scenario.h"

namespace {

using nlohmann::json;
using rotamor_sim::Scenario;

// The name handed to the parser as the text's source. A refusal has to begin with "scenario
// fuzz-input.json".
constexpr const char* kSource = "fuzz-input.json";
// In bytes. It keeps a refusal from quoting a long input in full.
constexpr std::size_t kMaxMessage = 600;

bool is_pocket(int n) { return n >= 0 && n <= 36; }

// Checks the values after parsing, not the text. An optional list that is absent passes, since
// leaving it out is allowed; once present, it is held to its rules.
void check_rules(const Scenario& s) {
  if (s.history) {
    FUZZ_CHECK(s.history->size() >= rotamor_sim::kMinHistory);
    for (const int n : *s.history) FUZZ_CHECK(is_pocket(n));
  }
  for (const int n : s.spins) FUZZ_CHECK(is_pocket(n));
  for (const auto& list : {s.max_bets, s.base_units}) {
    if (list) {
      for (const double x : *list) FUZZ_CHECK(std::isfinite(x));
    }
  }
  for (const auto& answer : s.optimize_bet_placement) {
    if (const auto* text = std::get_if<std::string>(&answer)) {
      FUZZ_CHECK(*text == "Old way");
      continue;
    }
    const auto& plan = std::get<rotamor::PlacementPlan>(answer);
    // Spare press counts are allowed, missing ones are not: two bets with three counts pass, two
    // bets with one count fail.
    FUZZ_CHECK(plan.doubles.size() >= plan.bets.size());
    for (const double chip : plan.bets) FUZZ_CHECK(std::isfinite(chip) && chip >= 0);
    for (const long long presses : plan.doubles) FUZZ_CHECK(presses >= 0);
  }
}

template <typename List>
json array_of(const List& list) {
  // Starting from an explicit array makes an empty list come out as []; a default json value would
  // be null.
  json out = json::array();
  for (const auto& x : list) out.push_back(x);
  return out;
}

json bools_of(const std::deque<bool>& list) {
  json out = json::array();
  for (const bool x : list) out.push_back(x);
  return out;
}

// The scenario as a document, written without the parser's code.
json document_of(const Scenario& s) {
  json out = json::object();
  // An absent optional list gets no key at all, so that it reads back as absent. One that is
  // present but empty is written as [] and stays distinct from it.
  if (s.history) out["history"] = array_of(*s.history);
  out["spins"] = array_of(s.spins);
  out["can_I_bet"] = bools_of(s.can_I_bet);
  out["bet_time_closed"] = bools_of(s.bet_time_closed);
  out["is_light"] = bools_of(s.is_light);
  if (s.max_bets) out["max_bets"] = array_of(*s.max_bets);
  if (s.base_units) out["base_units"] = array_of(*s.base_units);
  json answers = json::array();
  for (const auto& answer : s.optimize_bet_placement) {
    if (const auto* text = std::get_if<std::string>(&answer)) {
      answers.push_back(*text);
    } else {
      const auto& plan = std::get<rotamor::PlacementPlan>(answer);
      answers.push_back(json::array({array_of(plan.bets), array_of(plan.doubles)}));
    }
  }
  out["optimize_bet_placement"] = answers;
  return out;
}

// Compares field by field because PlacementPlan has no equality operator, which rules out
// comparing the answers as variants. A field added to Scenario has to be added here and in
// document_of, or its round trip goes unchecked.
bool same(const Scenario& a, const Scenario& b) {
  if (a.optimize_bet_placement.size() != b.optimize_bet_placement.size()) return false;
  for (std::size_t i = 0; i < a.optimize_bet_placement.size(); ++i) {
    const auto& x = a.optimize_bet_placement[i];
    const auto& y = b.optimize_bet_placement[i];
    if (x.index() != y.index()) return false;
    if (x.index() == 0) {
      if (std::get<0>(x) != std::get<0>(y)) return false;
    } else if (std::get<1>(x).bets != std::get<1>(y).bets ||
               std::get<1>(x).doubles != std::get<1>(y).doubles) {
      return false;
    }
  }
  // Exact comparison of doubles works here because the JSON library writes enough digits to
  // restore the same value.
  return a.history == b.history && a.spins == b.spins && a.can_I_bet == b.can_I_bet &&
         a.bet_time_closed == b.bet_time_closed && a.is_light == b.is_light &&
         a.max_bets == b.max_bets && a.base_units == b.base_units;
}

}  // namespace

// Works out for itself whether the text has to be refused, then compares that with what the parser
// did. The test runs one way: the parser may also refuse text that passes these checks, for
// example over a value out of range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Has to match the keys the parser accepts. A new key missing here would make input that uses it
  // fail the check on must_refuse.
  static const std::set<std::string> kKnownKeys = {
      "history",  "spins",    "can_I_bet",  "bet_time_closed",
      "is_light", "max_bets", "base_units", "optimize_bet_placement"};
  const std::string text = halvorn::fuzz::as_text(data, size);
  const auto shape = halvorn::fuzz::json_shape(text);
  // Settled before json::parse runs, which throws on invalid text; only valid text of permitted
  // depth reaches it.
  bool must_refuse = !shape.valid || shape.depth > rotamor_sim::kMaxScenarioNesting;
  if (!must_refuse) {
    const json document = json::parse(text);
    must_refuse = !document.is_object();
    if (document.is_object()) {
      for (const auto& item : document.items()) {
        if (!kKnownKeys.count(item.key())) must_refuse = true;
      }
    }
  }

  Scenario scenario;
  try {
    // Only std::runtime_error is caught. Another exception type, such as the JSON library's own,
    // escapes and is reported as a crash.
    scenario = rotamor_sim::parse_scenario_text(text, kSource);
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    FUZZ_CHECK(message.rfind(std::string("scenario ") + kSource, 0) == 0);
    FUZZ_CHECK(message.size() <= kMaxMessage);
    return 0;
  }
  FUZZ_CHECK(!must_refuse);
  // Comes before the round trip because dump writes a number that is not finite as null, which
  // would hide the broken rule behind a different failure.
  check_rules(scenario);
  const Scenario again = rotamor_sim::parse_scenario_text(document_of(scenario).dump(), kSource);
  FUZZ_CHECK(same(scenario, again));
  return 0;
}
