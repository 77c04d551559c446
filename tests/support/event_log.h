// The one ordered record of a scripted live run: host calls, window calls and platform calls
// (pauses, boxes, exits, environment reads), each as the text "name(arg, arg, ...)".
//
// Numbers are written in their shortest exact form (3.6, 0.30000000000000004), so a wrongly
// rounded amount shows in a comparison. One log serves one test thread.
#pragma once

#include <charconv>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::testing {

inline std::string arg(const std::string& text) { return text; }
inline std::string arg(const char* text) { return text; }
inline std::string arg(std::string_view text) { return std::string(text); }
inline std::string arg(bool value) { return value ? "true" : "false"; }
inline std::string arg(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}
inline std::string arg(int value) { return std::to_string(value); }
inline std::string arg(long long value) { return std::to_string(value); }
template <class Sequence>
auto arg(const Sequence& items) -> decltype(arg(*items.begin())) {
  std::string text = "[";
  for (const auto& item : items) text += (text.size() > 1 ? ", " : "") + arg(item);
  return text + "]";
}

// "op(a, b, c)"
template <class... Args>
std::string call(std::string_view op, const Args&... args) {
  std::string text(op);
  text += '(';
  bool first = true;
  ((text += (first ? "" : ", ") + arg(args), first = false), ...);
  return text + ')';
}

class EventLog {
 public:
  void add(std::string event) { events_.push_back(std::move(event)); }
  const std::vector<std::string>& events() const { return events_; }
  void clear() { events_.clear(); }

  // The events whose operation is one of `ops`, in order.
  std::vector<std::string> only(std::initializer_list<std::string_view> ops) const {
    std::vector<std::string> kept;
    for (const std::string& event : events_) {
      for (std::string_view op : ops) {
        if (op_of(event) == op) kept.push_back(event);
      }
    }
    return kept;
  }
  // How many events have operation `op`.
  std::size_t count(std::string_view op) const { return only({op}).size(); }

  static std::string_view op_of(std::string_view event) { return event.substr(0, event.find('(')); }

 private:
  std::vector<std::string> events_;
};

}  // namespace halvorn::testing
