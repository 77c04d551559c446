/*
 * Reads a scenario from a file, a text or a parsed JSON document into a Scenario, and throws
 * std::runtime_error naming the source when something is wrong. load_scenario passes the file's
 * bytes to parse_scenario_text, which parses them under a nesting limit and hands the document to
 * parse_scenario. That function looks each key up in a table of handlers, and the handler checks
 * and converts the value through a Reader made for that key. Because errors leave by exception, a
 * caller never receives a half-filled Scenario.
 */
#include "host/sim/scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace rotamor_sim {
namespace {

using nlohmann::json;

// Parser messages quote the text they stopped at, which can be as long as the file.
constexpr std::size_t kMaxQuoted = 200;

// Cuts long text to at most kMaxQuoted bytes plus "..." without splitting a UTF-8 character. The
// loop steps back while the first byte to be dropped is a continuation byte: if a three-byte
// character fills bytes 199 to 201, the cut moves from 200 to 199 and the whole character goes.
std::string bounded(std::string text) {
  if (text.size() > kMaxQuoted) {
    std::size_t cut = kMaxQuoted;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "...";
  }
  return text;
}

// A value as a message shows it: scalars as written (long texts cut), containers by kind,
// since a whole container can be arbitrarily large or deep.
std::string shown(const json& value) {
  if (value.is_array()) {
    return "an array of " + std::to_string(value.size()) +
           (value.size() == 1 ? " element" : " elements");
  }
  if (value.is_object()) return "an object";
  // The replace handler substitutes invalid UTF-8; the default one would throw here, while an
  // error message is being built.
  return bounded(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Thrown from the parser callback to abandon a parse. It has no base class, so the handlers for
// JSON exceptions cannot take it for one of theirs.
struct TooDeep {};

// Checks and converts the values of one key. It holds its own copies of the source and key names,
// which fail puts in front of each message, so the methods need only describe what is wrong with
// the value.
class Reader {
 public:
  Reader(std::string source, std::string key) : source_(std::move(source)), key_(std::move(key)) {}

  // Being noreturn, it lets the callers treat the code after a failed check as reached only by
  // good values.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("scenario " + source_ + ": key \"" + key_ + "\": " + what);
  }

  const json& array(const json& value) const {
    if (!value.is_array()) fail("expected an array, got " + describe(value));
    return value;
  }

  int pocket(const json& value, std::size_t at) const {
    // The type test comes first, so 17.0 is refused although it is whole. An unsigned number too
    // large for long long turns negative in the conversion and fails the lower bound instead of
    // slipping through.
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 36) {
      fail("element " + std::to_string(at) + " is " + shown(value) +
           ", not a pocket number 0 to 36");
    }
    return value.get<int>();
  }

  bool truth(const json& value, std::size_t at) const {
    if (!value.is_boolean()) {
      fail("element " + std::to_string(at) + " is " + shown(value) + ", not true or false");
    }
    return value.get<bool>();
  }

  double number(const json& value, const std::string& where) const {
    if (!value.is_number()) fail(where + " is " + shown(value) + ", not a number");
    return value.get<double>();
  }

  // {"pocket": N, "weight": W} or {"pockets": [N, ...], "weight": W}.
  Bias bias(const json& value) const {
    if (!value.is_object()) fail("expected an object, got " + describe(value));
    Bias out;
    const bool pocket = value.contains("pocket"), several = value.contains("pockets");
    // Equal flags mean that both forms or neither were given. Together with the size of two this
    // rules out extra keys, and it guarantees that the lookups below find their key, which
    // indexing a const object requires.
    if (pocket == several || !value.contains("weight") || value.size() != 2) {
      fail("expected {\"pocket\": N, \"weight\": W} or {\"pockets\": [N, ...], \"weight\": W}");
    }
    if (pocket) {
      // The local flag hides the method of the same name, hence the explicit this.
      out.pockets = {this->pocket(value["pocket"], 0)};
    } else {
      out.pockets = pockets_of(value["pockets"]);
      // Duplicates are looked for in a sorted copy, so the pockets stay in the order given: [5,
      // 17, 5] sorts to 5, 5, 17 and the equal neighbours are refused.
      std::vector<int> sorted = out.pockets;
      std::sort(sorted.begin(), sorted.end());
      if (sorted.empty() || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        fail("pockets must name at least one pocket, each once");
      }
    }
    out.weight = number(value["weight"], "weight");
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(out.weight > 0 && out.weight <= kMaxBiasWeight)) {
      fail("weight is " + shown(value["weight"]) + "; it must be above 0 and at most " +
           std::to_string(static_cast<int>(kMaxBiasWeight)));
    }
    return out;
  }

