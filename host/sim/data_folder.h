// The host's storage of finished runs, as the stand-in keeps it: plain files in a data folder.
//
//   series.jsonl   one line per save_balance call: the series as a JSON array of numbers
//   runs.jsonl     one line per save_data call: the run record as a JSON object
//   outbox/report-NNNN.eml   one RFC 5322 message per send_email call, numbered from 0001
//
// The folder is created on first use. Thread safety: none; the callers serialise.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/rotamor.h"

namespace rotamor_sim {

// Whole seconds as "H:MM:SS", hours unbounded ("0:00:59", "27:46:40"). Throws
// std::invalid_argument for a negative duration.
std::string format_duration(long long seconds);

struct Report {
  std::string casino, table, to_addr, result, currency;
  double base_unit = 0, initial_balance = 0, balance = 0, goal = 0;
  std::string total_time, strategy, from_addr;
};

// The message for `report`, dated `when` (UTC), with CRLF line ends. Throws
// std::invalid_argument when an address is empty, a text holds a line break (which would break
// a header, or the CR LF line ends of the body) or a line would exceed 998 characters.
std::string compose_email(const Report& report, std::time_t when, const std::string& message_id);

class DataFolder {
 public:
  explicit DataFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path series_file() const { return dir_ / "series.jsonl"; }
  std::filesystem::path records_file() const { return dir_ / "runs.jsonl"; }
  std::filesystem::path outbox() const { return dir_ / "outbox"; }

  void save_series(const std::vector<double>& series) const;
  void save_record(const rotamor::RunRecord& record) const;
  // Writes the message under the first free number and returns its path. Throws
  // std::runtime_error, writing nothing, when the outbox is a link or not a folder.
  std::filesystem::path send(const Report& report, std::time_t when) const;

 private:
  void append_line(const std::filesystem::path& file, const std::string& line) const;
  std::filesystem::path dir_;
};

}  // namespace rotamor_sim
