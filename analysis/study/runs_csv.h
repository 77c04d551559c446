// The runs' CSV file of a study: the header line, then one line per run in index order, written
// as the runs finish. A write that fails stops the file at its last whole line.
//
// Thread safety: `take` may be called from several threads at once; the rest from one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/study/study.h"
#include "platform/file_system.h"

namespace halvorn::study {

class RunsCsvFile {
 public:
  // Creates `file`, which must not exist yet (a link there is not followed), and writes the
  // header. Throws std::system_error naming the file when it cannot be created.
  explicit RunsCsvFile(const std::string& file);
  ~RunsCsvFile();
  RunsCsvFile(const RunsCsvFile&) = delete;
  RunsCsvFile& operator=(const RunsCsvFile&) = delete;

  // Takes the lines of runs `first` to `first + results.size() - 1`, from any thread. Lines that
  // finish ahead of an earlier run wait until that run's lines are written, so only the few runs
  // under way are ever held. The thread that finds the file free writes every line that is next
  // in order, the others return at once. Returns false once a write has failed: nothing more is
  // written.
  bool take(const StudyPlan& plan, std::size_t first, const std::vector<RunResult>& results);

  // Flushes and closes the file. After a failed write the file is first cut back to its last
  // whole line. Returns the first error, if any.
  std::error_code finish();

  // The runs whose lines stand whole in the file.
  std::size_t runs_written() const;
  const std::string& name() const { return name_; }

 private:
  // Writes all of `text` at the file's end; touches nothing but the file.
  std::error_code write_all(const std::string& text);
  // Counts a write of `bytes` holding `runs` runs' lines, or keeps its error. Under the lock.
  void record(const std::error_code& error, std::size_t bytes, std::size_t runs);

  std::string name_;
  halvorn::platform::FileHandle handle_{};
  bool open_ = false;
  mutable std::mutex mutex_;
  std::map<std::size_t, std::pair<std::size_t, std::string>> waiting_;  // first: (runs, lines)
  std::size_t next_ = 0;                                                // the next run to write
  bool writing_ = false;            // a thread is writing, the lock released
  std::size_t runs_written_ = 0;    // whole lines in the file, the header not counted
  std::uintmax_t whole_bytes_ = 0;  // the file's length up to its last whole line
  std::error_code error_;
};

}  // namespace halvorn::study
