// The call trace: one JSON object per line, {"op": NAME, "args": [...]}, appended to a file.
//
// Each settled spin adds a line {"op": "spin", "args": [RESULT]} after the call that spun it.
// Each line is written and flushed before the call it records is carried out, so the trace
// holds every call made, the failing one included, even when the process ends abruptly.
// Thread safety: none; the callers serialise.
#pragma once

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace rotamor_sim {

class Trace {
 public:
  Trace() = default;
  // Opens `file` for appending, creating it; throws std::runtime_error when it cannot.
  explicit Trace(const std::filesystem::path& file);
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  Trace(Trace&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  Trace& operator=(Trace&& other) noexcept;
  ~Trace();

  // No-op without a file. `named` holds arguments given by name (omitted when empty).
  void write(const std::string& op, nlohmann::json args,
             nlohmann::json named = nlohmann::json::object());

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace rotamor_sim
