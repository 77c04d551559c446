// One installer run at a time per folder: install and uninstall take the folder's lock, wait a
// bounded time for it (virtual time here), and without it change nothing and say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "installer/install.h"
#include "installer/line_file.h"
#include "platform/file_system.h"
#include "tests/support/installer_files.h"

#if defined(__linux__)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using halvorn::installer::kLockWaitSeconds;
using halvorn::installer::RunOutcome;
using halvorn::platform::FileHandle;
using halvorn::platform::kNoFile;
using halvorn::testing::TempDir;

// The real file system with virtual time: sleeping only counts. For `held_for` polls another
// run seems to hold the lock; the folders locked are recorded.
class VirtualTime : public halvorn::platform::FileSystemWrapper {
 public:
  explicit VirtualTime(int held_for = 0)
      : FileSystemWrapper(halvorn::platform::default_file_system()), held_for_(held_for) {}

  void sleep(double seconds) override { slept += seconds; }
  std::error_code try_lock_folder(const fs::path& folder, FileHandle& locked) override {
    asked.push_back(folder);
    if (held_for_ < 0 || asked.size() <= static_cast<std::size_t>(held_for_)) {
      locked = kNoFile;
      return {};
    }
    return FileSystemWrapper::try_lock_folder(folder, locked);
  }

  double slept = 0;
  std::vector<fs::path> asked;

 private:
  int held_for_;  // below zero: all along
};

using Run = std::function<RunOutcome(const fs::path&, halvorn::platform::FileSystem&)>;

struct Runner {
  const char* name;
  const char* fixture;  // the files it starts from
  const char* result;   // the files it makes
  Run run;
};

const Runner kRunners[] = {
    {"install", "host", "host_installed",
     [](const fs::path& dir, halvorn::platform::FileSystem& files) {
       return halvorn::installer::install_into(dir, files);
     }},
    {"uninstall", "host_installed", "host",
     [](const fs::path& dir, halvorn::platform::FileSystem& files) {
       return halvorn::installer::uninstall_from(dir, files);
     }},
};

class InstallerLock : public testing::Test {
 protected:
  void start_from(const char* fixture) {
    for (const char* name : {"index.html", "scripts.js"}) {
      fs::remove(dir_ / name);
      fs::copy_file(fs::path(HALVORN_FIXTURES) / fixture / name, dir_ / name);
    }
  }
  bool files_are(const char* fixture) {
    for (const char* name : {"index.html", "scripts.js"}) {
      if (halvorn::installer::read_line_file(dir_ / name) !=
          halvorn::installer::read_line_file(fs::path(HALVORN_FIXTURES) / fixture / name)) {
        return false;
      }
    }
    return true;
  }
  RunOutcome run(const Runner& runner, halvorn::platform::FileSystem& files, std::string& out) {
    testing::internal::CaptureStdout();
    RunOutcome outcome = runner.run(dir_.path(), files);
    out = testing::internal::GetCapturedStdout();
    return outcome;
  }
  TempDir dir_;
};

TEST_F(InstallerLock, ARunWaitsABoundedTimeForTheLockAndWithoutItChangesNothing) {
  const int polls = static_cast<int>(kLockWaitSeconds / halvorn::installer::kLockPollSeconds + 0.5);
  struct Case {
    const char* what;
    int held_for;  // polls; below zero: all along
    bool runs;
  };
  const Case cases[] = {
      {"free", 0, true},
      {"let go after three polls", 3, true},
      {"let go at the last poll", polls, true},
      {"held all along", -1, false},
  };
  for (const Runner& runner : kRunners) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(runner.name) + ", the lock " + c.what);
      start_from(runner.fixture);
      VirtualTime files(c.held_for);
      std::string out;
      const RunOutcome outcome = run(runner, files, out);
      EXPECT_EQ(outcome.locked_out, !c.runs);
      EXPECT_EQ(outcome.all_done(), c.runs);
      EXPECT_TRUE(files_are(c.runs ? runner.result : runner.fixture));
      for (const fs::path& folder : files.asked) EXPECT_EQ(folder, dir_.path());
      const int waited = c.runs ? c.held_for : polls;
      EXPECT_NEAR(files.slept, waited * halvorn::installer::kLockPollSeconds, 1e-9);
      EXPECT_LE(files.slept, kLockWaitSeconds + 1e-9);
      if (!c.runs) {
        EXPECT_EQ(out.rfind("Another process holds the lock on '" +
                                halvorn::platform::path_to_utf8(dir_.path()) + "' (",
                            0),
                  0u)
            << out;
        EXPECT_NE(out.find("within 5 seconds. Nothing was changed"), std::string::npos) << out;
        for (const RunOutcome::File& file : outcome.files) EXPECT_FALSE(file.changed);
      }
    }
  }
}

