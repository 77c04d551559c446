// The host's saved form: a JSON object holding the strategy's two choices.
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "strategy/error.h"
#include "strategy/halvorn.h"

namespace {

constexpr const char* kOptionKey = "option_menu_halvorn_your_option";
constexpr const char* kProgressionKey = "option_menu_halvorn_your_progression";
// Parser messages quote the text they stopped at, which can be as long as the file.
constexpr std::size_t kMaxQuotedMessage = 200;

// A short description of a value for a message: scalars as written, containers by kind only,
// since a whole container can be arbitrarily large or deep.
std::string shown(const nlohmann::json& value) {
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  if (value.is_string()) return "a text";
  return value.dump();
}

std::string bounded(std::string message) {
  if (message.size() > kMaxQuotedMessage) {
    message.resize(kMaxQuotedMessage);
    message += "...";
  }
  return message;
}

struct TooDeep {};

// Parses `content`, refusing it as soon as the nesting passes the limit, before a deeper
// level is ever built.
nlohmann::json parse_bounded(const std::string& content) {
  const nlohmann::json::parser_callback_t limit_depth =
      [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // `depth` counts the containers already open around the one starting here.
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= halvorn::kMaxFormNesting) throw TooDeep{};
        return true;
      };
  return nlohmann::json::parse(content, limit_depth);
}

std::optional<std::string> text_under(const nlohmann::json& data, const char* key) {
  const auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  if (!it->is_string()) {
    throw halvorn::Error(std::string("form data: the value of \"") + key + "\" is not a text but " +
                         shown(*it));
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
    return parse_bounded(content);
  } catch (const TooDeep&) {
    throw halvorn::Error(where + "nests arrays and objects deeper than " +
                         std::to_string(halvorn::kMaxFormNesting) + " levels");
  } catch (const nlohmann::json::parse_error& e) {
    throw halvorn::Error(where + "not one JSON document: " + bounded(e.what()));
  } catch (const nlohmann::json::exception& e) {
    // A number outside the range of a double (1e400) is refused by the parser this way.
    throw halvorn::Error(where + "cannot be read as JSON: " + bounded(e.what()));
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
