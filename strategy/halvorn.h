// The Halvorn strategy module: the operations a host loads by name.
//
// Live play (`Halvorn_Strategy`), the simulator (`Halvorn_Simulator`), the success percentage
// (`Halvorn_Percentage`) and the best base unit for a table (`Halvorn_Optimal_Base_Unit`),
// with the progression rules and the form data reader they are built on.
//
// Every operation has C linkage, so that a host finds it by its exact name once the module is
// loaded; parameters and results are C++ types, since host and module share one toolchain.
// The `*_fn` aliases are the types to cast the looked-up addresses to.
//
// Failures are thrown to the caller unchanged; nothing done before the failure is undone. The
// module's own failures (a missing or malformed form file, a host that offers no base unit, a
// data folder that cannot be made, ...) are halvorn::Error, a std::runtime_error; a host's own
// errors pass through as the host threw them.
// Thread safety: every operation may be called from any thread. The simulator draws from a
// random generator of the calling thread; nothing else is shared between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/export.h"
#include "strategy/rules.h"

namespace halvorn {
// The module's own failures. Exported: its type information and virtual table are defined once,
// in the module, and a host that includes this header catches it by type.
class HALVORN_API Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what);
  explicit Error(const char* what);
  ~Error() override;
};

// The user's two choices of a live run: 0 to read them from the host's saved form, or the
// sequence (betting rule, progression).
using Number = std::variant<int, std::vector<std::string>>;
// The two choices read from the saved form: (rule, progression), each absent when its key is.
using FormChoices = std::pair<std::optional<std::string>, std::optional<std::string>>;
}  // namespace halvorn

extern "C" {

// One live run against the table (casino, table) through the host bot; returns when the run
// is over and its report has been handed to the host. Ends the whole process (exit status 0)
// after an error box for a casino or table the strategy does not support.
HALVORN_API void Halvorn_Strategy(const std::string& casino, const std::string& table,
                                  const std::string& currency, double base_unit,
                                  double initial_balance, double goal, double max_loss,
                                  const halvorn::Number& number, const std::string& to_addr,
                                  const std::string& version, bool liveStats);

// One simulated run: "yes" when it reached the goal, else "no".
HALVORN_API std::string Halvorn_Simulator(double base_unit, double initial_balance, double goal,
                                          double max_loss);

// The share of 1000 simulated runs that reached the goal, in percent (a multiple of 0.1).
// Writes a progress line to standard output first.
HALVORN_API double Halvorn_Percentage(double base_unit, double initial_balance, double goal,
                                      double max_loss);

// Among the host's candidate base units for the table, the one with the best success
// percentage, and that percentage. Throws when the host offers no candidate.
HALVORN_API std::pair<double, double> Halvorn_Optimal_Base_Unit(const std::string& casino,
                                                                const std::string& table,
                                                                const std::string& currency,
                                                                double initial_balance, double goal,
                                                                double max_loss);

// The progression rules fibo, martingale and martingale_plus: strategy/rules.h.

// The saved form: no value for a file of 0 bytes (not opened), else the JSON document.
// Throws halvorn::Error naming the file when it is missing, unreadable, not one JSON document,
// holds a number outside the range of a double, or nests arrays and objects deeper than
// halvorn::kMaxFormNesting.
HALVORN_API std::optional<nlohmann::json> read_data_from_file(
    const std::filesystem::path& file_path);

// The pair (betting rule, progression) from a saved form. Throws halvorn::Error when `data` has
// no value, is not an object, or holds a choice that is not a text.
HALVORN_API halvorn::FormChoices process_data(const std::optional<nlohmann::json>& data);

}  // extern "C"

namespace halvorn {
// The deepest nesting of arrays and objects read_data_from_file accepts: a form is one flat
// object, and a bounded depth keeps every later walk over the document shallow.
inline constexpr int kMaxFormNesting = 64;

// Types of the entry points, for a host that looks them up by name.
using Halvorn_Strategy_fn = decltype(&Halvorn_Strategy);
using Halvorn_Simulator_fn = decltype(&Halvorn_Simulator);
using Halvorn_Percentage_fn = decltype(&Halvorn_Percentage);
using Halvorn_Optimal_Base_Unit_fn = decltype(&Halvorn_Optimal_Base_Unit);
using read_data_from_file_fn = decltype(&read_data_from_file);
using process_data_fn = decltype(&process_data);
}  // namespace halvorn
