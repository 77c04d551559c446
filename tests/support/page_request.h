// The odds page's request with every field good, as the page sends the defaults (with two
// candidate base units and a short series, so that each part is quick).
#pragma once

#include <nlohmann/json.hpp>

namespace halvorn::testing {

inline nlohmann::json good_page_request() {
  return {{"balance", "100"},
          {"goal", "5"},
          {"max-loss", "50"},
          {"base-unit", "0.1"},
          {"progression", "Martingale"},
          {"rule", "Go against"},
          {"table-limit", "500"},
          {"base-units", "0.1, 0.2"},
          {"series", "3"},
          {"seconds-per-round", "45"}};
}

}  // namespace halvorn::testing
