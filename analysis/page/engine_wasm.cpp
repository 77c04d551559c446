// The WebAssembly entry point of the odds page: the one C function the page's worker calls. No
// C++ exception crosses it.
#include <emscripten/emscripten.h>

#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "analysis/check/check.h"
#include "analysis/odds/game_inputs.h"
#include "analysis/odds/odds.h"
#include "analysis/odds/solves.h"
#include "analysis/page/engine.h"

namespace {

// The solves of this worker's earlier answers: the page keeps a worker for one part from one
// input to the next, and most changes of input leave most of a part's games as they were (a
// new target chance, the player's own base unit or progression, say). Some 32 MB of odds, the
// rest of the worker's memory being the engine's.
halvorn::odds::Solves& kept_solves() {
  static halvorn::odds::Solves solves(32u << 20);
  return solves;
}

}  // namespace

// A row of a long part is done: handed to the module's `onProgress(done, total)` when the
// worker gave one (the worker posts it to the page while the part goes on).
// The body is JavaScript, which clang-format would take for C++ and break.
// clang-format off
EM_JS(void, halvorn_report_progress, (double done, double total), {
  if (typeof Module['onProgress'] === 'function') Module['onProgress'](done, total);
});
// clang-format on

extern "C" {

// The answer to `request` for `part` (see engine.h), as a JSON text that stays valid until the
// next call.
__attribute__((used)) const char* halvorn_answer(const char* request, const char* part) {
  static std::string result;
  try {
    result = halvorn::page::answer(
        request, part,
        [](std::size_t done, std::size_t total) {
          halvorn_report_progress(static_cast<double>(done), static_cast<double>(total));
        },
        &kept_solves());
  } catch (const std::exception&) {
    result = R"({"field_errors":{},"error":"out of memory"})";
  }
  return result.c_str();
}

// The check of a player's record (see analysis/check/check.h), as a JSON text that stays valid
// until the next call.
__attribute__((used)) const char* halvorn_check(const char* request) {
  static std::string result;
  try {
    result = halvorn::check::answer(request);
  } catch (const std::exception&) {
    result = R"({"field_errors":{},"bad":[],"error":"out of memory"})";
  }
  return result.c_str();
}

// P(Won) of the live game alone, without the figures around it (NaN when the engine refuses):
// what the benchmark times against the native engine. A table limit that is not finite is none;
// the progression is its value or its label, as the page takes it.
__attribute__((used)) double halvorn_live_p_won(const char* progression, double base_unit,
                                                double balance, double goal, double max_loss,
                                                double table_limit) {
  try {
    halvorn::inputs::GameInputs in;
    if (halvorn::inputs::read_field(halvorn::inputs::Field::kProgression, progression, in)) {
      return std::nan("");
    }
    return halvorn::odds::exact(
               halvorn::odds::LiveGame{
                   in.progression, base_unit, balance, goal, max_loss,
                   std::isfinite(table_limit) ? std::optional<double>(table_limit) : std::nullopt})
        .of(halvorn::live::Outcome::kWon);
  } catch (const std::exception&) {
    return std::nan("");
  }
}

}  // extern "C"
