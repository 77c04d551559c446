/*
 * Appends each call as one line of JSON and flushes it at once, throwing when the line cannot be
 * written.
 */
#include "host/sim/trace.h"

#include <stdexcept>

#include "platform/c_file.h"

namespace rotamor_sim {

Trace::Trace(const std::filesystem::path& file) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  // Binary mode: lines end in "\n" on every system.
  file_ = halvorn::platform::open_c_file(file, "ab");
  if (file_ == nullptr) {
    throw std::runtime_error("trace file " + file.string() + " cannot be opened for appending");
  }
}

Trace& Trace::operator=(Trace&& other) noexcept {
  // Without this test, a self-move would close the file and then lose its handle.
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

Trace::~Trace() {
  if (file_ != nullptr) std::fclose(file_);
}

void Trace::write(const std::string& op, nlohmann::json args, nlohmann::json named) {
  if (file_ == nullptr) return;
  nlohmann::ordered_json line;  // "op" first: the line reads as a call
  line["op"] = op;
  line["args"] = std::move(args);
  if (!named.empty()) line["named"] = std::move(named);
  // `dump` throws on a string that is not valid UTF-8, before anything reaches the file.
  const std::string text = line.dump() + "\n";
  // `fwrite` may only fill the buffer, so a full disk can first show at the flush; both are
  // checked.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
    throw std::runtime_error("trace file: writing the call " + op + " failed");
  }
}

}  // namespace rotamor_sim
