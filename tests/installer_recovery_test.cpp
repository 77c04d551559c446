// Recovery that survives anything: an installer run rewriting the page in place is stopped at
// every step, then so is the recovery of the next run, and the recovery of the run after that;
// with and without a power loss that drops, or zeroes, what was not flushed. One more run then
// always ends with the installed page. Also the states that a power loss is documented to
// leave, and what a cut-off restore leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "installer/install.h"
#include "installer/line_file.h"
#include "installer/rollback_journal.h"
#include "platform/file_system.h"
#include "tests/support/installer_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::installer::Recovery;
using halvorn::platform::FileHandle;
using halvorn::testing::platform_text;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;
using halvorn::testing::write_bytes;

const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

// What a power loss does to what was written but not flushed: nothing (a kill alone), it is
// dropped (the file as it was last flushed), or its blocks read as zeros (the file's length
// reached the disk, its data did not).
enum class Loss { kNone, kDropped, kZeroed };

const char* name(Loss loss) {
  switch (loss) {
    case Loss::kNone: return "a kill";
    case Loss::kDropped: return "a kill and a power loss that drops unflushed writes";
    case Loss::kZeroed: return "a kill and a power loss that zeroes unflushed writes";
  }
  return "";
}

// The real file system for a host folder that allows no new file, so that every rewrite goes in
// place and journals to a folder of the test's own. Writes go in pieces of at most 512 bytes.
// From its `stop_at`-th step on (each creation, opening for writing, write, cut, flush, removal
// and rename is a step), every such call fails and changes nothing, so that the disk holds what
// a process killed there leaves. It follows what reached the disk: a file's content when it was
// last flushed, and the names made or removed since their folder was last flushed, so that
// `lose_power` can then take away what a power loss takes.
class Stopped : public halvorn::testing::JournalsIn {
 public:
  Stopped(const fs::path& journals, int stop_at) : JournalsIn(journals), stop_at_(stop_at) {}

  int steps() const { return steps_; }
  bool stopped() const { return steps_ > stop_at_; }
  // The step at which the run began a rewrite of a host file (its first attempt at a new file
  // there), or -1.
  int first_rewrite() const { return first_rewrite_; }

  std::error_code private_folders(std::vector<fs::path>& folders) override {
    folders.clear();
    return {};
  }

  std::error_code create_new(const fs::path& path, FileHandle& file) override {
    if (path.parent_path() != journals()) {
      if (first_rewrite_ < 0) first_rewrite_ = steps_;
      return std::make_error_code(std::errc::permission_denied);
    }
    if (!step()) return dead();
    const fs::path key = canonical(path);
    const std::error_code error = FileSystemWrapper::create_new(path, file);
    if (!error) {
      made_.insert(key);
      opened(file, key, "");
    }
    return error;
  }
  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    if (!step()) return dead();
    const fs::path key = canonical(path);
    remember(key);
    const std::error_code error = FileSystemWrapper::open_for_rewriting(path, file);
    if (!error) opened(file, key, "");
    return error;
  }
  std::error_code open_for_overwriting(const fs::path& path, FileHandle& file) override {
    if (!step()) return dead();
    const fs::path key = canonical(path);
    remember(key);
    const std::string before = read_bytes(path);
    const std::error_code error = FileSystemWrapper::open_for_overwriting(path, file);
    if (!error) opened(file, key, before);
    return error;
  }
  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    if (!step()) return dead();
    const std::error_code error =
        FileSystemWrapper::write(file, data, std::min<std::size_t>(size, 512), wrote);
    if (!error && handles_.contains(file)) {
      Open& open = handles_[file];
      if (open.content.size() < open.at + wrote) open.content.resize(open.at + wrote);
      open.content.replace(open.at, wrote, data, wrote);
      open.at += wrote;
    }
    return error;
  }
  std::error_code truncate(FileHandle file, std::uint64_t size) override {
    if (!step()) return dead();
    const std::error_code error = FileSystemWrapper::truncate(file, size);
    if (!error && handles_.contains(file)) handles_[file].content.resize(size);
    return error;
  }
  std::error_code sync(FileHandle file) override {
    if (!step()) return dead();
    const std::error_code error = FileSystemWrapper::sync(file);
    if (!error && handles_.contains(file)) flushed_[handles_[file].path] = handles_[file].content;
    return error;
  }
  std::error_code close(FileHandle file) override {
    handles_.erase(file);
    return FileSystemWrapper::close(file);
  }
  std::error_code remove(const fs::path& path) override {
    if (!step()) return dead();
    const fs::path key = canonical(path);
    remember(key);
    const std::error_code error = FileSystemWrapper::remove(path);
    if (!error && !made_.erase(key)) unmade_.insert(key);
    return error;
  }
  std::error_code replace(const fs::path& from, const fs::path& to) override {
    if (!step()) return dead();
    return FileSystemWrapper::replace(from, to);
  }
  std::error_code sync_folder(const fs::path& folder) override {
    if (!step()) return dead();
    const std::error_code error = FileSystemWrapper::sync_folder(folder);
    if (!error) {
      const fs::path key = canonical(folder);
      std::erase_if(made_, [&](const fs::path& p) { return p.parent_path() == key; });
      std::erase_if(unmade_, [&](const fs::path& p) { return p.parent_path() == key; });
    }
    return error;
  }

  // What a power loss now leaves on the disk.
  void lose_power(Loss loss) {
    if (loss == Loss::kNone) return;
    for (const auto& [path, flushed] : flushed_) {
      const bool listed = !made_.contains(path) && (fs::exists(path) || unmade_.contains(path));
      if (!listed) {
        fs::remove(path);
        continue;
      }
      if (!flushed) {  // a name that reached the disk without its content
        write_bytes(path, "");
        continue;
      }
      std::string now = read_bytes(path);
      if (loss == Loss::kDropped || unmade_.contains(path)) {
        now = *flushed;
      } else {
        for (std::size_t i = 0; i < now.size(); ++i) {
          if (i >= flushed->size() || now[i] != (*flushed)[i]) now[i] = '\0';
        }
      }
      write_bytes(path, now);
    }
  }

 private:
  // One name for each file, whichever way the run reached it (on Linux through the locked
  // folder's descriptor).
  static fs::path canonical(const fs::path& path) {
#if defined(_WIN32)
    return fs::absolute(path).lexically_normal();
#else
    return fs::weakly_canonical(path);
#endif
  }

  bool step() { return steps_++ < stop_at_; }
  static std::error_code dead() { return std::make_error_code(std::errc::io_error); }

  // The content of `path` on the disk before this run first changed it.
  void remember(const fs::path& path) {
    if (flushed_.contains(path)) return;
    if (fs::exists(path)) {
      flushed_[path] = read_bytes(path);
    } else {
      flushed_[path] = std::nullopt;
    }
  }
  // What is written through `file` is followed beside it, since a file open for writing may not
  // be read meanwhile (Windows shares no journal being written).
  void opened(FileHandle file, const fs::path& path, const std::string& content) {
    remember(path);
    handles_[file] = {path, content};
  }

  int stop_at_;
  int steps_ = 0;
  int first_rewrite_ = -1;
  std::map<fs::path, std::optional<std::string>> flushed_;
  struct Open {
    fs::path path;
    std::string content;  // as written through the handle
    std::size_t at = 0;   // where the next write goes
  };
  std::map<FileHandle, Open> handles_;
  std::set<fs::path> made_, unmade_;
};

