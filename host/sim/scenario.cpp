#include "host/sim/scenario.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace rotamor_sim {
namespace {

using nlohmann::json;

class Reader {
 public:
  Reader(std::string source, std::string key) : source_(std::move(source)), key_(std::move(key)) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("scenario " + source_ + ": key \"" + key_ + "\": " + what);
  }

  const json& array(const json& value) const {
    if (!value.is_array()) fail("expected an array, got " + describe(value));
    return value;
  }

  int pocket(const json& value, std::size_t at) const {
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 36) {
      fail("element " + std::to_string(at) + " is " + value.dump() +
           ", not a pocket number 0 to 36");
    }
    return value.get<int>();
  }

  bool truth(const json& value, std::size_t at) const {
    if (!value.is_boolean()) {
      fail("element " + std::to_string(at) + " is " + value.dump() + ", not true or false");
    }
    return value.get<bool>();
  }

  double number(const json& value, const std::string& where) const {
    if (!value.is_number()) fail(where + " is " + value.dump() + ", not a number");
    return value.get<double>();
  }

  std::vector<double> numbers(const json& value) const {
    std::vector<double> out;
    for (std::size_t i = 0; i < array(value).size(); ++i) {
      out.push_back(number(value[i], "element " + std::to_string(i)));
    }
    return out;
  }

  rotamor::PlacementAnswer placement(const json& value, std::size_t at) const {
    const std::string where = "answer " + std::to_string(at);
    if (value.is_string()) {
      if (value.get<std::string>() != "Old way") {
        fail(where + " is " + value.dump() + "; the only text answer is \"Old way\"");
      }
      return value.get<std::string>();
    }
    if (!value.is_array() || value.size() != 2 || !value[0].is_array() || !value[1].is_array()) {
      fail(where + " is " + value.dump() + ", not \"Old way\" or [bets, doubles]");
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
        fail(where + " doubles[" + std::to_string(i) + "] is " + presses.dump() +
             ", not a whole number of presses");
      }
      plan.doubles.push_back(presses.get<long long>());
    }
    if (plan.doubles.size() < plan.bets.size()) {
      fail(where + " has fewer doubles than bets");
    }
    return plan;
  }

  static std::string describe(const json& value) {
    switch (value.type()) {
      case json::value_t::object:
        return "an object";
      case json::value_t::string:
        return "a text";
      case json::value_t::boolean:
        return "true or false";
      case json::value_t::null:
        return "null";
      case json::value_t::array:
        return "an array";
      default:
        return "a number";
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
  static const std::map<std::string, Apply> keys = {
      {"history",
       [](Scenario& s, const Reader& r, const json& v) {
         s.history = pockets(r, v);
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
      {"optimize_bet_placement",
       [](Scenario& s, const Reader& r, const json& v) {
         for (std::size_t i = 0; i < r.array(v).size(); ++i) {
           s.optimize_bet_placement.push_back(r.placement(v[i], i));
         }
       }},
  };
  Scenario scenario;
  for (const auto& [key, value] : document.items()) {
    const auto it = keys.find(key);
    if (it == keys.end()) {
      std::string known;
      for (const auto& entry : keys) known += (known.empty() ? "" : ", ") + entry.first;
      throw std::runtime_error("scenario " + source + ": unknown key \"" + key +
                               "\" (known keys: " + known + ")");
    }
    it->second(scenario, Reader(source, key), value);
  }
  return scenario;
}

Scenario load_scenario(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("scenario " + file.string() + ": cannot be opened");
  std::stringstream text;
  text << in.rdbuf();
  json document;
  try {
    document = json::parse(text.str());
  } catch (const json::parse_error& e) {
    throw std::runtime_error("scenario " + file.string() + ": not valid JSON: " + e.what());
  }
  return parse_scenario(document, file.string());
}

}  // namespace rotamor_sim
