#include "analysis/study/runs_csv.h"

#include <filesystem>

#include "platform/platform.h"

namespace halvorn::study {

RunsCsvFile::RunsCsvFile(const std::string& file) : name_(file) {
  auto& fs = halvorn::platform::default_file_system();
  const std::error_code error = fs.create_new(halvorn::platform::path_from_utf8(file), handle_);
  if (error) throw std::system_error(error, file + ": cannot create the file");
  open_ = true;
  write(kRunsCsvHeader, 0);
}

RunsCsvFile::~RunsCsvFile() {
  if (open_) halvorn::platform::default_file_system().close(handle_);
}

bool RunsCsvFile::take(const StudyPlan& plan, std::size_t first,
                       const std::vector<RunResult>& results) {
  std::string lines;
  for (std::size_t k = 0; k < results.size(); ++k) {
    lines += runs_csv_line(first + k, run_seed(plan, first + k), results[k]);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  waiting_.emplace(first, std::make_pair(results.size(), std::move(lines)));
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_;
       it = waiting_.erase(it)) {
    write(it->second.second, it->second.first);
    next_ += it->second.first;
  }
  return !error_;
}

void RunsCsvFile::write(const std::string& text, std::size_t runs) {
  auto& fs = halvorn::platform::default_file_system();
  std::size_t done = 0;
  while (!error_ && done < text.size()) {
    std::size_t wrote = 0;
    error_ = fs.write(handle_, text.data() + done, text.size() - done, wrote);
    done += wrote;
  }
  if (!error_) {
    whole_bytes_ += text.size();
    runs_written_ += runs;
  }
}

std::error_code RunsCsvFile::finish() {
  auto& fs = halvorn::platform::default_file_system();
  const bool failed = static_cast<bool>(error_);
  if (!error_) error_ = fs.sync(handle_);
  const std::error_code closed = fs.close(handle_);
  open_ = false;
  if (!error_) error_ = closed;
  if (failed) {
    // Part of the failed write may stand in the file: cut it back to its last whole line.
    std::error_code ignored;
    std::filesystem::resize_file(halvorn::platform::path_from_utf8(name_), whole_bytes_, ignored);
  }
  return error_;
}

std::size_t RunsCsvFile::runs_written() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return runs_written_;
}

}  // namespace halvorn::study
