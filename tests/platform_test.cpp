// The real platform of the system the tests run on: clock epoch, calendar, environment text,
// process exit. The error box is not shown here; live-run tests record it through a fake.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using halvorn::platform::default_platform;

// Sets the environment variable `name` as the system holds it: wide text on Windows.
void set_env(const char* name, const std::string& utf8) {
#ifdef _WIN32
  SetEnvironmentVariableW(halvorn::platform::path_from_utf8(name).c_str(),
                          halvorn::platform::path_from_utf8(utf8).c_str());
#else
  setenv(name, utf8.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  SetEnvironmentVariableW(halvorn::platform::path_from_utf8(name).c_str(), nullptr);
#else
  unsetenv(name);
#endif
}

TEST(Platform, EnvironmentIsReadAsUtf8) {
  const std::string folder = reinterpret_cast<const char*>(u8"C:\\Users\\Zoë\\Данные\\Roaming");
  const std::string long_value(300, 'x');  // longer than a first guess at the size
  for (const std::string& value : {folder, long_value, std::string()}) {
    set_env("HALVORN_TEST_VALUE", value);
    EXPECT_EQ(default_platform().env("HALVORN_TEST_VALUE"), value);
  }
  unset_env("HALVORN_TEST_VALUE");
  EXPECT_EQ(default_platform().env("HALVORN_TEST_VALUE"), std::nullopt);
}

TEST(Platform, PathsAreBuiltFromUtf8) {
  const std::string text = reinterpret_cast<const char*>(u8"Zoë/Данные/form_data.txt");
  const std::filesystem::path path = halvorn::platform::path_from_utf8(text);
  using halvorn::platform::path_to_utf8;
  EXPECT_EQ(path_to_utf8(path.filename()), "form_data.txt");
  EXPECT_EQ(path_to_utf8(path.parent_path().filename()), reinterpret_cast<const char*>(u8"Данные"));
  EXPECT_EQ(path_to_utf8(path), text);
#ifdef _WIN32
  EXPECT_EQ(path.wstring(), L"Zo\u00EB/\u0414\u0430\u043D\u043D\u044B\u0435/form_data.txt");
#endif
}

TEST(Platform, ClockCountsFromTheUnixEpoch) {
  const double expected =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(default_platform().now(), expected, 5.0);
}

TEST(Platform, LocalDateIsTodaysDate) {
  const auto today = [] {
    const std::time_t t = std::time(nullptr);
    const std::tm* tm = std::localtime(&t);
    return halvorn::platform::Date{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday};
  };
  const auto before = today();
  const auto date = default_platform().local_date();
  const auto after = today();
  const auto same = [](const halvorn::platform::Date& a, const halvorn::platform::Date& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  EXPECT_TRUE(same(date, before) || same(date, after))
      << date.year << "-" << date.month << "-" << date.day;
}

// An exit handler that, if run, changes the exit status: the platform's exit must skip it.
void exit_with_three() { std::_Exit(3); }

TEST(PlatformDeathTest, ExitEndsTheProcessAtOnceWithTheStatus) {
  for (int status : {0, 7}) {
    EXPECT_EXIT(
        {
          std::atexit(exit_with_three);
          default_platform().exit_process(status);
        },
        testing::ExitedWithCode(status), "");
  }
}

#if !defined(_WIN32)
// A long computation stops on the first interrupt and reports; the second ends the program.
TEST(PlatformDeathTest, AnInterruptSetsTheFlagAndASecondEndsTheProcess) {
  EXPECT_EXIT(
      {
        const std::atomic<bool>& flag = halvorn::platform::interrupt_flag();
        if (flag || &flag != &halvorn::platform::interrupt_flag()) std::_Exit(5);
        std::raise(SIGINT);
        if (!flag) std::_Exit(6);
        std::fprintf(stderr, "interrupted once\n");
        std::raise(SIGINT);
        std::_Exit(7);
      },
      testing::KilledBySignal(SIGINT), "interrupted once");
}
#endif

// The installer removes a temporary file only once its process has ended, so a running one
// must never look ended, and an ended one must.
TEST(FileSystem, ProcessRunsUntilItHasEnded) {
  auto& files = halvorn::platform::default_file_system();
  EXPECT_TRUE(files.process_running(files.current_process_id()));
  EXPECT_FALSE(files.process_running(0));
#if !defined(_WIN32)
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(files.process_running(static_cast<std::uint64_t>(child)));
  EXPECT_TRUE(files.process_running(1));  // init: runs, though this process may not signal it
#endif
}

// Whether a rollback journal is trusted rests on what the system tells of its owner: a file this
// process wrote is the caller's on both systems, and a missing one tells nothing.
TEST(FileSystem, AFileThisProcessWroteIsTheCallers) {
  halvorn::testing::TempDir dir;
  const std::filesystem::path file = dir / "mine.txt";
  ASSERT_TRUE(std::ofstream(file, std::ios::binary) << "x");
  auto& files = halvorn::platform::default_file_system();
  halvorn::platform::FileStatus status;
  ASSERT_FALSE(files.status(file, status));
  EXPECT_EQ(status.type, halvorn::platform::FileStatus::Type::kRegular);
  EXPECT_TRUE(status.owned_by_caller);
  ASSERT_FALSE(files.status(dir / "missing.txt", status));
  EXPECT_EQ(status.type, halvorn::platform::FileStatus::Type::kMissing);
}

// The user's private folder for the rollback journals: absolute, a folder and not a link, open
// to its user alone, and among those a later run looks in.
TEST(FileSystem, PrivateFolderIsTheUsersAlone) {
  auto& files = halvorn::platform::default_file_system();
  std::filesystem::path folder;
  ASSERT_FALSE(files.temporary_folder(folder));
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder))) << folder;
  std::filesystem::path again;
  ASSERT_FALSE(files.temporary_folder(again));
  EXPECT_EQ(again, folder) << "a second run chose another folder";
  std::vector<std::filesystem::path> found;
  ASSERT_FALSE(files.private_folders(found));
  EXPECT_NE(std::find(found.begin(), found.end(), folder), found.end()) << folder;
