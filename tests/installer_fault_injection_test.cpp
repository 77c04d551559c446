// Every installer operation against every failure point of a rewrite: the file comes out whole
// (old, or wholly new where the failure came after the rename), keeps its mode, no temporary
// file is left, and the failure is reported the operation's way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/install.h"
#include "installer/line_file.h"
#include "installer/operations.h"
#include "installer/payloads.h"
#include "platform/file_system.h"
#include "tests/support/installer_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::installer::Insertion;
using halvorn::platform::FileHandle;
using halvorn::platform::FileSystem;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;

const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

// The call of a rewrite that fails, and how.
enum class Call {
  kNone,
  kCheckWritable,
  kCreate,
  kPermissions,
  kWrite,
  kSync,
  kClose,
  kReplace,
  kSyncFolder,
  kJournal,  // creating the rollback journal of an in-place rewrite
};
enum class How {
  kFail,              // the call fails with `error`
  kShortThenNoSpace,  // a write takes half, the next one finds the disk full
  kWriteNothing,      // a write reports no byte written and no error
};

struct Fault {
  Call call = Call::kNone;
  How how = How::kFail;
  std::errc error = std::errc::io_error;
  bool deny_temporary = false;  // the folder refuses every new file
};

// The real file system with one fault, at the first such call of every rewrite (a rewrite
// starts with its permission check); writes, syncs and closes count on the host files opened
// for writing only, not on rollback journals, which go to a folder of the test's own. Counts
// every fault it injects.
class FaultyFileSystem : public halvorn::testing::JournalsIn {
 public:
  explicit FaultyFileSystem(Fault fault, const fs::path& journals)
      : JournalsIn(journals), fault_(fault) {}

  int injected() const { return injected_; }

  std::error_code check_writable(const fs::path& path) override {
    seen_.clear();
    writes_ = 0;
    if (first(Call::kCheckWritable)) return inject(fault_.error);
    return FileSystemWrapper::check_writable(path);
  }
  std::error_code create_new(const fs::path& path, FileHandle& file) override {
    if (path.parent_path() == journals()) {
      if (first(Call::kJournal)) return inject(fault_.error);
      return FileSystemWrapper::create_new(path, file);
    }
    if (fault_.deny_temporary) return inject(std::errc::permission_denied);
    if (first(Call::kCreate)) return inject(fault_.error);
    const std::error_code error = FileSystemWrapper::create_new(path, file);
    if (!error) writing_.insert(file);
    return error;
  }
  std::error_code take_over_permissions(FileHandle file, const fs::path& like) override {
    if (first(Call::kPermissions)) return inject(fault_.error);
    return FileSystemWrapper::take_over_permissions(file, like);
  }
  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    const std::error_code error = FileSystemWrapper::open_for_rewriting(path, file);
    if (!error) writing_.insert(file);
    return error;
  }
  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    if (fault_.call == Call::kWrite && writing_.contains(file)) {
      const int nth = ++writes_;
      if (fault_.how == How::kFail && nth == 1) return inject(fault_.error);
      if (fault_.how == How::kWriteNothing && nth == 1) {
        ++injected_;
        wrote = 0;
        return {};
      }
      if (fault_.how == How::kShortThenNoSpace && nth == 1 && size > 1) {
        return FileSystemWrapper::write(file, data, size / 2, wrote);
      }
      if (fault_.how == How::kShortThenNoSpace && nth == 2) {
        return inject(std::errc::no_space_on_device);
      }
    }
    return FileSystemWrapper::write(file, data, size, wrote);
  }
  std::error_code sync(FileHandle file) override {
    if (writing_.contains(file) && first(Call::kSync)) return inject(fault_.error);
    return FileSystemWrapper::sync(file);
  }
  std::error_code close(FileHandle file) override {
    const bool was_writing = writing_.erase(file) > 0;
    const std::error_code error = FileSystemWrapper::close(file);  // the handle goes anyway
    if (was_writing && first(Call::kClose)) return inject(fault_.error);
    return error;
  }
  std::error_code replace(const fs::path& from, const fs::path& to) override {
    if (first(Call::kReplace)) return inject(fault_.error);
    return FileSystemWrapper::replace(from, to);
  }
  std::error_code sync_folder(const fs::path& folder) override {
    if (first(Call::kSyncFolder)) return inject(fault_.error);
    return FileSystemWrapper::sync_folder(folder);
  }

 private:
  // True for the first call of the faulty kind in this rewrite.
  bool first(Call call) {
    if (fault_.call != call) return false;
    return seen_.insert(call).second;
  }
  std::error_code inject(std::errc error) {
    ++injected_;
    return std::make_error_code(error);
  }

  Fault fault_;
  std::set<Call> seen_;
  std::set<FileHandle> writing_;
  int writes_ = 0;
  int injected_ = 0;
};

