// Installer runs started at the same moment on one folder, as real processes of the stand-in
// host: every end state is one that the same runs give one after another, and every run reports
// only what it did itself.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/installer_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;

const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

struct Finished {
  std::string command;
  int status = -1;
  std::string out;
};

// Starts every command on `dir` before waiting for any, each with its output in a file of
// `logs`, and collects them. With `staggered`, the first command's output goes through a pipe,
// and the others start once it has printed its first line (for uninstall: once its module is
// loaded, right before it asks for the lock), so that it gets ahead without any sleep.
std::vector<Finished> run_together(const std::vector<std::string>& commands, const fs::path& dir,
                                   const fs::path& logs, bool staggered = false) {
  std::vector<pid_t> children;
  int pipe_ends[2] = {-1, -1};
  std::string piped;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const fs::path log = logs / ("run" + std::to_string(i) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (staggered && i == 0) {
      EXPECT_EQ(pipe(pipe_ends), 0);
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
      posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = ROTAMOR_SIM, command = commands[i], folder = dir.string();
    char* argv[] = {program.data(), command.data(), folder.data(), nullptr};
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    children.push_back(child);
    if (staggered && i == 0) {
      close(pipe_ends[1]);
      char c = 0;
      while (read(pipe_ends[0], &c, 1) == 1) {
        piped += c;
        if (c == '\n') break;
      }
    }
  }
  if (staggered) {
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
      piped.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
  }
  std::vector<Finished> finished;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    EXPECT_EQ(waitpid(children[i], &status, 0), children[i]);
    finished.push_back(
        {commands[i], WIFEXITED(status) ? WEXITSTATUS(status) : -1,
         staggered && i == 0 ? piped : read_bytes(logs / ("run" + std::to_string(i) + ".txt"))});
  }
  return finished;
}

bool says(const Finished& run, const std::string& text) {
  return run.out.find(text) != std::string::npos;
}

std::string files_of(const fs::path& dir) {
  return read_bytes(dir / "index.html") + "\n--\n" + read_bytes(dir / "scripts.js");
}

constexpr int kRounds = 200;

class InstallerConcurrency : public testing::Test {
 protected:
  // A round's folder, holding the sample host files.
  void fresh_host() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"index.html", "scripts.js"}) fs::copy_file(kHost / name, dir_ / name);
  }
  TempDir root_, logs_;
  const fs::path dir_ = root_ / "host";
  const std::string host_ =
      read_bytes(kHost / "index.html") + "\n--\n" + read_bytes(kHost / "scripts.js");
  const std::string installed_ =
      read_bytes(kInstalled / "index.html") + "\n--\n" + read_bytes(kInstalled / "scripts.js");
};

// One after another, the first install makes both files and the other two find them made.
TEST_F(InstallerConcurrency, ThreeInstallsAtOnceInstallOnceAndOnlyOneClaimsIt) {
  int waited_for_the_lock = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fresh_host();
    const auto runs = run_together({"install", "install", "install"}, dir_, logs_.path());
    EXPECT_EQ(files_of(dir_), installed_) << "not one serial order's end state";
    int claimed = 0;
    for (const Finished& run : runs) {
      EXPECT_EQ(run.status, 0) << run.out;
      const bool changed = says(run, "index.html: changed") && says(run, "scripts.js: changed");
      const bool found = says(run, "index.html: unchanged") && says(run, "scripts.js: unchanged");
      EXPECT_TRUE(changed != found) << "a run claims one file and not the other:\n" << run.out;
      if (changed) ++claimed;
      if (found) ++waited_for_the_lock;
    }
    EXPECT_EQ(claimed, 1) << "the same change claimed by " << claimed << " runs";
    if (HasFailure()) break;
  }
  std::cout << "rounds: " << kRounds
            << ", runs that found the strategy installed by another: " << waited_for_the_lock
            << std::endl;
}

// One after another: install then uninstall gives back the host's files byte for byte, each
// run having changed both; uninstall then install leaves them installed, the uninstall having
// found nothing to take out.
TEST_F(InstallerConcurrency, InstallWithUninstallEndsAsOneOfTheTwoOrders) {
  int installed_last = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fresh_host();
    // Every other round the uninstall gets a head start.
    const bool uninstall_ahead = round % 2 == 1;
    const auto runs = uninstall_ahead
                          ? run_together({"uninstall", "install"}, dir_, logs_.path(), true)
                          : run_together({"install", "uninstall"}, dir_, logs_.path());
    const Finished& install = runs[uninstall_ahead ? 1 : 0];
    const Finished& uninstall = runs[uninstall_ahead ? 0 : 1];
    EXPECT_EQ(install.status, 0) << install.out;
    EXPECT_EQ(uninstall.status, 0) << uninstall.out;
    EXPECT_TRUE(says(install, "index.html: changed") && says(install, "scripts.js: changed"))
        << install.out;
    const std::string end = files_of(dir_);
    if (end == installed_) {
      ++installed_last;
      EXPECT_TRUE(says(uninstall, "index.html: no strategy found, unchanged") &&
                  says(uninstall, "scripts.js: no strategy found, unchanged"))
          << uninstall.out;
    } else {
      EXPECT_EQ(end, host_) << "neither order's end state";
      EXPECT_TRUE(says(uninstall, "index.html: strategy removed") &&
                  says(uninstall, "scripts.js: strategy removed"))
          << uninstall.out;
    }
    if (HasFailure()) break;
  }
  std::cout << "rounds: " << kRounds << ", ended installed (uninstall first): " << installed_last
            << ", ended as the host's files (install first): " << kRounds - installed_last
            << std::endl;
}

}  // namespace
#endif