// The files of the host folder and of the journals' folder, to go back to.
struct Snapshot {
  std::map<std::string, std::string> host, journals;
};

std::map<std::string, std::string> files_in(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.names()) files[name] = read_bytes(dir / name);
  return files;
}

// Writes the files back where they stand, so that each keeps its identity (a file made anew
// could take the identity another file's journal names).
void put_back(const TempDir& dir, const std::map<std::string, std::string>& files) {
  for (const std::string& name : dir.names()) {
    if (!files.contains(name)) fs::remove(dir / name);
  }
  for (const auto& [name, bytes] : files) write_bytes(dir / name, bytes);
}

class InstallerRecovery : public testing::Test {
 protected:
  Snapshot snapshot() const { return {files_in(host_), files_in(journals_)}; }
  void restore(const Snapshot& s) const {
    put_back(host_, s.host);
    put_back(journals_, s.journals);
  }

  // One installer run, stopped at its `stop_at`-th step, then the power loss.
  Stopped run(int stop_at, Loss loss) const {
    Stopped files(journals_.path(), stop_at);
    testing::internal::CaptureStdout();
    halvorn::installer::install_into(host_.path(), files);
    testing::internal::GetCapturedStdout();
    files.lose_power(loss);
    return files;
  }

  TempDir host_, journals_;
  const std::string page_ = read_bytes(kHost / "index.html");
  const std::string installed_ = platform_text(read_bytes(kInstalled / "index.html"));
  const std::string script_ = platform_text(read_bytes(kInstalled / "scripts.js"));
};

