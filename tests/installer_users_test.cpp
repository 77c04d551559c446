// Installer runs of two users on one host folder: root and a second account (`nobody`), as on a
// host that an administrator installs and a player or a service account updates. Every end
// state is one that a serial order of the same runs gives, or a clear refusal that changed
// nothing. Each process of a test sees a /tmp and a /var/tmp of the test's own (a mount
// namespace), so that what one user leaves there for the other is the test's to plant and to
// check, and nothing reaches the machine's folders.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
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
using halvorn::testing::write_bytes;

constexpr uid_t kRoot = 0;
constexpr uid_t kOther = 65534;  // nobody

const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

// A machine of the test's own: `tmp` and `var_tmp` are what its processes see as /tmp and
// /var/tmp (sticky and open to all, as those are), and the host folder lies in `tmp`, owned by
// root, its files open to everyone's writes.
class Machine {
 public:
  explicit Machine(const std::string& host_name = "host", fs::perms host_mode = fs::perms(0755))
      : host_(tmp_ / host_name) {
    fs::permissions(root_.path(), fs::perms(0755));
    for (const fs::path& folder : {tmp_, var_tmp_}) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms(01777));
    }
    fs::create_directory(host_);
    fs::permissions(host_, host_mode);
    for (const char* name : {"index.html", "scripts.js"}) {
      fs::copy_file(kHost / name, host_ / name);
      fs::permissions(host_ / name, fs::perms(0666));
    }
  }

  // The machine's path `path` as its processes see it.
  fs::path seen(const fs::path& path) const { return fs::path("/tmp") / fs::relative(path, tmp_); }
  const fs::path& host() const { return host_; }
  const fs::path& tmp() const { return tmp_; }
  const fs::path& var_tmp() const { return var_tmp_; }
  const fs::path& logs() const { return logs_.path(); }

  void reset_host() {
    for (const char* name : {"index.html", "scripts.js"}) {
      fs::remove(host_ / name);
      fs::copy_file(kHost / name, host_ / name);
      fs::permissions(host_ / name, fs::perms(0666));
    }
  }

  // Starts `body` in a process of `uid` on this machine, its standard output and error in
  // `log`, with TMPDIR set to `tmpdir` (as the process sees it) or unset.
  pid_t start(uid_t uid, const std::function<int()>& body, const fs::path& log,
              const char* tmpdir = nullptr) const {
    std::cout.flush();
    const pid_t child = fork();
    if (child != 0) return child;
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(90);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount(var_tmp_.c_str(), "/var/tmp", nullptr, MS_BIND, nullptr) != 0 ||
        mount(tmp_.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
      _exit(91);
    }
    if (uid != kRoot) {
      const gid_t group = uid;
      if (setgroups(1, &group) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(92);
    }
    if (tmpdir) {
      setenv("TMPDIR", tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    const int status = body();
    std::cout.flush();
    _exit(status);
  }

  // Starts `rotamor-sim <command> <host folder>` as `uid`.
  pid_t start_program(uid_t uid, const char* command, const fs::path& log) const {
    const std::string folder = seen(host_).string();
    return start(
        uid,
        [&] {
          std::string program = ROTAMOR_SIM, word = command, dir = folder;
          char* argv[] = {program.data(), word.data(), dir.data(), nullptr};
          execv(program.c_str(), argv);
          return 93;
        },
        log);
  }

 private:
  TempDir root_, logs_;
  const fs::path tmp_ = root_ / "tmp";
  const fs::path var_tmp_ = root_ / "var-tmp";
  fs::path host_;
};

int wait_for(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Finished {
  std::string who;
  int status = -1;
  std::string out;
  bool says(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// Runs `command` as `uid` on the machine's host folder and waits for it.
Finished run_program(const Machine& machine, uid_t uid, const char* command) {
  const fs::path log = machine.logs() / "run.txt";
  const int status = wait_for(machine.start_program(uid, command, log));
  return {command, status, read_bytes(log)};
}

std::string files_of(const fs::path& dir) {
  return read_bytes(dir / "index.html") + "\n--\n" + read_bytes(dir / "scripts.js");
}
const std::string kHostFiles =
    read_bytes(kHost / "index.html") + "\n--\n" + read_bytes(kHost / "scripts.js");
const std::string kInstalledFiles =
    read_bytes(kInstalled / "index.html") + "\n--\n" + read_bytes(kInstalled / "scripts.js");

// The real file system, for a process that is killed in the middle of an in-place rewrite: it
// ends the process after `file_bytes` bytes of the host file, or at the removal of the journal
// once the file is whole (SIZE_MAX bytes).
class DiesMidway : public halvorn::platform::FileSystemWrapper {
 public:
  explicit DiesMidway(std::size_t file_bytes)
      : FileSystemWrapper(halvorn::platform::default_file_system()), left_(file_bytes) {}
  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    const std::error_code error = FileSystemWrapper::open_for_rewriting(path, file);
    if (!error) target_ = file;
    return error;
  }
  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    if (file == target_) {
      if (left_ == 0) _exit(0);
      size = std::min(size, left_);
      left_ -= size;
    }
    return FileSystemWrapper::write(file, data, size, wrote);
  }
  std::error_code remove(const fs::path& path) override {
    if (path.extension() == ".journal") _exit(0);
    return FileSystemWrapper::remove(path);
  }

 private:
  std::size_t left_;
  FileHandle target_ = halvorn::platform::kNoFile;
};

// As the other user, rewrites index.html in place with its installed content and is killed as
// DiesMidway says. The host folder allows that user no new file, so the rewrite goes in place.
void cut_rewrite_as_other(const Machine& machine, std::size_t file_bytes,
                          const char* tmpdir = nullptr) {
  const fs::path file = machine.seen(machine.host()) / "index.html";
  const auto lines = halvorn::installer::read_line_file(kInstalled / "index.html");
  const fs::path log = machine.logs() / "cut.txt";
  const int status = wait_for(machine.start(
      kOther,
      [&] {
        DiesMidway files(file_bytes);
        try {
          halvorn::installer::write_line_file(files, file, lines);
        } catch (const std::exception& e) {
          std::cout << e.what() << std::endl;
          return 1;
        }
        return 2;  // it was to die before the end
      },
      log, tmpdir));
  ASSERT_EQ(status, 0) << read_bytes(log);
}

// The names in `folder` and in each folder in it, as "name" and "name/inner".
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class InstallerUsers : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root: it runs the installer as root and as a second account "
                      "(nobody) in a mount namespace of its own";
    }
    // Each run gets a /tmp and a /var/tmp of its own, which hide a program built below them.
    const std::string program = ROTAMOR_SIM;
    for (const std::string hidden : {"/tmp/", "/var/tmp/"}) {
      if (program.rfind(hidden, 0) == 0) {
        GTEST_SKIP() << "the program under test lies below " << hidden
                     << ", which each run replaces with a folder of its own";
      }
    }
  }
};

