// The rollback journal of the in-place rewrite: a rewrite cut off at any point (a kill, here an
// exception that no code of the rewrite catches) leaves a file that the next run brings back to
// its old or its new content, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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
using halvorn::installer::Lines;
using halvorn::installer::Recovery;
using halvorn::platform::FileHandle;
using halvorn::testing::platform_text;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;
using halvorn::testing::write_bytes;

const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

// What a kill does to the rewrite: it stops, and nothing of it runs any more.
struct Killed {};

// Where a rewrite is cut off: after `bytes` bytes of the journal or of the file, or once the
// file is whole, before its journal is removed.
struct Cut {
  enum class In { kNowhere, kJournal, kFile, kJournalRemoval } in = In::kNowhere;
  std::size_t bytes = 0;
};

// The real file system, for a host folder that allows no new file (the journals go to a folder
// of the test's own), cut off where `cut` says: from there on, as in a killed process, nothing
// more is written or removed.
class NoNewFileFolder : public halvorn::testing::JournalsIn {
 public:
  NoNewFileFolder(const fs::path& journals, Cut cut = {}) : JournalsIn(journals), cut_(cut) {}

  std::error_code create_new(const fs::path& path, FileHandle& file) override {
    if (path.parent_path() != journals()) return std::make_error_code(std::errc::permission_denied);
    const std::error_code error = FileSystemWrapper::create_new(path, file);
    if (!error) journal_ = file;
    return error;
  }
  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    const std::error_code error = FileSystemWrapper::open_for_rewriting(path, file);
    if (!error) target_ = file;
    return error;
  }
  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    const bool counted = (cut_.in == Cut::In::kJournal && file == journal_) ||
                         (cut_.in == Cut::In::kFile && file == target_);
    if (dead_) throw Killed{};
    if (counted) {
      if (written_ >= cut_.bytes) die();
      size = std::min(size, cut_.bytes - written_);
    }
    const std::error_code error = FileSystemWrapper::write(file, data, size, wrote);
    if (counted) written_ += wrote;
    return error;
  }
  std::error_code remove(const fs::path& path) override {
    if (cut_.in == Cut::In::kJournalRemoval && path.parent_path() == journals()) die();
    if (dead_) return std::make_error_code(std::errc::io_error);
    return FileSystemWrapper::remove(path);
  }
  std::error_code close(FileHandle file) override {
    if (file == journal_) journal_ = halvorn::platform::kNoFile;
    if (file == target_) target_ = halvorn::platform::kNoFile;
    return FileSystemWrapper::close(file);
  }

 private:
  [[noreturn]] void die() {
    dead_ = true;
    throw Killed{};
  }

  Cut cut_;
  bool dead_ = false;
  FileHandle journal_ = halvorn::platform::kNoFile;
  FileHandle target_ = halvorn::platform::kNoFile;
  std::size_t written_ = 0;
};

class Journal : public testing::Test {
 protected:
  void SetUp() override { fs::copy_file(kHost / "index.html", file_); }

  // Rewrites the file from the host's page to the installed one, cut off where `cut` says.
  void rewrite(Cut cut) {
    NoNewFileFolder files(journals_.path(), cut);
    try {
      halvorn::installer::write_line_file(
          files, file_, halvorn::installer::read_line_file(kInstalled / "index.html"));
    } catch (const Killed&) {
    }
  }

  Recovery recover() {
    NoNewFileFolder files(journals_.path());
    return halvorn::installer::recover_interrupted_rewrite(files, file_);
  }

  TempDir dir_, journals_;
  const fs::path file_ = dir_ / "index.html";
  const std::string old_ = read_bytes(kHost / "index.html");
  const std::string new_ = platform_text(read_bytes(kInstalled / "index.html"));
};

