// The e-mail writer on any report texts. Input: fields separated by NUL bytes, in the order
// casino, table, to, result, currency, strategy, from, total time; then eight bytes of time.
// Invariants: a message is refused exactly when a header text holds a line break or an
// address is empty (or a line would be too long); a written message has CR LF line ends only,
// exactly the eight header lines in their order with the addresses as given, and no line over
// 998 characters; so no text can split a header or add one.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/sim/data_folder.h"

namespace {

constexpr std::size_t kMaxLine = 998;

bool has_line_break(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

std::vector<std::string> crlf_lines(const std::string& message) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = message.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(message.substr(from, at - from));
  }
  FUZZ_CHECK(from == message.size());  // the message ends with a line end
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> f = halvorn::fuzz::fields(halvorn::fuzz::as_text(data, size));
  std::int64_t seconds = 0;
  if (f.size() > 8 && f[8].size() >= sizeof seconds) {
    std::memcpy(&seconds, f[8].data(), sizeof seconds);
  }
  f.resize(9);
  rotamor_sim::Report r;
  r.casino = f[0];
  r.table = f[1];
  r.to_addr = f[2];
  r.result = f[3];
  r.currency = f[4];
  r.strategy = f[5];
  r.from_addr = f[6];
  r.total_time = f[7];
  r.base_unit = 0.125;
  r.initial_balance = 100;
  r.balance = 105.5;
  r.goal = 5;
  const std::time_t when = static_cast<std::time_t>(seconds % (std::int64_t{1} << 40));

  bool breaks_a_header = false;
  for (const std::string* text :
       {&r.casino, &r.table, &r.to_addr, &r.result, &r.strategy, &r.from_addr}) {
    breaks_a_header = breaks_a_header || has_line_break(*text);
  }
  const bool no_address = r.to_addr.empty() || r.from_addr.empty();
  std::size_t longest_text = 0;
  for (const std::string& text : f) longest_text += text.size();

  std::string message;
  try {
    message = rotamor_sim::compose_email(r, when, "id@fuzz.invalid");
  } catch (const std::invalid_argument&) {
    // Refused for a reason the rules give: a header's line break, an empty address, or texts
    // long enough to make a line too long.
    FUZZ_CHECK(breaks_a_header || no_address || longest_text + 64 > kMaxLine ||
               has_line_break(r.currency) || has_line_break(r.total_time));
    return 0;
  }
  FUZZ_CHECK(!breaks_a_header && !no_address);
  // No lone CR or LF anywhere, in the headers or the body.
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r') FUZZ_CHECK(i + 1 < message.size() && message[i + 1] == '\n');
    if (message[i] == '\n') FUZZ_CHECK(i > 0 && message[i - 1] == '\r');
  }
  const std::vector<std::string> lines = crlf_lines(message);
  for (const std::string& line : lines) FUZZ_CHECK(line.size() <= kMaxLine);
  static const char* const kHeaders[] = {
      "From: ",       "To: ",           "Subject: ",      "Date: ",
      "Message-ID: ", "MIME-Version: ", "Content-Type: ", "Content-Transfer-Encoding: "};
  constexpr std::size_t kHeaderCount = sizeof kHeaders / sizeof kHeaders[0];
  FUZZ_CHECK(lines.size() > kHeaderCount);
  for (std::size_t i = 0; i < kHeaderCount; ++i) {
    FUZZ_CHECK(lines[i].rfind(kHeaders[i], 0) == 0);
  }
  FUZZ_CHECK(lines[kHeaderCount].empty());  // the headers end here, and only here
  FUZZ_CHECK(lines[0] == "From: " + r.from_addr);
  FUZZ_CHECK(lines[1] == "To: " + r.to_addr);
  return 0;
}