// The lock is the system's: a handle that this process holds keeps the run out as another
// process's would, and once it is let go the run goes ahead. No file is made for it.
TEST_F(InstallerLock, AHeldFolderLockKeepsTheRunOut) {
  auto& real = halvorn::platform::default_file_system();
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(runner.name);
    start_from(runner.fixture);
    FileHandle held = kNoFile;
    ASSERT_FALSE(real.try_lock_folder(dir_.path(), held));
    ASSERT_NE(held, kNoFile);
    std::string out;
    VirtualTime waiting;
    EXPECT_TRUE(run(runner, waiting, out).locked_out) << out;
    EXPECT_TRUE(files_are(runner.fixture));
#if defined(__linux__)
    // The system names the holder: this very process.
    EXPECT_NE(out.find("(process " + std::to_string(getpid()) + ", "), std::string::npos) << out;
#endif
    real.unlock_folder(held);
    VirtualTime free;
    EXPECT_TRUE(run(runner, free, out).all_done()) << out;
    EXPECT_TRUE(files_are(runner.result));
    EXPECT_EQ(free.slept, 0);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"index.html", "scripts.js"}));
  }
}

#if defined(__linux__)
// A folder that refuses new files is locked the same way: the lock needs only read access, and
// the run then rewrites the files in place.
TEST_F(InstallerLock, AFolderThatRefusesNewFilesIsLockedTheSameWay) {
  start_from("host");
  fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto& real = halvorn::platform::default_file_system();
  FileHandle held = kNoFile;
  ASSERT_FALSE(real.try_lock_folder(dir_.path(), held));
  {
    halvorn::testing::PermissionsBite as_for_everyone;
    std::string out;
    VirtualTime waiting;
    EXPECT_TRUE(run(kRunners[0], waiting, out).locked_out) << out;
    real.unlock_folder(held);
    VirtualTime free;
    EXPECT_TRUE(run(kRunners[0], free, out).all_done()) << out;
  }
  fs::permissions(dir_.path(), fs::perms::owner_all);
  EXPECT_TRUE(files_are("host_installed"));
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"index.html", "scripts.js"}));
}

// A holder in another process is named by its process id and program, as the system tells.
TEST_F(InstallerLock, TheMessageNamesTheHolderTheSystemTells) {
  start_from("host");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileHandle held = kNoFile;
    if (halvorn::platform::default_file_system().try_lock_folder(dir_.path(), held) ||
        held == kNoFile) {
      _exit(3);
    }
    const char byte = 'x';
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::string out;
  VirtualTime waiting;
  const RunOutcome outcome = run(kRunners[0], waiting, out);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(outcome.locked_out);
  std::ifstream comm("/proc/self/comm");
  std::string program;
  std::getline(comm, program);  // the child runs this test's program
  EXPECT_NE(out.find("(process " + std::to_string(child) + ", " + program + ", user "),
            std::string::npos)
      << out;
  EXPECT_TRUE(files_are("host"));
}
#endif

// A folder that is not there, or a file in its place, has nothing to lock and nothing to edit:
// each edit says so.
TEST_F(InstallerLock, AMissingFolderIsReportedByTheEditsNotByTheLock) {
  halvorn::testing::write_bytes(dir_ / "a file", "not a folder");
  for (const char* name : {"missing", "a file"}) {
    SCOPED_TRACE(name);
    VirtualTime files;
    testing::internal::CaptureStdout();
    const RunOutcome outcome = halvorn::installer::install_into(dir_ / name, files);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(outcome.locked_out);
    EXPECT_FALSE(outcome.files[0].done || outcome.files[1].done);
    EXPECT_EQ(halvorn::installer::split_lines(out).size(), 4u) << out;
    EXPECT_EQ(out.find("lock"), std::string::npos) << out;
  }
}

}  // namespace