TEST_F(Journal, EveryCutOffRewriteEndsOldOrNewAndAChangedFileIsLeftAlone) {
  using In = Cut::In;
  enum class End { kOld, kNew, kAsChanged };
  struct Case {
    const char* what;
    Cut cut;
    std::optional<std::string> then_file;  // what the file is made to hold before the next run
    Recovery recovery;
    End end;
  };
  const std::string edited = "edited by hand\n";
  const std::string newer = new_ + "<!-- the host's next version -->\n";
  const Case cases[] = {
      {"no cut", {}, std::nullopt, Recovery::kNoJournal, End::kNew},
      {"cut before the journal's first byte",
       {In::kJournal, 0},
       std::nullopt,
       Recovery::kJournalRemoved,
       End::kOld},
      {"cut inside the journal's header",
       {In::kJournal, 20},
       std::nullopt,
       Recovery::kJournalRemoved,
       End::kOld},
      {"cut inside the journal's old content",
       {In::kJournal, 400},
       std::nullopt,
       Recovery::kJournalRemoved,
       End::kOld},
      {"cut inside the journal's new content",
       {In::kJournal, 3000},
       std::nullopt,
       Recovery::kJournalRemoved,
       End::kOld},
      {"cut right after the file was emptied",
       {In::kFile, 0},
       std::nullopt,
       Recovery::kRestored,
       End::kOld},
      {"cut after one byte of the file",
       {In::kFile, 1},
       std::nullopt,
       Recovery::kRestored,
       End::kOld},
      {"cut half way through the file",
       {In::kFile, 1500},
       std::nullopt,
       Recovery::kRestored,
       End::kOld},
      {"cut after the file's last byte",
       {In::kJournalRemoval},
       std::nullopt,
       Recovery::kJournalRemoved,
       End::kNew},
      {"cut, then the old content put back",
       {In::kFile, 100},
       "old",
       Recovery::kJournalRemoved,
       End::kOld},
      {"cut, then the new content put in",
       {In::kFile, 100},
       "new",
       Recovery::kJournalRemoved,
       End::kNew},
      {"cut, then the file emptied", {In::kFile, 100}, "", Recovery::kRestored, End::kOld},
      // Neither old, nor new, nor what a cut-off write leaves: written since, so the file and
      // its journal are both kept.
      {"cut, then the file edited by hand",
       {In::kFile, 100},
       edited,
       Recovery::kKept,
       End::kAsChanged},
      {"cut after the file's last byte, then a newer version put in",
       {In::kJournalRemoval},
       newer,
       Recovery::kKept,
       End::kAsChanged},
      {"cut, then the old content with a line added put in",
       {In::kFile, 100},
       "old edited",
       Recovery::kKept,
       End::kAsChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(file_, old_);
    rewrite(c.cut);
    std::string changed;
    if (c.then_file) {
      changed = *c.then_file == "old"          ? old_
                : *c.then_file == "new"        ? new_
                : *c.then_file == "old edited" ? old_ + edited
                : *c.then_file == ""           ? std::string()
                : *c.then_file == edited       ? edited
                                               : newer;
      write_bytes(file_, changed);
    }
    EXPECT_EQ(recover(), c.recovery);
    EXPECT_EQ(read_bytes(file_), c.end == End::kOld ? old_ : c.end == End::kNew ? new_ : changed);
    if (c.end == End::kAsChanged) {
      EXPECT_EQ(journals_.names().size(), 1u) << "the journal of a changed file went";
      EXPECT_EQ(recover(), Recovery::kKept) << "a second run no longer says so";
      for (const std::string& name : journals_.names()) fs::remove(journals_ / name);
    } else {
      EXPECT_EQ(journals_.names(), std::vector<std::string>{}) << "the journal stayed";
      // A second run finds nothing more to do.
      EXPECT_EQ(recover(), Recovery::kNoJournal);
    }
  }
}

// The journal records the file's identity, the lengths and hashes of both contents, and both
// contents; it is named after the file's identity, and is readable by those who may read the
// file.
TEST_F(Journal, HoldsBothContentsBesideTheirFingerprints) {
  rewrite({Cut::In::kFile, 10});
  const std::vector<std::string> names = journals_.names();
  ASSERT_EQ(names.size(), 1u);
  NoNewFileFolder files(journals_.path());
  EXPECT_EQ(halvorn::installer::rollback_journals(files, file_),
            std::vector<fs::path>{journals_ / names[0]});
  halvorn::platform::FileIdentity identity;
  ASSERT_FALSE(files.file_identity(file_, identity));
  const std::string prefix = halvorn::installer::journal_name_prefix(identity);
  EXPECT_TRUE(names[0].starts_with(prefix) && names[0].ends_with(".journal")) << names[0];
  const std::string journal = read_bytes(journals_ / names[0]);
  const Lines header = halvorn::installer::split_lines(
      journal.substr(0, journal.size() - old_.size() - new_.size()));
  ASSERT_EQ(header.size(), 5u) << journal.substr(0, 300);
  EXPECT_EQ(header[0], "halvorn rollback journal 3\n");
  // "halvorn-<device>-<file id>-": the identity stands between the first dash and the last.
  EXPECT_EQ(header[1], "file " + prefix.substr(8, prefix.size() - 9) + "\n");
  EXPECT_EQ(header[2], "name 10 index.html\n");
  EXPECT_TRUE(header[3].starts_with("old " + std::to_string(old_.size()) + " ")) << header[3];
  EXPECT_TRUE(header[4].starts_with("new " + std::to_string(new_.size()) + " ")) << header[4];
  EXPECT_TRUE(journal.ends_with(old_ + new_));
#if !defined(_WIN32)
  // Whoever may read the file may read the journal; no one else may write it.
  const fs::perms file_mode = fs::status(file_).permissions() & fs::perms::all;
  const fs::perms expected =
      (file_mode & fs::perms::others_read) != fs::perms::none ? fs::perms(0644) : fs::perms(0600);
  EXPECT_EQ(fs::status(journals_ / names[0]).permissions() & fs::perms::all, expected);
  fs::remove(journals_ / names[0]);
  fs::permissions(file_, fs::perms(0600));
  write_bytes(file_, old_);
  rewrite({Cut::In::kFile, 10});
  ASSERT_EQ(journals_.names().size(), 1u);
  EXPECT_EQ(fs::status(journals_ / journals_.names()[0]).permissions() & fs::perms::all,
            fs::perms(0600));
  const std::string name = journals_.names()[0];
  // A journal others may write is never written into the file.
  fs::permissions(journals_ / name, fs::perms::group_write, fs::perm_options::add);
  EXPECT_EQ(recover(), Recovery::kUntrusted);
  EXPECT_EQ(read_bytes(file_).size(), 10u) << "an untrusted journal was used";
  EXPECT_EQ(journals_.names(), std::vector<std::string>{name}) << "an untrusted journal went";
  // Nor is a link in the journal's place followed, even to a journal of the user's own.
  fs::permissions(journals_ / name, fs::perms::group_write, fs::perm_options::remove);
  fs::rename(journals_ / name, dir_ / "journal elsewhere");
  fs::create_symlink(dir_ / "journal elsewhere", journals_ / name);
  EXPECT_EQ(recover(), Recovery::kUntrusted);
  EXPECT_EQ(read_bytes(file_).size(), 10u) << "a link was followed";
#endif
}

#if !defined(_WIN32)
// A path with a line break in it is only bytes of the journal's path.
TEST_F(Journal, AnyPathWorks) {
  const fs::path folder = dir_ / "host\nfolder";
  fs::create_directory(folder);
  const fs::path file = folder / "index.html";
  write_bytes(file, old_);
  NoNewFileFolder cut(journals_.path(), {Cut::In::kFile, 512});
  try {
    halvorn::installer::write_line_file(
        cut, file, halvorn::installer::read_line_file(kInstalled / "index.html"));
  } catch (const Killed&) {
  }
  ASSERT_EQ(read_bytes(file).size(), 512u);
  NoNewFileFolder files(journals_.path());
  EXPECT_EQ(halvorn::installer::recover_interrupted_rewrite(files, file), Recovery::kRestored);
  EXPECT_EQ(read_bytes(file), old_);
  EXPECT_EQ(journals_.names(), std::vector<std::string>{});
}
#endif

// A run looks for the journal in every journal folder, not only in the one it would use itself
// now; and a journal that an earlier version left in the user's private folder, named after
// the file's path, is still found there.
TEST_F(Journal, ARunFindsTheJournalOfAnEarlierRunElsewhere) {
  class Elsewhere : public NoNewFileFolder {
   public:
    Elsewhere(const fs::path& current, std::vector<fs::path> journals,
              std::vector<fs::path> private_folders)
        : NoNewFileFolder(current),
          journals_(std::move(journals)),
          private_(std::move(private_folders)) {}
    std::error_code journal_folders(std::vector<fs::path>& folders) override {
      folders = journals_;
      return {};
    }
    std::error_code private_folders(std::vector<fs::path>& folders) override {
      folders = private_;
      return {};
    }

   private:
    std::vector<fs::path> journals_, private_;
  };
  TempDir now;
  rewrite({Cut::In::kFile, 700});
  ASSERT_EQ(read_bytes(file_).size(), 700u);
  {
    Elsewhere files(now.path(), {now.path(), journals_.path()}, {});
    EXPECT_EQ(halvorn::installer::recover_interrupted_rewrite(files, file_), Recovery::kRestored);
    EXPECT_EQ(read_bytes(file_), old_);
    EXPECT_EQ(journals_.names(), std::vector<std::string>{});
  }
  // The earlier version's journal: its path by its length, then as now.
  const std::string path = halvorn::platform::path_to_utf8(fs::absolute(file_));
  const std::string cut = new_.substr(0, 300);
  write_bytes(file_, cut);
  TempDir legacy;
  const fs::path journal = legacy / halvorn::testing::legacy_journal_name(file_);
  write_bytes(journal, "halvorn rollback journal 2\npath " + std::to_string(path.size()) + " " +
                           path + "\nold " + std::to_string(old_.size()) + " " +
                           halvorn::testing::fnv_hex(old_) + "\nnew " +
                           std::to_string(new_.size()) + " " + halvorn::testing::fnv_hex(new_) +
                           "\n" + old_ + new_);
  fs::permissions(journal, fs::perms(0600));
  Elsewhere files(now.path(), {now.path()}, {legacy.path()});
  EXPECT_EQ(halvorn::installer::recover_interrupted_rewrite(files, file_), Recovery::kRestored);
  EXPECT_EQ(read_bytes(file_), old_);
  EXPECT_EQ(legacy.names(), std::vector<std::string>{});
}

// A folder that takes the new file but refuses it the old file's name (EPERM, EACCES: a sticky
// folder and another user's file) gets the file rewritten in place; other failures stay ones.
TEST_F(Journal, ARefusedRenameRewritesInPlace) {
  struct Case {
    std::errc error;
    bool in_place;
  };
  for (const Case c :
       {Case{std::errc::operation_not_permitted, true}, Case{std::errc::permission_denied, true},
        Case{std::errc::io_error, false}}) {
    SCOPED_TRACE(std::make_error_code(c.error).message());
    class RefusedRename : public halvorn::testing::JournalsIn {
     public:
      RefusedRename(const fs::path& journals, std::errc error)
          : JournalsIn(journals), error_(error) {}
      std::error_code replace(const fs::path&, const fs::path&) override {
        return std::make_error_code(error_);
      }

     private:
      std::errc error_;
    } files(journals_.path(), c.error);
    write_bytes(file_, old_);
    const auto lines = halvorn::installer::read_line_file(kInstalled / "index.html");
    if (c.in_place) {
      EXPECT_EQ(halvorn::installer::write_line_file(files, file_, lines),
                halvorn::installer::Rewrite::kInPlace);
      EXPECT_EQ(read_bytes(file_), new_);
    } else {
      EXPECT_THROW(halvorn::installer::write_line_file(files, file_, lines), std::system_error);
      EXPECT_EQ(read_bytes(file_), old_);
    }
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"index.html"}) << "a temporary file stayed";
    EXPECT_EQ(journals_.names(), std::vector<std::string>{});
  }
}