#if !defined(_WIN32)
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  halvorn::platform::FileStatus status;
  ASSERT_FALSE(files.status(folder, status));
  EXPECT_TRUE(status.owned_by_caller);
  EXPECT_EQ(folder.filename().string(), "halvorn-" + std::to_string(geteuid()));
#endif
}

// The lock of a folder: one holder at a time, whichever handle or process asks, taken with
// read access alone; it makes no file, stays while the folder's files are replaced, and goes
// with its holder, also a killed one.
TEST(FileSystem, OneHolderOfAFolderLockAtATime) {
  using halvorn::platform::FileHandle;
  using halvorn::platform::kNoFile;
  auto& files = halvorn::platform::default_file_system();
  halvorn::testing::TempDir dir;
  halvorn::testing::write_bytes(dir / "index.html", "old");

  FileHandle first = kNoFile, second = kNoFile;
  ASSERT_FALSE(files.try_lock_folder(dir.path(), first));
  ASSERT_NE(first, kNoFile);
  EXPECT_FALSE(files.try_lock_folder(dir.path(), second));
  EXPECT_EQ(second, kNoFile) << "a second handle took a held lock";
  // Replacing a file of the folder changes nothing of its lock.
  halvorn::testing::write_bytes(dir / "new", "new");
  std::filesystem::rename(dir / "new", dir / "index.html");
  EXPECT_FALSE(files.try_lock_folder(dir.path(), second));
  EXPECT_EQ(second, kNoFile);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"index.html"});
  EXPECT_FALSE(files.unlock_folder(first));
  ASSERT_FALSE(files.try_lock_folder(dir.path(), second));
  EXPECT_NE(second, kNoFile) << "the released lock could not be taken";
  EXPECT_FALSE(files.unlock_folder(second));

  FileHandle missing = kNoFile;
  EXPECT_EQ(files.try_lock_folder(dir / "missing", missing), std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing, kNoFile);
  EXPECT_EQ(files.try_lock_folder(dir / "index.html", missing), std::errc::not_a_directory);
  EXPECT_EQ(missing, kNoFile);
  EXPECT_FALSE(files.folder_lock_holder(dir.path())) << "a holder named for a free lock";

#if !defined(_WIN32)
  // Held by another process until that process is killed; the system names it (Linux).
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileHandle held = kNoFile;
    if (files.try_lock_folder(dir.path(), held) || held == kNoFile) _exit(3);
    const char byte = 'x';
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  FileHandle parent = kNoFile;
  EXPECT_FALSE(files.try_lock_folder(dir.path(), parent));
  EXPECT_EQ(parent, kNoFile) << "the lock of another process was taken";
#if defined(__linux__)
  const auto holder = files.folder_lock_holder(dir.path());
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->process_id, static_cast<std::uint64_t>(child));
  EXPECT_FALSE(holder->program.empty());
  ASSERT_TRUE(holder->user);
  EXPECT_EQ(*holder->user, geteuid());
#endif
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(files.try_lock_folder(dir.path(), parent));
  EXPECT_NE(parent, kNoFile) << "a killed process kept its lock";
  if (parent != kNoFile) files.unlock_folder(parent);
  close(ready[0]);
  close(ready[1]);
#endif
}

}  // namespace
