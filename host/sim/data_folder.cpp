/*
 * Stores finished runs as plain files: the balance series and the run records are appended as
 * JSON, one line each, and reports become numbered message files. Both save methods turn their
 * argument into a single line and hand it to append_line, which creates the folder when needed.
 * Sending goes another way: send checks the outbox, then composes the message and tries one number
 * after another until a name is free. The object holds just the folder's path, so what lasts from
 * call to call is on disk.
 */
#include "host/sim/data_folder.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "host/sim/new_file.h"

namespace rotamor_sim {
namespace {

namespace fs = std::filesystem;

std::string money(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

// Used for the base unit, where two decimals may not be enough: money() would drop the last digit
// of 0.125.
std::string plain(double value) {
  return nlohmann::json(value).dump();  // shortest text that reads back the same (0.125)
}

void header_safe(const std::string& value, const char* what) {
  if (value.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument(std::string("send_email: ") + what + " holds a line break");
  }
}

void address(const std::string& value, const char* what) {
  header_safe(value, what);
  if (value.empty()) throw std::invalid_argument(std::string("send_email: ") + what + " is empty");
}

// The names come from fixed tables because strftime's would follow the locale. tm_wday counts from
// Sunday as 0, tm_mon from January as 0 and tm_year from 1900, so a time of 0 gives "Thu, 01 Jan
// 1970 00:00:00 +0000".
std::string rfc5322_date(std::time_t when) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm* utc = std::gmtime(&when);  // the callers serialise
  if (utc == nullptr) throw std::invalid_argument("send_email: the time cannot be dated");
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc->tm_wday],
                utc->tm_mday, months[utc->tm_mon], utc->tm_year + 1900, utc->tm_hour, utc->tm_min,
                utc->tm_sec);
  return text;
}

}  // namespace

std::string format_duration(long long seconds) {
  if (seconds < 0) {
    throw std::invalid_argument("format_time: " + std::to_string(seconds) + " seconds is negative");
  }
  // H:MM:SS, written digit by digit without printf's cost (once per run, and a study plays
  // millions).
  char text[32];
  // The lowest digits are found first, so the text grows from the buffer's end towards its start,
  // with p at the first character written. For 3661 the seconds 01, the minutes 01 and the hour 1
  // go in, in that order, and read "1:01:01". The largest long long needs 16 hour digits and six
  // more characters, which fits in 32.
  char* end = text + sizeof text;
  char* p = end;
  const auto two_digits = [&p](long long n) {
    *--p = static_cast<char>('0' + n % 10);
    *--p = static_cast<char>('0' + n / 10);
  };
  two_digits(seconds % 60);
  *--p = ':';
  two_digits(seconds / 60 % 60);
  *--p = ':';
  long long hours = seconds / 3600;
  // The body runs at least once, so a run shorter than an hour still gets its "0" for the hours.
  do {
    *--p = static_cast<char>('0' + hours % 10);
    hours /= 10;
  } while (hours != 0);
  return std::string(p, end);
}

std::string compose_email(const Report& r, std::time_t when, const std::string& message_id) {
  address(r.from_addr, "from_addr");
  address(r.to_addr, "to_addr");
  header_safe(r.casino, "casino");
  header_safe(r.table, "table");
  header_safe(r.result, "result");
  header_safe(r.strategy, "strategy");
  // The body's texts too: a lone line break there would leave the message with a line end
  // other than CR LF.
  header_safe(r.currency, "currency");
  header_safe(r.total_time, "total_time");
  // Each entry is one line without its line end. The empty entry after the headers separates them
  // from the body; without it the report's lines would be read as headers. A falling balance gives
  // a negative profit: from 100 to 50 it is "-50.00".
  const std::vector<std::string> lines = {
      "From: " + r.from_addr,
      "To: " + r.to_addr,
      "Subject: " + r.strategy + " run " + r.result + " at " + r.casino + " (" + r.table + ")",
      "Date: " + rfc5322_date(when),
      "Message-ID: <" + message_id + ">",
      "MIME-Version: 1.0",
      "Content-Type: text/plain; charset=UTF-8",
      "Content-Transfer-Encoding: 8bit",
      "",
      r.strategy + " run report",
      "",
      "Outcome: " + r.result,
      "Casino: " + r.casino,
      "Table: " + r.table,
      "Currency: " + r.currency,
      "Base unit: " + plain(r.base_unit),
      "Starting balance: " + money(r.initial_balance),
      "Goal: " + money(r.goal),
      "Final balance: " + money(r.balance),
      "Profit: " + money(r.balance - r.initial_balance),
      "Duration: " + r.total_time,
  };
  std::string message;
  for (const std::string& line : lines) {
    // The size is in bytes and leaves out the CR LF added below, as the limit of RFC 5322 does:
    // 998 passes, 999 throws.
    if (line.size() > 998) {
      throw std::invalid_argument("send_email: a line of the message would exceed 998 characters");
    }
    message += line + "\r\n";
  }
  return message;
}

void DataFolder::append_line(const fs::path& file, const std::string& line) const {
  fs::create_directories(dir_);
  try {
    append_to_file(file, line + '\n');
  } catch (const std::system_error& e) {
    // Callers get the same text as a plain std::runtime_error; the error code is dropped.
    throw std::runtime_error(e.what());
  }
}

void DataFolder::save_series(const std::vector<double>& series) const {
  append_line(series_file(), nlohmann::json(series).dump());
}

void DataFolder::save_record(const rotamor::RunRecord& record) const {
  // dump() without an indent stays on one line and escapes line breaks inside strings, so a record
  // cannot spread over two lines of the file.
  const nlohmann::json line = {{"date", record.date},
                               {"casino", record.casino},
                               {"strategy", record.strategy},
                               {"base_unit", record.base_unit},
                               {"initial_balance", record.initial_balance},
                               {"goal", record.goal},
                               {"balance", record.balance},
                               {"result", record.result},
                               {"total_time", record.total_time}};
  append_line(records_file(), line.dump());
}

fs::path DataFolder::send(const Report& report, std::time_t when) const {
  // A link in the outbox's place, dangling or not, would take every message to wherever it
  // points; the exclusive creation below covers only the names inside the outbox.
  const fs::file_type outbox_type = fs::symlink_status(outbox()).type();
  if (outbox_type == fs::file_type::not_found) {
    fs::create_directories(outbox());
  } else if (outbox_type != fs::file_type::directory) {
    throw std::runtime_error("send_email: the outbox " + outbox().string() +
                             " is a link or not a folder; no message is written through it");
  }
  // Each call counts from 1 again, so a number freed by deleting its file is reused. The width of
  // four is a minimum: after report-9999 comes report-10000.
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "report-%04d", n);
    const fs::path file = outbox() / (std::string(name) + ".eml");
    // Composed anew for each number, because the Message-ID carries the same name as the file. It
    // stays outside the try, so the std::invalid_argument for a bad report reaches the caller
    // unchanged.
    const std::string text = compose_email(
        report, when, std::string(name) + "." + std::to_string(when) + "@rotamor-sim.invalid");
    // Created exclusively: a name already taken, also by a link, passes to the next number,
    // so a message never lands outside the outbox or over another file.
    try {
      if (write_new_file(file, text)) return file;
    } catch (const std::system_error& e) {
      throw std::runtime_error(std::string("send_email: ") + e.what());
    }
  }
  throw std::runtime_error("send_email: the outbox " + outbox().string() + " is full");
}

}  // namespace rotamor_sim