// What an operation told its caller: the lines it printed, and the error it threw.
struct Report {
  std::string printed;
  std::optional<std::string> thrown;
};

// One installer operation on the host files in a folder.
struct Operation {
  const char* name;
  const char* fixture;  // the folder of fixtures it starts from
  int rewrites;         // the rewrites it makes, each reporting its own failure
  bool throws;          // failures are thrown (removals), not printed (insertions, the run)
  std::function<void(FileSystem&, const fs::path&)> run;
};

Report run_reporting(const Operation& operation, FileSystem& files, const fs::path& dir) {
  Report report;
  testing::internal::CaptureStdout();
  try {
    operation.run(files, dir);
  } catch (const std::system_error& e) {
    report.thrown = e.what();
  }
  report.printed = testing::internal::GetCapturedStdout();
  return report;
}

std::vector<Operation> operations() {
  using halvorn::installer::delete_blocks;
  using halvorn::installer::insert_code;
  namespace payloads = halvorn::installer;
  return {
      {"add_code_after_line", "host", 1, false,
       [](FileSystem& files, const fs::path& dir) {
         insert_code(files, dir / "index.html", Insertion::kAfterLine, code1,
                     payloads::kStrategyOptionAnchor);
       }},
      {"add_code_after_two_lines", "host", 1, false,
       [](FileSystem& files, const fs::path& dir) {
         insert_code(files, dir / "index.html", Insertion::kAfterTwoLines, code2,
                     payloads::kLuckyNumberInputAnchor);
       }},
      {"add_code_after_three_lines", "host", 1, false,
       [](FileSystem& files, const fs::path& dir) {
         insert_code(files, dir / "scripts.js", Insertion::kAfterThreeLines, code4,
                     payloads::kLuckyNumberResetAnchor);
       }},
      {"delete_blocks_from_html_file", "host_installed", 1, true,
       [](FileSystem& files, const fs::path& dir) {
         delete_blocks(files, dir / "index.html",
                       {"halvorn_bet_type_container", "halvorn_bet_prog_container"},
                       payloads::kHtmlBlocks);
       }},
      {"delete_blocks_from_js_file", "host_installed", 1, true,
       [](FileSystem& files, const fs::path& dir) {
         delete_blocks(files, dir / "scripts.js", {"function toggleHalvornOptions"},
                       payloads::kScriptBlocks);
       }},
      // One rewrite per file: its insertions are made in memory first.
      {"the installer run", "host", 2, false,
       [](FileSystem& files, const fs::path& dir) {
         halvorn::installer::install_into(dir, files);
       }},
  };
}