constexpr int kRounds = 200;

// Root replaces the files; nobody, who may not write the folder, rewrites them in place. One
// after another, the first install makes both files and the second finds them made.
TEST_F(InstallerUsers, TwoUsersInstallingTogetherInstallOnce) {
  Machine machine;
  int other_first = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    machine.reset_host();
    const pid_t root = machine.start_program(kRoot, "install", machine.logs() / "root.txt");
    const pid_t other = machine.start_program(kOther, "install", machine.logs() / "other.txt");
    const Finished runs[] = {{"root", wait_for(root), read_bytes(machine.logs() / "root.txt")},
                             {"nobody", wait_for(other), read_bytes(machine.logs() / "other.txt")}};
    EXPECT_EQ(files_of(machine.host()), kInstalledFiles) << "not one serial order's end state";
    int claimed = 0;
    for (const Finished& run : runs) {
      EXPECT_EQ(run.status, 0) << run.who << ":\n" << run.out;
      const bool changed = run.says("index.html: changed") && run.says("scripts.js: changed");
      const bool found = run.says("index.html: unchanged") && run.says("scripts.js: unchanged");
      EXPECT_TRUE(changed != found) << run.who << " claims one file and not the other:\n"
                                    << run.out;
      claimed += changed;
    }
    EXPECT_EQ(claimed, 1) << runs[0].out << runs[1].out;
    if (runs[1].says("index.html: changed")) ++other_first;
    if (HasFailure()) break;
  }
  EXPECT_EQ(tree(machine.host()), (std::vector<std::string>{"index.html", "scripts.js"}));
  std::cout << "rounds: " << kRounds << ", nobody installed first: " << other_first << std::endl;
}

