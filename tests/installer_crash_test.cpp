// A process killed at any moment of a rewrite leaves each host file whole, old or new, and the
// next installer run removes the temporary file it may have left. Where the folder allows no new
// file and the file is overwritten in place, a kill can leave it half written; the next run
// brings it back, old or new, from its rollback journal.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "installer/install.h"
#include "installer/line_file.h"
#include "platform/file_system.h"
#include "tests/support/installer_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::platform::FileHandle;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;

// The real file system, telling a pipe one byte per step of a rewrite, so that the parent
// knows how far the child has come.
class ReportingFileSystem : public halvorn::platform::FileSystemWrapper {
 public:
  explicit ReportingFileSystem(int pipe, const fs::path& journals = {})
      : FileSystemWrapper(halvorn::platform::default_file_system()),
        pipe_(pipe),
        journals_(journals) {}

  // With a folder for the journals of its own, writes go in pieces of at most 64 bytes, so
  // that a kill lands inside a file's content as often as between its steps.
  std::error_code journal_folder(fs::path& folder) override {
    if (journals_.empty()) return FileSystemWrapper::journal_folder(folder);
    folder = journals_;
    return {};
  }
  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    step();
    return FileSystemWrapper::open_for_rewriting(path, file);
  }
  std::error_code remove(const fs::path& path) override {
    step();
    return FileSystemWrapper::remove(path);
  }

  std::error_code check_writable(const fs::path& path) override {
    step();
    return FileSystemWrapper::check_writable(path);
  }
  std::error_code create_new(const fs::path& path, FileHandle& file) override {
    step();
    return FileSystemWrapper::create_new(path, file);
  }
  std::error_code take_over_permissions(FileHandle file, const fs::path& like) override {
    step();
    return FileSystemWrapper::take_over_permissions(file, like);
  }
  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    step();
    if (!journals_.empty()) size = std::min<std::size_t>(size, 64);
    return FileSystemWrapper::write(file, data, size, wrote);
  }
  std::error_code sync(FileHandle file) override {
    step();
    return FileSystemWrapper::sync(file);
  }
  std::error_code close(FileHandle file) override {
    step();
    return FileSystemWrapper::close(file);
  }
  std::error_code replace(const fs::path& from, const fs::path& to) override {
    step();
    return FileSystemWrapper::replace(from, to);
  }
  std::error_code sync_folder(const fs::path& folder) override {
    step();
    return FileSystemWrapper::sync_folder(folder);
  }

 private:
  void step() {
    const char byte = 's';
    if (::write(pipe_, &byte, 1) != 1) _exit(4);
  }
  int pipe_;
  fs::path journals_;
};

// The child: rewrites each file with its other content, over and over, until it is killed.
[[noreturn]] void rewrite_forever(const std::vector<fs::path>& files,
                                  const std::vector<std::vector<std::string>>& contents, int pipe,
                                  const fs::path& journals = {}) {
  ReportingFileSystem reporting(pipe, journals);
  try {
    for (std::size_t round = 0;; ++round) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        halvorn::installer::write_line_file(reporting, files[i], contents[2 * i + round % 2]);
      }
    }
  } catch (...) {
  }
  _exit(3);  // a rewrite failed; the parent sees an exit in place of the kill
}

// Starts `child` in a process of its own with the write end of a pipe, waits until it has
// reported `steps` steps through it, then kills it wherever it is by then.
void kill_after(int steps, const std::function<void(int pipe)>& child) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_ends[0]);
    child(pipe_ends[1]);
    _exit(6);
  }
  ::close(pipe_ends[1]);
  while (steps > 0) {
    char buffer[64];
    const ssize_t got = ::read(pipe_ends[0], buffer, std::min<std::size_t>(sizeof buffer, steps));
    if (got <= 0) break;
    steps -= static_cast<int>(got);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(pipe_ends[0]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child ended by itself with status " << status;
}

// The old and the new content of index.html and scripts.js (old, new, old, new), as lines and
// as the bytes the rewrite writes; the old files are copied into `dir`.
struct HostContents {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> bytes;
};
HostContents host_files_in(const fs::path& dir) {
  HostContents c;
  for (const char* name : {"index.html", "scripts.js"}) {
    for (const char* fixture : {"host", "host_installed"}) {
      const std::string text = read_bytes(fs::path(HALVORN_FIXTURES) / fixture / name);
      c.lines.push_back(halvorn::installer::split_lines(text));
      c.bytes.push_back(halvorn::testing::platform_text(text));
    }
    fs::copy_file(fs::path(HALVORN_FIXTURES) / "host" / name, dir / name);
  }
  return c;
}

TEST(Crash, KilledRewritesLeaveOldOrNewFilesAndTheNextRunCleansUp) {
  TempDir dir;
  const std::vector<fs::path> files = {dir / "index.html", dir / "scripts.js"};
  const HostContents host = host_files_in(dir.path());
  const auto& contents = host.lines;
  const auto& bytes = host.bytes;

  std::mt19937 random(20261223);
  // A cycle of the child rewrites both files twice, some ten steps each; a kill after up to
  // three cycles' steps lands anywhere in them.
  std::uniform_int_distribution<int> steps_before_kill(0, 120);
  constexpr int kKills = 200;
  int temporaries_left = 0;
  int kills_survived = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    kill_after(steps_before_kill(random),
               [&](int pipe) { rewrite_forever(files, contents, pipe); });
    if (HasFatalFailure()) break;

    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string now = read_bytes(files[i]);
      EXPECT_TRUE(now == bytes[2 * i] || now == bytes[2 * i + 1])
          << files[i].filename() << " is neither old nor new, " << now.size() << " bytes";
    }
    // Beyond the two files, only a temporary file of the killed rewrite may stand.
    const std::vector<std::string> names = dir.names();
    if (std::count_if(names.begin(), names.end(), [](const std::string& name) {
          return name != "index.html" && name != "scripts.js";
        }) > 0) {
      ++temporaries_left;
    }

    testing::internal::CaptureStdout();
    halvorn::installer::install_into(dir.path());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"index.html", "scripts.js"}));
    if (HasFailure()) break;  // one broken file says it; two hundred copies say nothing more
    ++kills_survived;
  }
  std::cout << "kills survived: " << kills_survived << " of " << kKills
            << ", temporary files left by a kill and removed: " << temporaries_left << std::endl;
  RecordProperty("kills_survived", kills_survived);
  RecordProperty("temporaries_left", temporaries_left);
  // Kills that never met a rewrite midway would show nothing.
  EXPECT_GT(temporaries_left, 0);
}