// A folder with copies of the fixture host files, each with the mode 0640 where modes exist.
void copy_host_files(const char* fixture, const TempDir& dir) {
  for (const char* name : {"index.html", "scripts.js"}) {
    fs::copy_file(fs::path(HALVORN_FIXTURES) / fixture / name, dir / name);
#if !defined(_WIN32)
    fs::permissions(dir / name,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  }
}

TEST(FaultInjection, EveryOperationAtEveryFailurePointLeavesWholeFiles) {
  enum class Outcome {
    kOld,          // the file is as it was, the failure reported
    kNewReported,  // the file is wholly new, the failure (after the rename) reported
    kNewInPlace,   // the file is wholly new, rewritten in place, which is said
  };
  struct Case {
    const char* what;
    Fault fault;
    Outcome outcome;
  };
  using enum Call;
  const Case cases[] = {
      {"creating the temporary file fails", {kCreate}, Outcome::kOld},
      {"creating it fails for lack of space",
       {kCreate, How::kFail, std::errc::no_space_on_device},
       Outcome::kOld},
      {"giving it the old file's permissions fails", {kPermissions}, Outcome::kOld},
      {"the first write fails", {kWrite}, Outcome::kOld},
      {"a short write, then the disk is full", {kWrite, How::kShortThenNoSpace}, Outcome::kOld},
      {"a write writes nothing", {kWrite, How::kWriteNothing}, Outcome::kOld},
      {"the sync fails", {kSync}, Outcome::kOld},
      {"the close fails", {kClose}, Outcome::kOld},
      {"the rename fails", {kReplace}, Outcome::kOld},
      {"the folder sync fails", {kSyncFolder}, Outcome::kNewReported},
      {"the permission check fails",
       {kCheckWritable, How::kFail, std::errc::permission_denied},
       Outcome::kOld},
      // The folder refuses the temporary file: the file is overwritten where it stands.
      {"in place", {kNone, How::kFail, std::errc::io_error, true}, Outcome::kNewInPlace},
      {"in place, the first write fails",
       {kWrite, How::kFail, std::errc::io_error, true},
       Outcome::kOld},
      {"in place, a short write, then the disk is full",
       {kWrite, How::kShortThenNoSpace, std::errc::io_error, true},
       Outcome::kOld},
      {"in place, a write writes nothing",
       {kWrite, How::kWriteNothing, std::errc::io_error, true},
       Outcome::kOld},
      {"in place, the sync fails", {kSync, How::kFail, std::errc::io_error, true}, Outcome::kOld},
      {"in place, the close fails", {kClose, How::kFail, std::errc::io_error, true}, Outcome::kOld},
      // Without its rollback journal the file is not overwritten at all.
      {"in place, the journal cannot be made",
       {kJournal, How::kFail, std::errc::permission_denied, true},
       Outcome::kOld},
      {"in place, no space for the journal",
       {kJournal, How::kFail, std::errc::no_space_on_device, true},
       Outcome::kOld},
  };
  int faults_injected = 0;
  for (const Operation& operation : operations()) {
    // What the operation makes of the files when nothing fails.
    TempDir reference;
    copy_host_files(operation.fixture, reference);
    operation.run(halvorn::platform::default_file_system(), reference.path());

    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(operation.name) + ": " + c.what);
      TempDir dir, journals;
      copy_host_files(operation.fixture, dir);
      const std::vector<std::string> names = dir.names();
      FaultyFileSystem files(c.fault, journals.path());

      const Report report = run_reporting(operation, files, dir.path());

      EXPECT_GT(files.injected(), 0) << "the failure point was never reached";
      faults_injected += files.injected();
      for (const char* name : {"index.html", "scripts.js"}) {
        const fs::path source = c.outcome == Outcome::kOld
                                    ? fs::path(HALVORN_FIXTURES) / operation.fixture / name
                                    : reference / name;
        EXPECT_EQ(read_bytes(dir / name), read_bytes(source)) << name;
#if !defined(_WIN32)
        EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << name;
#endif
      }
      EXPECT_EQ(dir.names(), names) << "a temporary file was left";
      // A rewrite that wrote its old content back needs its journal no more.
      EXPECT_EQ(journals.names(), std::vector<std::string>{}) << "a rollback journal was left";

      const auto printed = halvorn::installer::split_lines(report.printed);
      if (c.outcome == Outcome::kNewInPlace) {
        EXPECT_FALSE(report.thrown) << *report.thrown;
        ASSERT_EQ(printed.size(), static_cast<std::size_t>(operation.rewrites)) << report.printed;
        for (const std::string& line : printed) {
          EXPECT_TRUE(line.starts_with("Rewrote '") && line.find(" in place") != line.npos) << line;
        }
      } else if (operation.throws) {
        EXPECT_TRUE(report.thrown) << "the failure was not passed to the caller";
        EXPECT_EQ(report.printed, "");
      } else {
        EXPECT_FALSE(report.thrown) << *report.thrown;
        ASSERT_EQ(printed.size(), static_cast<std::size_t>(operation.rewrites)) << report.printed;
        for (const std::string& line : printed) {
          EXPECT_TRUE(line.starts_with("An error occurred: ")) << line;
        }
      }
    }
  }
  std::cout << "faults injected: " << faults_injected << std::endl;
  RecordProperty("faults_injected", faults_injected);
}

}  // namespace

