// A process killed at any moment of a rewrite leaves each host file whole, old or new, and the
// next installer run removes the temporary file it may have left.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
  explicit ReportingFileSystem(int pipe)
      : FileSystemWrapper(halvorn::platform::default_file_system()), pipe_(pipe) {}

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
};

// The child: rewrites each file with its other content, over and over, until it is killed.
[[noreturn]] void rewrite_forever(const std::vector<fs::path>& files,
                                  const std::vector<std::vector<std::string>>& contents, int pipe) {
  ReportingFileSystem reporting(pipe);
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

TEST(Crash, KilledRewritesLeaveOldOrNewFilesAndTheNextRunCleansUp) {
  TempDir dir;
  const std::vector<fs::path> files = {dir / "index.html", dir / "scripts.js"};
  // Old and new content of each file, as lines and as the bytes the rewrite writes.
  std::vector<std::vector<std::string>> contents;
  std::vector<std::string> bytes;
  for (const char* name : {"index.html", "scripts.js"}) {
    for (const char* fixture : {"host", "host_installed"}) {
      const std::string text = read_bytes(fs::path(HALVORN_FIXTURES) / fixture / name);
      contents.push_back(halvorn::installer::split_lines(text));
      bytes.push_back(halvorn::testing::platform_text(text));
    }
    fs::copy_file(fs::path(HALVORN_FIXTURES) / "host" / name, dir / name);
  }

  std::mt19937 random(20261223);
  // A cycle of the child rewrites both files twice, some ten steps each; a kill after up to
  // three cycles' steps lands anywhere in them.
  std::uniform_int_distribution<int> steps_before_kill(0, 120);
  constexpr int kKills = 200;
  int temporaries_left = 0;
  int kills_survived = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      rewrite_forever(files, contents, pipe_ends[1]);
    }
    ::close(pipe_ends[1]);
    // Wait until the child has come that far, then kill it wherever it is by then.
    for (int steps = steps_before_kill(random); steps > 0;) {
      char buffer[64];
      const ssize_t got = ::read(pipe_ends[0], buffer, std::min<std::size_t>(sizeof buffer, steps));
      if (got <= 0) break;
      steps -= static_cast<int>(got);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipe_ends[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself with status " << status;

    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string now = read_bytes(files[i]);
      EXPECT_TRUE(now == bytes[2 * i] || now == bytes[2 * i + 1])
          << files[i].filename() << " is neither old nor new, " << now.size() << " bytes";
    }
    if (dir.names().size() > files.size()) ++temporaries_left;

    testing::internal::CaptureStdout();
    halvorn::installer::install_into(dir.path());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".halvorn.lock", "index.html", "scripts.js"}));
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

}  // namespace
#endif
