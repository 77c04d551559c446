// The host's saved form: a JSON object holding the strategy's two choices.
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/platform.h"
#include "strategy/error.h"
#include "strategy/halvorn.h"

namespace {

constexpr const char* kOptionKey = "option_menu_halvorn_your_option";
constexpr const char* kProgressionKey = "option_menu_halvorn_your_progression";

std::optional<std::string> text_under(const nlohmann::json& data, const char* key) {
  const auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  if (!it->is_string()) {
    throw halvorn::Error(std::string("form data: the value of \"") + key + "\" is not a text but " +
                         it->dump());
  }
  return it->get<std::string>();
}

}  // namespace

std::optional<nlohmann::json> read_data_from_file(const std::filesystem::path& file_path) {
  const std::string where = "form data file '" + halvorn::platform::path_to_utf8(file_path) + "': ";
  std::error_code error;
  const auto size = std::filesystem::file_size(file_path, error);
  if (error) throw halvorn::Error(where + error.message());
  if (size == 0) return std::nullopt;

  std::ifstream in(file_path);
  if (!in) throw halvorn::Error(where + "cannot be opened for reading");
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw halvorn::Error(where + "read failed");
  try {
    return nlohmann::json::parse(content);
  } catch (const nlohmann::json::parse_error& e) {
    throw halvorn::Error(where + "not one JSON document: " + e.what());
  }
}

halvorn::FormChoices process_data(const std::optional<nlohmann::json>& data) {
  if (!data) throw halvorn::Error("form data: no document to read the choices from");
  if (!data->is_object()) {
    throw halvorn::Error(std::string("form data: the document is not an object but ") +
                         data->type_name());
  }
  auto progression = text_under(*data, kProgressionKey);
  auto option = text_under(*data, kOptionKey);
  return {std::move(option), std::move(progression)};
}