  std::vector<int> pockets_of(const json& value) const {
    std::vector<int> out;
    // The array check sits in the loop condition, so it runs before the first element is touched
    // and also when the value is not a container at all.
    for (std::size_t i = 0; i < array(value).size(); ++i) out.push_back(pocket(value[i], i));
    return out;
  }

  std::vector<double> numbers(const json& value) const {
    std::vector<double> out;
    for (std::size_t i = 0; i < array(value).size(); ++i) {
      out.push_back(number(value[i], "element " + std::to_string(i)));
    }
    return out;
  }

  // Converts one answer, which is either the text "Old way" or a pair of arrays that becomes a
  // PlacementPlan. [[1, 2], [0, 3]] gives bets 1 and 2 with doubles 0 and 3.
  rotamor::PlacementAnswer placement(const json& value, std::size_t at) const {
    const std::string where = "answer " + std::to_string(at);
    if (value.is_string()) {
      if (value.get<std::string>() != "Old way") {
        fail(where + " is " + shown(value) + "; the only text answer is \"Old way\"");
      }
      return value.get<std::string>();
    }
    // The order matters: the elements are indexed only once the value is known to be an array of
    // two.
    if (!value.is_array() || value.size() != 2 || !value[0].is_array() || !value[1].is_array()) {
      fail(where + " is " + shown(value) + ", not \"Old way\" or [bets, doubles]");
    }
    rotamor::PlacementPlan plan;
    for (std::size_t i = 0; i < value[0].size(); ++i) {
      const double chip = number(value[0][i], where + " bets[" + std::to_string(i) + "]");
      if (chip < 0) fail(where + " bets[" + std::to_string(i) + "] is negative");
      plan.bets.push_back(chip);
    }
    for (std::size_t i = 0; i < value[1].size(); ++i) {
      const json& presses = value[1][i];
      if (!presses.is_number_integer() || presses.get<long long>() < 0) {
        fail(where + " doubles[" + std::to_string(i) + "] is " + shown(presses) +
             ", not a whole number of presses");
      }
      plan.doubles.push_back(presses.get<long long>());
    }
    // Only a shortage is an error; doubles beyond the number of bets are kept in the plan.
    if (plan.doubles.size() < plan.bets.size()) {
      fail(where + " has fewer doubles than bets");
    }
    return plan;
  }

  // Static because parse_scenario needs it for the document itself, before there is a key to make
  // a Reader for.
  static std::string describe(const json& value) {
    switch (value.type()) {
      case json::value_t::object: return "an object";
      case json::value_t::string: return "a text";
      case json::value_t::boolean: return "true or false";
      case json::value_t::null: return "null";
      case json::value_t::array: return "an array";
      default: return "a number";
    }
  }

 private:
  std::string source_;
  std::string key_;
};

std::deque<bool> truths(const Reader& r, const json& value) {
  std::deque<bool> out;
  for (std::size_t i = 0; i < r.array(value).size(); ++i) out.push_back(r.truth(value[i], i));
  return out;
}

std::vector<int> pockets(const Reader& r, const json& value) {
  std::vector<int> out;
  for (std::size_t i = 0; i < r.array(value).size(); ++i) out.push_back(r.pocket(value[i], i));
  return out;
}

}  // namespace