// A journal under the file's name that was made for another path is not this file's.
TEST_F(Journal, AJournalOfAnotherFileIsLeftAlone) {
  const fs::path other = dir_ / "other.html";
  fs::copy_file(kHost / "index.html", other);
  NoNewFileFolder cut(journals_.path(), {Cut::In::kFile, 10});
  try {
    halvorn::installer::write_line_file(cut, other, {"the other file's new content\n"});
  } catch (const Killed&) {
  }
  NoNewFileFolder files(journals_.path());
  const std::vector<fs::path> journals = halvorn::installer::rollback_journals(files, other);
  ASSERT_EQ(journals.size(), 1u);
  halvorn::platform::FileIdentity identity;
  ASSERT_FALSE(files.file_identity(file_, identity));
  fs::rename(journals[0],
             journals_ / (halvorn::installer::journal_name_prefix(identity) + "1-0.journal"));
  EXPECT_EQ(recover(), Recovery::kUntrusted);
  EXPECT_EQ(read_bytes(file_), old_);
}

// The next installer run mends the file before anything else, says so, and then installs.
TEST_F(Journal, TheNextRunRestoresThenInstalls) {
  fs::copy_file(kHost / "scripts.js", dir_ / "scripts.js");
  rewrite({Cut::In::kFile, 700});
  ASSERT_EQ(read_bytes(file_).size(), 700u);
  NoNewFileFolder files(journals_.path());
  testing::internal::CaptureStdout();
  const auto outcome = halvorn::installer::install_into(dir_.path(), files);
  const Lines printed = halvorn::installer::split_lines(testing::internal::GetCapturedStdout());
  ASSERT_FALSE(printed.empty());
  EXPECT_TRUE(printed[0].starts_with("Restored '")) << printed[0];
  EXPECT_TRUE(outcome.all_done());
  EXPECT_EQ(read_bytes(file_), new_);
  EXPECT_EQ(read_bytes(dir_ / "scripts.js"), platform_text(read_bytes(kInstalled / "scripts.js")));
  EXPECT_EQ(journals_.names(), std::vector<std::string>{});
}

// Where no folder at all may be written, there is no journal, and the file is not overwritten.
TEST_F(Journal, WithoutAJournalFolderTheFileIsLeftAsItWas) {
  class RefusingJournals : public NoNewFileFolder {
   public:
    using NoNewFileFolder::NoNewFileFolder;
    std::error_code create_new(const fs::path&, FileHandle&) override {
      return std::make_error_code(std::errc::permission_denied);
    }
  };
  NoNewFileFolder missing_folder(dir_ / "missing");
  RefusingJournals refusing_folder(journals_.path());
  for (halvorn::platform::FileSystem* files :
       std::vector<halvorn::platform::FileSystem*>{&missing_folder, &refusing_folder}) {
    testing::internal::CaptureStdout();
    const auto outcome = halvorn::installer::install_into(dir_.path(), *files);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("cannot write the rollback journal"), std::string::npos) << printed;
    EXPECT_NE(printed.find("which was left as it was"), std::string::npos) << printed;
    EXPECT_FALSE(outcome.files[0].done);
    EXPECT_EQ(read_bytes(file_), old_);
  }
}

}  // namespace