// The user that the killed installer runs as, where the test runs as root: the folder is then
// not writable by it, as a host's folder of a shared installation is not.
constexpr uid_t kInstallerUser = 65534;  // nobody

// A process with the installer's user, rewriting both files in place over and over, is killed
// at random moments: 200 times. After the next run every file is exactly old or new.
TEST(Crash, KilledInPlaceRewritesAreMendedByTheNextRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the rewrites as another user";
  TempDir dir, journals;
  const std::vector<fs::path> files = {dir / "index.html", dir / "scripts.js"};
  const HostContents host = host_files_in(dir.path());
  const auto& contents = host.lines;
  const auto& bytes = host.bytes;
  // The files and the journals' folder belong to the installer's user; the host's folder does
  // not, and no one but root may write it.
  for (const fs::path& path : {files[0], files[1], journals.path()}) {
    ASSERT_EQ(::chown(path.c_str(), kInstallerUser, kInstallerUser), 0);
  }
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  class NextRun : public halvorn::platform::FileSystemWrapper {
   public:
    explicit NextRun(const fs::path& folder)
        : FileSystemWrapper(halvorn::platform::default_file_system()), folder_(folder) {}
    std::error_code journal_folder(fs::path& folder) override {
      folder = folder_;
      return {};
    }
    std::error_code journal_folders(std::vector<fs::path>& folders) override {
      folders = {folder_};
      return {};
    }
    // Root ignores the folder's permissions: the folder still allows it no new file, so the
    // next run rewrites in place as the killed one did.
    std::error_code create_new(const fs::path& path, FileHandle& file) override {
      if (path.parent_path() != folder_) return std::make_error_code(std::errc::permission_denied);
      return FileSystemWrapper::create_new(path, file);
    }
    // The journals belong to the installer's user; root's run trusts them as that user's would.
    std::error_code status(const fs::path& path, halvorn::platform::FileStatus& status) override {
      const std::error_code error = FileSystemWrapper::status(path, status);
      if (path.parent_path() == folder_) status.owned_by_caller = true;
      return error;
    }

   private:
    fs::path folder_;
  } mending(journals.path());

  std::mt19937 random(20261224);
  // A cycle rewrites both files twice; with writes of 64 bytes each rewrite takes some 60 to
  // 120 steps, the journal's among them.
  std::uniform_int_distribution<int> steps_before_kill(0, 600);
  constexpr int kKills = 200;
  int half_written = 0, restored = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    kill_after(steps_before_kill(random), [&](int pipe) {
      const gid_t group = kInstallerUser;
      if (::setgroups(1, &group) != 0 || ::setgid(kInstallerUser) != 0 ||
          ::setuid(kInstallerUser) != 0) {
        _exit(5);
      }
      rewrite_forever(files, contents, pipe, journals.path());
    });
    if (HasFatalFailure()) break;

    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string now = read_bytes(files[i]);
      if (now != bytes[2 * i] && now != bytes[2 * i + 1]) ++half_written;
    }
    testing::internal::CaptureStdout();
    halvorn::installer::install_into(dir.path(), mending);
    const std::string printed = testing::internal::GetCapturedStdout();
    for (const std::string& line : halvorn::installer::split_lines(printed)) {
      if (line.starts_with("Restored '")) ++restored;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string now = read_bytes(files[i]);
      EXPECT_TRUE(now == bytes[2 * i] || now == bytes[2 * i + 1])
          << files[i].filename() << " is neither old nor new after the next run, " << now.size()
          << " bytes\n"
          << printed;
    }
    EXPECT_EQ(journals.names(), std::vector<std::string>{}) << "a journal stayed";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"index.html", "scripts.js"}));
    if (HasFailure()) break;
  }
  std::cout << "kills: " << kKills << ", files left half written by a kill: " << half_written
            << ", restored by the next run: " << restored << std::endl;
  RecordProperty("half_written", half_written);
  RecordProperty("restored", restored);
  // Kills that never met a file half written would show nothing.
  EXPECT_GT(half_written, 0);
  EXPECT_EQ(restored, half_written);
}

}  // namespace
#endif