#if defined(__linux__)
// A host update renames the folder away and unpacks a fresh copy at its path while a run holds
// the lock; a second run then locks the fresh folder and installs it. Whatever step of the first
// run the update comes before, each folder ends installed once, or each of its files as it was.
TEST(InstallerLockedFolder, AFolderReplacedWhileARunHoldsItsLockIsInstalledOnceOrNotAtAll) {
  // The real file system; once the lock is taken, the `swap_at`-th call that looks at or changes
  // a file is preceded by the update and the second run.
  class Replacing : public halvorn::platform::FileSystemWrapper {
   public:
    Replacing(const fs::path& folder, int swap_at)
        : FileSystemWrapper(halvorn::platform::default_file_system()),
          folder_(folder),
          swap_at_(swap_at) {}
    bool swapped() const { return swapped_; }
    fs::path moved() const { return fs::path(folder_.string() + ".old"); }

    std::error_code try_lock_folder(const fs::path& folder, FileHandle& locked) override {
      const std::error_code error = FileSystemWrapper::try_lock_folder(folder, locked);
      locked_ = !error && locked != kNoFile;
      return error;
    }
    std::error_code status(const fs::path& path, halvorn::platform::FileStatus& status) override {
      step();
      return FileSystemWrapper::status(path, status);
    }
    std::error_code open_for_reading(const fs::path& path, FileHandle& file) override {
      step();
      return FileSystemWrapper::open_for_reading(path, file);
    }
    std::error_code create_new(const fs::path& path, FileHandle& file) override {
      step();
      return FileSystemWrapper::create_new(path, file);
    }
    std::error_code write(FileHandle file, const char* data, std::size_t size,
                          std::size_t& wrote) override {
      step();
      return FileSystemWrapper::write(file, data, size, wrote);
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
      if (!locked_ || swapped_ || steps_++ != swap_at_) return;
      swapped_ = true;
      fs::rename(folder_, moved());
      fs::create_directory(folder_);
      for (const char* name : {"index.html", "scripts.js"}) {
        fs::copy_file(fs::path(HALVORN_FIXTURES) / "host" / name, folder_ / name);
      }
      halvorn::installer::install_into(folder_);
    }

    fs::path folder_;
    int swap_at_;
    int steps_ = 0;
    bool locked_ = false, swapped_ = false;
  };

  auto lines_of = [](const fs::path& file) { return halvorn::installer::read_line_file(file); };
  int swaps = 0;
  for (int swap_at = 0;; ++swap_at) {
    SCOPED_TRACE("replaced before step " + std::to_string(swap_at));
    TempDir root;
    const fs::path folder = root / "host";
    fs::create_directory(folder);
    for (const char* name : {"index.html", "scripts.js"}) {
      fs::copy_file(fs::path(HALVORN_FIXTURES) / "host" / name, folder / name);
    }
    Replacing files(folder, swap_at);
    testing::internal::CaptureStdout();
    const RunOutcome outcome = halvorn::installer::install_into(folder, files);
    const std::string out = testing::internal::GetCapturedStdout();
    if (!files.swapped()) break;
    ++swaps;
    for (const char* name : {"index.html", "scripts.js"}) {
      SCOPED_TRACE(name);
      // The fresh folder: installed by the second run, once.
      EXPECT_EQ(lines_of(folder / name),
                lines_of(fs::path(HALVORN_FIXTURES) / "host_installed" / name))
          << out;
      // The folder that was locked: each file as it was, or installed once, never in between.
      const auto moved = lines_of(files.moved() / name);
      EXPECT_TRUE(moved == lines_of(fs::path(HALVORN_FIXTURES) / "host" / name) ||
                  moved == lines_of(fs::path(HALVORN_FIXTURES) / "host_installed" / name))
          << out;
    }
    // The first run says that it stopped, and claims no file it did not finish.
    if (!outcome.all_done()) {
      EXPECT_NE(out.find("no longer names the folder this run locked"), std::string::npos) << out;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(swaps, 5) << "the run took too few steps to swap the folder within";
}
#endif
