// The form reader and process_data on any file content. Invariants: an empty file gives no
// value; otherwise the file is read exactly when it is one JSON document nested no deeper than
// the limit, and every refusal is a halvorn::Error naming the file with a short message; the
// choices are the texts under their keys, and a refused choice is one that is not a text.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "strategy/error.h"
#include "strategy/halvorn.h"

namespace {

using halvorn::fuzz::json_shape;
using nlohmann::json;

constexpr const char* kOptionKey = "option_menu_halvorn_your_option";
constexpr const char* kProgressionKey = "option_menu_halvorn_your_progression";
// A message holds the path and a description of bounded length, never the content.
constexpr std::size_t kMaxMessageBeyondPath = 400;

void check_message(const halvorn::Error& e, const std::string& path) {
  const std::string message = e.what();
  if (!path.empty()) FUZZ_CHECK(message.find(path) != std::string::npos);
  FUZZ_CHECK(message.size() <= path.size() + kMaxMessageBeyondPath);
}

// The choice under `key` as the form defines it: the text there, or no value when absent.
// Returns false when the key holds something that is not a text.
bool expected_choice(const json& document, const char* key, std::optional<std::string>& choice) {
  const auto it = document.find(key);
  if (it == document.end()) return true;
  if (!it->is_string()) return false;
  choice = it->get<std::string>();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      halvorn::fuzz::scratch_dir("form_data") / "form_data.txt";
  static const std::string path = halvorn::platform::path_to_utf8(file);
  const std::string content = halvorn::fuzz::as_text(data, size);
  halvorn::fuzz::write_bytes(file, content);

  std::optional<json> document;
  bool refused = false;
  try {
    document = read_data_from_file(file);
  } catch (const halvorn::Error& e) {
    check_message(e, path);
    refused = true;
  }
  if (content.empty()) {
    FUZZ_CHECK(!refused && !document.has_value());
    return 0;
  }
  const auto shape = json_shape(content);
  const bool readable = shape.valid && shape.depth <= halvorn::kMaxFormNesting;
  FUZZ_CHECK(refused == !readable);
  if (refused) return 0;
  FUZZ_CHECK(document.has_value());
  FUZZ_CHECK(*document == json::parse(content));

  std::optional<std::string> option, progression;
  const bool acceptable = document->is_object() && expected_choice(*document, kOptionKey, option) &&
                          expected_choice(*document, kProgressionKey, progression);
  try {
    const halvorn::FormChoices choices = process_data(document);
    FUZZ_CHECK(acceptable);
    FUZZ_CHECK(choices == halvorn::FormChoices(option, progression));
  } catch (const halvorn::Error& e) {
    check_message(e, "");
    FUZZ_CHECK(!acceptable);
  }
  return 0;
}