// The disk is full at one write of an installer run that rewrites both files in place, for each
// write in turn, the journals' included: each file ends installed fully or as it was, no
// journal stays, and the run reports each file as it left it.
TEST(FaultInjection, NoSpaceAtEachWriteLeavesEachFileInstalledOrAsItWas) {
  class FullAtOneWrite : public halvorn::testing::JournalsIn {
   public:
    FullAtOneWrite(const fs::path& journals, int full_at)
        : JournalsIn(journals), full_at_(full_at) {}
    bool hit() const { return writes_ > full_at_; }
    // The host folder takes no new file: every rewrite goes in place.
    std::error_code create_new(const fs::path& path, FileHandle& file) override {
      if (path.parent_path() != journals())
        return std::make_error_code(std::errc::permission_denied);
      return FileSystemWrapper::create_new(path, file);
    }
    std::error_code write(FileHandle file, const char* data, std::size_t size,
                          std::size_t& wrote) override {
      if (writes_++ == full_at_) return std::make_error_code(std::errc::no_space_on_device);
      return FileSystemWrapper::write(file, data, std::min<std::size_t>(size, 512), wrote);
    }

   private:
    int full_at_;
    int writes_ = 0;
  };
  const fs::path host = fs::path(HALVORN_FIXTURES) / "host";
  const fs::path installed = fs::path(HALVORN_FIXTURES) / "host_installed";
  int cases = 0;
  for (int full_at = 0;; ++full_at) {
    SCOPED_TRACE("no space at write " + std::to_string(full_at));
    TempDir dir, journals;
    copy_host_files("host", dir);
    FullAtOneWrite files(journals.path(), full_at);
    testing::internal::CaptureStdout();
    const auto outcome = halvorn::installer::install_into(dir.path(), files);
    const std::string out = testing::internal::GetCapturedStdout();
    if (!files.hit()) break;
    ++cases;
    int whole = 0;
    for (std::size_t i = 0; i < outcome.files.size(); ++i) {
      const std::string name = outcome.files[i].path.filename().string();
      SCOPED_TRACE(name);
      const std::string now = read_bytes(dir / name);
      const bool is_installed =
          now == halvorn::testing::platform_text(read_bytes(installed / name));
      EXPECT_TRUE(is_installed || now == read_bytes(host / name)) << out;
      EXPECT_EQ(outcome.files[i].done, is_installed) << out;
      EXPECT_EQ(outcome.files[i].changed, is_installed) << out;
      whole += is_installed;
    }
    EXPECT_EQ(whole, 1) << "one write failed, so one file is left as it was:\n" << out;
    EXPECT_EQ(journals.names(), std::vector<std::string>{}) << out;
    if (HasFailure()) break;
  }
  EXPECT_GT(cases, 20);
}