// One user installs while the other uninstalls, both ways round: the end state is the host's
// files (install first) or the installed ones (uninstall first, finding nothing), and the
// uninstall says which.
TEST_F(InstallerUsers, InstallAgainstAnotherUsersUninstallEndsAsOneOfTheTwoOrders) {
  Machine machine;
  int installed_last = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    machine.reset_host();
    const uid_t installer = round % 2 == 0 ? kRoot : kOther;
    const uid_t remover = round % 2 == 0 ? kOther : kRoot;
    const pid_t a = machine.start_program(installer, "install", machine.logs() / "install.txt");
    const pid_t b = machine.start_program(remover, "uninstall", machine.logs() / "uninstall.txt");
    const Finished install{"install", wait_for(a), read_bytes(machine.logs() / "install.txt")};
    const Finished uninstall{"uninstall", wait_for(b),
                             read_bytes(machine.logs() / "uninstall.txt")};
    EXPECT_EQ(install.status, 0) << install.out;
    EXPECT_EQ(uninstall.status, 0) << uninstall.out;
    EXPECT_TRUE(install.says("index.html: changed") && install.says("scripts.js: changed"))
        << install.out;
    const std::string end = files_of(machine.host());
    if (end == kInstalledFiles) {
      ++installed_last;
      EXPECT_TRUE(uninstall.says("index.html: no strategy found, unchanged") &&
                  uninstall.says("scripts.js: no strategy found, unchanged"))
          << uninstall.out;
    } else {
      EXPECT_EQ(end, kHostFiles) << "neither order's end state";
      EXPECT_TRUE(uninstall.says("index.html: strategy removed") &&
                  uninstall.says("scripts.js: strategy removed"))
          << uninstall.out;
    }
    if (HasFailure()) break;
  }
  std::cout << "rounds: " << kRounds << ", ended installed (uninstall first): " << installed_last
            << std::endl;
}