Scenario parse_scenario(const json& document, const std::string& source) {
  if (!document.is_object()) {
    throw std::runtime_error("scenario " + source + ": expected a JSON object, got " +
                             Reader::describe(document));
  }
  using Apply = std::function<void(Scenario&, const Reader&, const json&)>;
  // Built once, on the first call, and shared by later ones. The handlers capture nothing and work
  // only on their arguments, so no state passes from one document to the next. A new key needs
  // just an entry here, and the list of known keys in the error below follows by itself.
  static const std::map<std::string, Apply> keys = {
      {"history",
       [](Scenario& s, const Reader& r, const json& v) {
         s.history = pockets(r, v);
         // An empty or short history is refused, so 12 results fail and 13 pass. Leaving the key
         // out is different: history then stays unset.
         if (s.history->size() < kMinHistory) {
           r.fail("holds " + std::to_string(s.history->size()) +
                  " results; a table shows at least " + std::to_string(kMinHistory));
         }
       }},
      {"spins",
       [](Scenario& s, const Reader& r, const json& v) {
         const auto list = pockets(r, v);
         s.spins.assign(list.begin(), list.end());
       }},
      {"can_I_bet",
       [](Scenario& s, const Reader& r, const json& v) { s.can_I_bet = truths(r, v); }},
      {"bet_time_closed",
       [](Scenario& s, const Reader& r, const json& v) { s.bet_time_closed = truths(r, v); }},
      {"is_light", [](Scenario& s, const Reader& r, const json& v) { s.is_light = truths(r, v); }},
      {"max_bets", [](Scenario& s, const Reader& r, const json& v) { s.max_bets = r.numbers(v); }},
      {"base_units",
       [](Scenario& s, const Reader& r, const json& v) { s.base_units = r.numbers(v); }},
      {"bias", [](Scenario& s, const Reader& r, const json& v) { s.bias = r.bias(v); }},
      {"optimize_bet_placement",
       [](Scenario& s, const Reader& r, const json& v) {
         for (std::size_t i = 0; i < r.array(v).size(); ++i) {
           s.optimize_bet_placement.push_back(r.placement(v[i], i));
         }
       }},
  };
  Scenario scenario;
  // The JSON library keeps object keys sorted, so of several faults the one whose key sorts first
  // is reported, not the one written first. An empty object runs no handler and returns the
  // defaults.
  for (const auto& [key, value] : document.items()) {
    const auto it = keys.find(key);
    if (it == keys.end()) {
      std::string known;
      for (const auto& entry : keys) known += (known.empty() ? "" : ", ") + entry.first;
      throw std::runtime_error("scenario " + source + ": unknown key \"" + bounded(key) +
                               "\" (known keys: " + known + ")");
    }
    it->second(scenario, Reader(source, key), value);
  }
  return scenario;
}

Bias parse_bias(const json& value, const std::string& source) {
  return Reader(source, "bias").bias(value);
}

Scenario parse_scenario_text(std::string_view text, const std::string& source) {
  // Refuses the document as soon as its nesting passes the limit, before a deeper level is
  // ever built. `depth` counts the containers already open around the one starting.
  const json::parser_callback_t limit_depth = [](int depth, json::parse_event_t event, json&) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    // The outermost container starts at depth 0, so the 64th level arrives with depth 63 and
    // passes, while the 65th arrives with 64 and is refused.
    if (opens && depth >= kMaxScenarioNesting) throw TooDeep{};
    return true;
  };
  json document;
  // parse_error derives from json::exception, so its handler must stay ahead of the general one,
  // or malformed text would get the wrong message.
  try {
    document = json::parse(text, limit_depth);
  } catch (const TooDeep&) {
    throw std::runtime_error("scenario " + source + ": nests arrays and objects deeper than " +
                             std::to_string(kMaxScenarioNesting) + " levels");
  } catch (const json::parse_error& e) {
    throw std::runtime_error("scenario " + source + ": not valid JSON: " + bounded(e.what()));
  } catch (const json::exception& e) {
    // A number outside the range of a double (1e400) is refused by the parser this way.
    throw std::runtime_error("scenario " + source +
                             ": cannot be read as JSON: " + bounded(e.what()));
  }
  // Catches only what the JSON library throws while values are read. The std::runtime_error from a
  // Reader passes through unchanged, since it already names source and key.
  try {
    return parse_scenario(document, source);
  } catch (const json::exception& e) {
    throw std::runtime_error("scenario " + source + ": " + bounded(e.what()));
  }
}

Scenario load_scenario(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("scenario " + file.string() + ": cannot be opened");
  std::stringstream text;
  // An empty file yields an empty text, which the parser then refuses as not valid JSON.
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("scenario " + file.string() + ": cannot be read");
  return parse_scenario_text(text.str(), file.string());
}

}  // namespace rotamor_sim
