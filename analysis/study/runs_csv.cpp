#include "analysis/study/runs_csv.h"

#include <filesystem>

#include "platform/platform.h"

namespace halvorn::study {

RunsCsvFile::RunsCsvFile(const std::string& file) : name_(file) {
  auto& fs = halvorn::platform::default_file_system();
  const std::error_code error = fs.create_new(halvorn::platform::path_from_utf8(file), handle_);
  if (error) throw std::system_error(error, file + ": cannot create the file");
  open_ = true;
  const std::string header = kRunsCsvHeader;
  record(write_all(header), header.size(), 0);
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
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.emplace(first, std::make_pair(results.size(), std::move(lines)));
  // One thread at a time writes, in run order, and without the lock, so that the others hand
  // over their lines and play on while the file is written; the writer also writes whatever
  // becomes next while it writes.
  if (writing_) return !error_;
  writing_ = true;
  for (auto it = waiting_.begin(); !error_ && it != waiting_.end() && it->first == next_;
       it = waiting_.begin()) {
    const std::size_t runs = it->second.first;
    const std::string text = std::move(it->second.second);
    waiting_.erase(it);
    next_ += runs;
    lock.unlock();
    const std::error_code error = write_all(text);
    lock.lock();
    record(error, text.size(), runs);
  }
  writing_ = false;
  return !error_;
}

std::error_code RunsCsvFile::write_all(const std::string& text) {
  auto& fs = halvorn::platform::default_file_system();
  std::error_code error;
  for (std::size_t done = 0; !error && done < text.size();) {
    std::size_t wrote = 0;
    error = fs.write(handle_, text.data() + done, text.size() - done, wrote);
    done += wrote;
  }
  return error;
}

void RunsCsvFile::record(const std::error_code& error, std::size_t bytes, std::size_t runs) {
  if (error) {
    error_ = error;
    return;
  }
  whole_bytes_ += bytes;
  runs_written_ += runs;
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