// The run is stopped at every step of its rewrite of the page; the next run's recovery at every
// step of it, and the recovery of the run after that at every step of it. One more run ends
// with the installed page, and no journal left, in every case.
TEST_F(InstallerRecovery, EveryStopOfARunAndOfTwoRecoveriesAfterItIsMended) {
  for (const Loss loss : {Loss::kNone, Loss::kDropped, Loss::kZeroed}) {
    SCOPED_TRACE(name(loss));
    int cases = 0, cut_pages = 0;
    // The script is installed already, so the page is the one file each run rewrites.
    const Snapshot start{{{"index.html", page_}, {"scripts.js", script_}}, {}};
    for (int first = 0;; ++first) {
      restore(start);
      if (!run(first, loss).stopped()) break;
      const Snapshot after_first = snapshot();
      const std::string left = after_first.host.at("index.html");
      if (left != page_ && left != installed_) ++cut_pages;
      // Each recovery is stopped at each of its steps, and once more at the start of the
      // rewrite that follows it (which leaves what the recovery made).
      for (int second = 0;; ++second) {
        restore(after_first);
        const Stopped next = run(second, loss);
        const Snapshot after_second = snapshot();
        for (int third = 0;; ++third) {
          restore(after_second);
          const Stopped last = run(third, loss);
          SCOPED_TRACE("stopped at steps " + std::to_string(first) + ", " + std::to_string(second) +
                       ", " + std::to_string(third));
          Stopped plain(journals_.path(), 1 << 30);
          testing::internal::CaptureStdout();
          const auto outcome = halvorn::installer::install_into(host_.path(), plain);
          const std::string out = testing::internal::GetCapturedStdout();
          ++cases;
          EXPECT_TRUE(outcome.all_done()) << out;
          EXPECT_EQ(read_bytes(host_ / "index.html"), installed_) << out;
          EXPECT_EQ(read_bytes(host_ / "scripts.js"), script_) << out;
          EXPECT_EQ(journals_.names(), std::vector<std::string>{}) << out;
          if (HasFailure()) return;
          if (!last.stopped() || (last.first_rewrite() >= 0 && last.first_rewrite() <= third)) {
            break;
          }
        }
        if (!next.stopped() || (next.first_rewrite() >= 0 && next.first_rewrite() <= second)) {
          break;
        }
      }
    }
    std::cout << name(loss) << ": " << cases << " cases, " << cut_pages
              << " first stops that left the page neither old nor new" << std::endl;
    // A walk that never met a cut page would show nothing; a power loss that drops what was not
    // flushed leaves each file as it was last flushed, old or new.
    if (loss != Loss::kDropped) {
      EXPECT_GT(cut_pages, 0);
    }
  }
}

// What a cut-off rewrite, a cut-off restore or a power loss leaves is mended; what was written
// since is not. The states are made by hand from the page (old) and the installed page (new).
TEST_F(InstallerRecovery, WhatACutOrAPowerLossLeavesIsMendedAndNothingElse) {
  const std::string& old_bytes = page_;
  const std::string& new_bytes = installed_;
  const std::size_t differ = static_cast<std::size_t>(
      std::mismatch(old_bytes.begin(), old_bytes.end(), new_bytes.begin()).first -
      old_bytes.begin());
  ASSERT_LT(differ + 600, old_bytes.size());
  auto zeroed = [](std::string bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = '\0';
    return bytes;
  };
  struct Case {
    const char* what;
    std::string file;
    bool mended;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"a beginning of the new content", new_bytes.substr(0, 512), true},
      {"a beginning of the old content", old_bytes.substr(0, 1024), true},
      {"the old content written back over a longer beginning of the new, not yet cut",
       old_bytes + new_bytes.substr(old_bytes.size(), 600), true},
      {"a restore cut off: old from the start, then the new content",
       old_bytes.substr(0, differ + 300) + new_bytes.substr(differ + 300, 900), true},
      {"512 bytes of the new content and 1536 zero bytes after them",
       new_bytes.substr(0, 512) + std::string(1536, '\0'), true},
      {"512 bytes of the new content with the first 512 zeroed",
       zeroed(new_bytes.substr(0, 512), 0, 512), true},
      {"the new content with a block zeroed inside", zeroed(new_bytes, 1024, 1536), true},
      {"zeros beyond both contents' lengths", new_bytes + std::string(4096, '\0'), true},
      {"a NUL byte in text no content holds", std::string("edited\0by hand\n", 15), true},
      {"edited by hand", "edited by hand\n", false},
      {"the new content and a line more", new_bytes + "<!-- next -->\n", false},
      {"the old content with a line changed",
       old_bytes.substr(0, differ + 100) + "changed" + old_bytes.substr(differ + 107), false},
      {"new from the start, then old (no run writes so)",
       new_bytes.substr(0, differ + 300) + old_bytes.substr(differ + 300), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(halvorn::installer::left_by_cut_off_rewrite(c.file, old_bytes, new_bytes), c.mended);
  }
}

// The power-loss states the installer is to meet, through a real journal: the next run restores
// the page from it.
TEST_F(InstallerRecovery, PowerLossStatesAreRestoredFromTheJournal) {
  struct Case {
    const char* what;
    std::string page;
  };
  const Case cases[] = {
      {"zero tail", installed_.substr(0, 512) + std::string(1536, '\0')},
      {"zeroed first block", std::string(512, '\0')},
      {"zeroed block inside",
       installed_.substr(0, 1024) + std::string(512, '\0') + installed_.substr(1536, 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A run stopped once it emptied the page leaves its journal and an empty page.
    int stop = 0;
    for (;; ++stop) {
      restore({{{"index.html", page_}, {"scripts.js", script_}}, {}});
      run(stop, Loss::kNone);
      if (read_bytes(host_ / "index.html").empty()) break;
      ASSERT_LT(stop, 1000);
    }
    ASSERT_EQ(journals_.names().size(), 1u);
    write_bytes(host_ / "index.html", c.page);
    Stopped files(journals_.path(), 1 << 30);
    fs::path journal;
    EXPECT_EQ(
        halvorn::installer::recover_interrupted_rewrite(files, host_ / "index.html", &journal),
        Recovery::kRestored);
    EXPECT_EQ(read_bytes(host_ / "index.html"), page_);
    EXPECT_EQ(journals_.names(), std::vector<std::string>{});
  }
}

}  // namespace