// Another user takes every name the user's private folder could have, and plants a journal
// for the user's file: the user's run neither reads it nor is kept from its journal.
TEST_F(InstallerUsers, NamesTakenByAnotherUserBlockNothing) {
  Machine machine;
  const std::string own = "halvorn-" + std::to_string(kOther);
  const fs::path planted = machine.tmp() / "planted";
  fs::create_directory(planted);
  write_bytes(planted / "index.html", "planted by another user\n");
  fs::create_directory_symlink(planted, machine.var_tmp() / own);
  fs::create_directory(machine.tmp() / own);
  fs::permissions(machine.tmp() / own, fs::perms(0777));
  fs::create_directory(machine.tmp() / (own + "-decoy"));  // root's, mode 0755
  // What would be the place of a journal of an earlier version, were the planted folders taken
  // for the user's.
  const std::string journal_name =
      halvorn::testing::legacy_journal_name(machine.seen(machine.host()) / "index.html");
  for (const fs::path& folder : {planted, machine.tmp() / own, machine.tmp() / (own + "-decoy")}) {
    write_bytes(folder / journal_name, "halvorn rollback journal 2\nplanted\n");
  }
  const std::vector<std::string> var_tmp_before = tree(machine.var_tmp());

  const Finished first = run_program(machine, kOther, "install");
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_TRUE(first.says("in place")) << first.out;
  EXPECT_EQ(files_of(machine.host()), kInstalledFiles);

  // A cut-off rewrite of the user is still mended from the journal it wrote in a folder of a
  // fresh name.
  machine.reset_host();
  cut_rewrite_as_other(machine, 512);
  ASSERT_EQ(read_bytes(machine.host() / "index.html").size(), 512u);
  const Finished next = run_program(machine, kOther, "install");
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_TRUE(next.says("Restored '")) << next.out;
  EXPECT_EQ(files_of(machine.host()), kInstalledFiles);

  // The planted files stand as they were; the one folder made is the journal folder, open to
  // all and sticky, empty again.
  for (const fs::path& folder : {planted, machine.tmp() / own, machine.tmp() / (own + "-decoy")}) {
    EXPECT_EQ(read_bytes(folder / journal_name), "halvorn rollback journal 2\nplanted\n");
  }
  EXPECT_EQ(read_bytes(planted / "index.html"), "planted by another user\n");
  std::vector<std::string> made;
  for (const std::string& name : tree(machine.var_tmp())) {
    if (std::find(var_tmp_before.begin(), var_tmp_before.end(), name) == var_tmp_before.end()) {
      made.push_back(name);
    }
  }
  ASSERT_EQ(made, std::vector<std::string>{"halvorn-journals"})
      << "another folder, or a journal left";
  struct stat st {};
  ASSERT_EQ(lstat((machine.var_tmp() / made[0]).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

// A run is killed once its rewrite is whole, just before it removes its journal; then the host
// page is replaced by a newer version. The next run leaves the newer page as it is, keeps the
// journal, says so and fails; the other file is still installed.
TEST_F(InstallerUsers, AStaleJournalNeverOverwritesANewerFile) {
  Machine machine;
  cut_rewrite_as_other(machine, SIZE_MAX);
  const std::string newer = read_bytes(kHost / "index.html") + "<!-- the host's next version -->\n";
  write_bytes(machine.host() / "index.html", newer);
  const Finished next = run_program(machine, kOther, "install");
  EXPECT_EQ(next.status, 1) << next.out;
  EXPECT_TRUE(next.says("changed since an earlier rewrite in place was cut off")) << next.out;
  EXPECT_FALSE(next.says("Restored")) << next.out;
  EXPECT_EQ(read_bytes(machine.host() / "index.html"), newer);
  EXPECT_EQ(read_bytes(machine.host() / "scripts.js"), read_bytes(kInstalled / "scripts.js"));
  const fs::path journals = machine.var_tmp() / "halvorn-journals";
  EXPECT_EQ(tree(journals).size(), 1u) << "the journal went";
  EXPECT_TRUE(next.says(tree(journals).at(0))) << "the journal is not named:\n" << next.out;
  // Once the user removes the journal, the newer page is installed.
  for (const auto& entry : fs::directory_iterator(journals)) fs::remove(entry);
  EXPECT_EQ(run_program(machine, kOther, "install").status, 0);
}

// The cut-off page is mended whatever the host folder's name holds (a line break), and
// whatever TMPDIR the next run has.
TEST_F(InstallerUsers, ACutOffPageIsMendedWhateverThePathOrTmpdir) {
  struct Case {
    const char* what;
    const char* host_name;
    const char* tmpdir_of_cut;  // as the processes see it
    const char* tmpdir_of_next;
  };
  const Case cases[] = {
      {"a line break in the path", "host\nfolder", nullptr, nullptr},
      {"another TMPDIR", "host", "/tmp/first", "/tmp/second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine machine(c.host_name);
    for (const char* tmpdir : {c.tmpdir_of_cut, c.tmpdir_of_next}) {
      if (tmpdir) fs::create_directory(machine.tmp() / fs::path(tmpdir).filename());
      if (tmpdir) fs::permissions(machine.tmp() / fs::path(tmpdir).filename(), fs::perms(01777));
    }
    cut_rewrite_as_other(machine, 512, c.tmpdir_of_cut);
    ASSERT_EQ(read_bytes(machine.host() / "index.html").size(), 512u);
    const fs::path log = machine.logs() / "next.txt";
    const std::string folder = machine.seen(machine.host()).string();
    const int status = wait_for(machine.start(
        kOther,
        [&] {
          std::string program = ROTAMOR_SIM, word = "install", dir = folder;
          char* argv[] = {program.data(), word.data(), dir.data(), nullptr};
          execv(program.c_str(), argv);
          return 93;
        },
        log, c.tmpdir_of_next));
    const std::string out = read_bytes(log);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Restored '"), std::string::npos) << out;
    EXPECT_EQ(files_of(machine.host()), kInstalledFiles);
  }
}

// The other user's run is killed in its rewrite of the page in place: after 512 bytes, or once
// the page is whole, before its journal goes. The next run reaches the folder by another name,
// after the folder was renamed, or as root: it finds the journal by the page's identity, mends
// the page from it (or finds it whole), and installs it; it never installs into a cut page.
TEST_F(InstallerUsers, ACutOffPageIsMendedThroughAnyNameAndByEitherUser) {
  enum class Way { kSamePath, kLink, kBindMount, kRenamed };
  struct Case {
    const char* what;
    Way way;
    uid_t next;
  };
  const Case cases[] = {
      {"the same path, as root", Way::kSamePath, kRoot},
      {"a symbolic link to the folder", Way::kLink, kOther},
      {"a symbolic link to the folder, as root", Way::kLink, kRoot},
      {"a bind mount of the folder, as root", Way::kBindMount, kRoot},
      {"the folder renamed", Way::kRenamed, kOther},
  };
  for (const std::size_t cut : {std::size_t{512}, SIZE_MAX}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (cut == SIZE_MAX ? ", killed once the page was whole"
                                                          : ", killed after 512 bytes"));
      Machine machine;
      cut_rewrite_as_other(machine, cut);
      const std::string left = read_bytes(machine.host() / "index.html");
      ASSERT_TRUE(cut == SIZE_MAX ? left == read_bytes(kInstalled / "index.html")
                                  : left.size() == 512u);
      fs::path folder = machine.host();                             // as the test sees it
      std::string reached = machine.seen(machine.host()).string();  // as the next run does
      if (c.way == Way::kLink) {
        fs::create_directory_symlink(machine.seen(machine.host()), machine.tmp() / "link");
        reached = "/tmp/link";
      } else if (c.way == Way::kRenamed) {
        folder = machine.tmp() / "renamed";
        fs::rename(machine.host(), folder);
        reached = "/tmp/renamed";
      } else if (c.way == Way::kBindMount) {
        fs::create_directory(machine.tmp() / "bound");
        reached = "/tmp/bound";
      }
      const fs::path log = machine.logs() / "next.txt";
      const std::string host_seen = machine.seen(machine.host()).string();
      const bool bind = c.way == Way::kBindMount;
      const int status = wait_for(machine.start(
          c.next,
          [&] {
            if (bind && mount(host_seen.c_str(), reached.c_str(), nullptr, MS_BIND, nullptr) != 0) {
              return 94;
            }
            std::string program = ROTAMOR_SIM, word = "install", dir = reached;
            char* argv[] = {program.data(), word.data(), dir.data(), nullptr};
            execv(program.c_str(), argv);
            return 93;
          },
          log));
      const std::string out = read_bytes(log);
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out.find("Restored '") != std::string::npos, cut != SIZE_MAX) << out;
      EXPECT_EQ(files_of(folder), kInstalledFiles) << out;
      EXPECT_EQ(tree(machine.var_tmp() / "halvorn-journals"), std::vector<std::string>{}) << out;
    }
  }
}

// In a sticky folder open to all, the other user may make a file but not rename it over root's
// files; those may be written, so they are rewritten in place, and stay root's.
TEST_F(InstallerUsers, InASharedStickyFolderAnotherUsersFilesAreRewrittenInPlace) {
  Machine machine("host", fs::perms(01777));
  const Finished run = run_program(machine, kOther, "install");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.says("Rewrote '") && run.says(" in place")) << run.out;
  EXPECT_EQ(files_of(machine.host()), kInstalledFiles);
  EXPECT_EQ(tree(machine.host()), (std::vector<std::string>{"index.html", "scripts.js"}));
  for (const char* name : {"index.html", "scripts.js"}) {
    struct stat st {};
    ASSERT_EQ(stat((machine.host() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kRoot) << name;
  }
  const Finished back = run_program(machine, kOther, "uninstall");
  EXPECT_EQ(back.status, 0) << back.out;
  EXPECT_EQ(files_of(machine.host()), kHostFiles);
}

// A user who may only read the folder takes the same lock as root: root's run waits for it,
// changes nothing without it, and names the holder as the system tells it.
TEST_F(InstallerUsers, ALockHeldByAnotherUserKeepsRootOutAndIsNamed) {
  Machine machine;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = machine.start(
      kOther,
      [&] {
        FileHandle held = halvorn::platform::kNoFile;
        auto& files = halvorn::platform::default_file_system();
        if (files.try_lock_folder(machine.seen(machine.host()), held) ||
            held == halvorn::platform::kNoFile) {
          return 3;
        }
        const char byte = 'x';
        if (write(ready[1], &byte, 1) != 1) return 4;
        pause();
        return 0;
      },
      machine.logs() / "holder.txt");
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << read_bytes(machine.logs() / "holder.txt");
  class NoWait : public halvorn::platform::FileSystemWrapper {
   public:
    NoWait() : FileSystemWrapper(halvorn::platform::default_file_system()) {}
    void sleep(double) override {}
  } files;
  testing::internal::CaptureStdout();
  const auto outcome = halvorn::installer::install_into(machine.host(), files);
  const std::string out = testing::internal::GetCapturedStdout();
  kill(holder, SIGKILL);
  wait_for(holder);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(outcome.locked_out) << out;
  EXPECT_EQ(files_of(machine.host()), kHostFiles);
  EXPECT_NE(out.find("(process " + std::to_string(holder) + ", "), std::string::npos) << out;
  EXPECT_NE(out.find(", user nobody)"), std::string::npos) << out;
  // Once the holder is gone, root's run goes ahead.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(halvorn::installer::install_into(machine.host(), files).all_done());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(files_of(machine.host()), kInstalledFiles);
}

}  // namespace
