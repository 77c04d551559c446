// One installer run at a time per folder: install and uninstall take the folder's lock, wait a
// bounded time for it (virtual time here), and without it change nothing and say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "installer/install.h"
#include "installer/line_file.h"
#include "platform/file_system.h"
#include "tests/support/installer_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::installer::kLockFileName;
using halvorn::installer::kLockWaitSeconds;
using halvorn::installer::RunOutcome;
using halvorn::platform::FileHandle;
using halvorn::platform::kNoFile;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;

const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

// The real file system with virtual time: sleeping only counts. `held_for` polls, another run
// seems to hold the lock; the paths locked are recorded. With `no_new_file`, the folder refuses
// a new lock file.
class VirtualTime : public halvorn::platform::FileSystemWrapper {
 public:
  explicit VirtualTime(int held_for = 0, bool no_new_file = false)
      : FileSystemWrapper(halvorn::platform::default_file_system()),
        held_for_(held_for),
        no_new_file_(no_new_file) {}

  void sleep(double seconds) override { slept += seconds; }
  std::error_code try_lock(const fs::path& path, bool create, FileHandle& locked) override {
    asked.push_back(path.filename().string());
    if (create && no_new_file_) return std::make_error_code(std::errc::permission_denied);
    if (held_for_ < 0 || asked.size() <= static_cast<std::size_t>(held_for_)) {
      locked = kNoFile;
      return {};
    }
    return FileSystemWrapper::try_lock(path, create, locked);
  }

  double slept = 0;
  std::vector<std::string> asked;

 private:
  int held_for_;  // below zero: all along
  bool no_new_file_;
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
      for (const std::string& name : files.asked) EXPECT_EQ(name, kLockFileName);
      const int waited = c.runs ? c.held_for : polls;
      EXPECT_NEAR(files.slept, waited * halvorn::installer::kLockPollSeconds, 1e-9);
      EXPECT_LE(files.slept, kLockWaitSeconds + 1e-9);
      if (!c.runs) {
        EXPECT_EQ(out.rfind("Another installer run holds the lock '", 0), 0u) << out;
        EXPECT_NE(out.find("Nothing was changed"), std::string::npos) << out;
        for (const RunOutcome::File& file : outcome.files) EXPECT_FALSE(file.changed);
      }
    }
  }
}

// The lock is the system's: a handle that this process holds keeps the run out as another
// process's would, and once it is let go the run goes ahead.
TEST_F(InstallerLock, AHeldLockFileKeepsTheRunOut) {
  auto& real = halvorn::platform::default_file_system();
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(runner.name);
    start_from(runner.fixture);
    FileHandle held = kNoFile;
    ASSERT_FALSE(real.try_lock(dir_ / kLockFileName, true, held));
    ASSERT_NE(held, kNoFile);
    std::string out;
    VirtualTime waiting;
    EXPECT_TRUE(run(runner, waiting, out).locked_out) << out;
    EXPECT_TRUE(files_are(runner.fixture));
    real.unlock(held);
    VirtualTime free;
    EXPECT_TRUE(run(runner, free, out).all_done()) << out;
    EXPECT_TRUE(files_are(runner.result));
    EXPECT_EQ(free.slept, 0);
  }
}

// Where the folder allows no new file, the runs lock index.html itself, and scripts.js without
// it.
TEST_F(InstallerLock, WithoutANewFileTheHostFileItselfIsLocked) {
  auto& real = halvorn::platform::default_file_system();
  for (const char* locked : {"index.html", "scripts.js"}) {
    SCOPED_TRACE(locked);
    start_from("host");
    if (std::string(locked) == "scripts.js") fs::remove(dir_ / "index.html");
    FileHandle held = kNoFile;
    ASSERT_FALSE(real.try_lock(dir_ / locked, false, held));
    std::string out;
    VirtualTime waiting(0, true);
    const RunOutcome outcome = run(kRunners[0], waiting, out);
    EXPECT_TRUE(outcome.locked_out) << out;
    EXPECT_EQ(waiting.asked.back(), locked);
    real.unlock(held);
    VirtualTime free(0, true);
    EXPECT_FALSE(run(kRunners[0], free, out).locked_out) << out;
    EXPECT_EQ(read_bytes(dir_ / "scripts.js"),
              halvorn::testing::platform_text(read_bytes(kInstalled / "scripts.js")));
  }
  EXPECT_FALSE(fs::exists(dir_ / kLockFileName));
}

#if defined(__linux__)
// The same with a folder that really refuses new files.
TEST_F(InstallerLock, AFolderThatRefusesNewFilesLocksIndexHtml) {
  start_from("host");
  fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto& real = halvorn::platform::default_file_system();
  FileHandle held = kNoFile;
  ASSERT_FALSE(real.try_lock(dir_ / "index.html", false, held));
  {
    halvorn::testing::PermissionsBite as_for_everyone;
    std::string out;
    VirtualTime waiting;
    EXPECT_TRUE(run(kRunners[0], waiting, out).locked_out) << out;
    ASSERT_FALSE(waiting.asked.empty());
    EXPECT_EQ(waiting.asked.front(), kLockFileName);  // refused by the folder
    EXPECT_EQ(waiting.asked.back(), "index.html");
    real.unlock(held);
    VirtualTime free;
    EXPECT_TRUE(run(kRunners[0], free, out).all_done()) << out;
  }
  fs::permissions(dir_.path(), fs::perms::owner_all);
  EXPECT_TRUE(files_are("host_installed"));
  EXPECT_FALSE(fs::exists(dir_ / kLockFileName));
}
#endif

// A folder that is not there, or one that allows no new file and holds neither file, has
// nothing to lock and nothing to edit: each edit says so.
TEST_F(InstallerLock, AMissingFolderIsReportedByTheEditsNotByTheLock) {
  for (const bool no_new_file : {false, true}) {
    SCOPED_TRACE(no_new_file ? "an empty folder that allows no new file" : "no folder");
    VirtualTime files(0, no_new_file);
    testing::internal::CaptureStdout();
    const RunOutcome outcome =
        halvorn::installer::install_into(no_new_file ? dir_.path() : dir_ / "missing", files);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(outcome.locked_out);
    EXPECT_FALSE(outcome.files[0].done || outcome.files[1].done);
    EXPECT_EQ(halvorn::installer::split_lines(out).size(), 4u) << out;
    EXPECT_EQ(out.find("lock"), std::string::npos) << out;
  }
}

}  // namespace
