// Reading line files and replacing them atomically.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/line_file.h"
#include "platform/file_system.h"
#include "tests/support/installer_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::installer::Lines;
using halvorn::installer::read_line_file;
using halvorn::installer::split_lines;
using halvorn::installer::write_line_file;
using halvorn::testing::FailingRename;
using halvorn::testing::platform_text;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;
using halvorn::testing::write_bytes;

// The held form drops which line end the file used but keeps whether the last line had one: "b"
// stays without LF when no line end follows it. Empty text gives no lines at all, not one empty
// line.
TEST(LineFile, EveryKindOfLineEndEndsOneLineHeldAsLf) {
  struct Case {
    const char* bytes;
    Lines lines;
  };
  // CR followed by LF counts once, so in "a\r\r\nb" the first CR ends "a", the second pairs with
  // the LF to end an empty line, and "b" is left: three pieces.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"a\rb\r", {"a\n", "b\n"}},
      {"a\r\n\r\nb", {"a\n", "\n", "b"}},
      {"a\n\rb", {"a\n", "\n", "b"}},  // LF then CR: two line ends
      {"a\r\r\nb", {"a\n", "\n", "b"}},
      {"\n", {"\n"}},
      {"x\xe9y\n", {"x\xe9y\n"}},  // bytes of the platform's encoding pass through
  };
  for (const Case& c : cases) EXPECT_EQ(split_lines(c.bytes), c.lines) << "bytes: " << c.bytes;
}

TEST(LineFile, WritesEveryLfAsThePlatformLineEnd) {
  TempDir dir;
  const fs::path file = dir / "page.html";
  write_bytes(file, "old\r\n");
  // A piece need not be exactly one line. "two\nthree" has an LF inside and gets its last line end
  // from the next piece, so the writer has to translate LFs wherever they stand and add none
  // between pieces; these four pieces make four lines.
  write_line_file(file, {"one\n", "\n", "two\nthree", "\n"});
  EXPECT_EQ(read_bytes(file), platform_text("one\n\ntwo\nthree\n"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"page.html"});
}

TEST(LineFile, MissingFileFailsToReadWithItsName) {
  TempDir dir;
  try {
    read_line_file(dir / "absent.js");
    FAIL() << "read a missing file";
  } catch (const std::system_error& e) {
    // Comparing with std::errc goes through the portable error condition, so the check holds for
    // an errno value as well as for a Windows error code.
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find("absent.js"), std::string::npos) << e.what();
  }
}

// On POSIX systems a folder can be opened for reading and only the read itself fails, so checking
// the open alone would let a folder pass as an empty file.
TEST(LineFile, FolderFailsToRead) {
  TempDir dir;
  EXPECT_THROW(read_line_file(dir.path()), std::system_error);
}

TEST(LineFile, FailedRenameLeavesOldFileWholeAndNoTemporaryFile) {
  TempDir dir;
  const fs::path file = dir / "scripts.js";
  write_bytes(file, "old content\r\n");
  // The failure is reported by an exception, and by then the temporary file must be gone again,
  // which the folder listing below shows.
  FailingRename failing;
  EXPECT_THROW(write_line_file(failing, file, {"new\n"}), std::system_error);
  EXPECT_EQ(read_bytes(file), "old content\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"scripts.js"});
}

// A replacement that fails after taking the old file away leaves the new content in the
// temporary file alone: that file stays, is named in the error, and no clean-up removes it.
TEST(LineFile, ReplacementThatLosesTheOldFileKeepsTheNewContent) {
  // Deletes the target and then reports an error without touching the source, so the temporary
  // file is the only place left that holds any content. Everything not overridden goes to the
  // default file system.
  struct LosesTheOldFile : halvorn::platform::FileSystemWrapper {
    LosesTheOldFile() : FileSystemWrapper(halvorn::platform::default_file_system()) {}
    std::error_code replace(const fs::path&, const fs::path& to) override {
      fs::remove(to);
      return std::make_error_code(std::errc::io_error);
    }
    bool process_running(std::uint64_t) override { return false; }  // as after a crash
  } loses;
  TempDir dir;
  const fs::path file = dir / "index.html";
  write_bytes(file, "old\n");
  std::string message;
  try {
    write_line_file(loses, file, {"new\n"});
    FAIL() << "a failed replacement was not reported";
  } catch (const std::system_error& e) {
    message = e.what();
  }
  // The temporary file's name is not known beforehand, so it is taken from the folder listing. The
  // size check must be fatal, since names[0] is read right after it.
  const std::vector<std::string> names = dir.names();
  ASSERT_EQ(names.size(), 1u) << "the new content was not kept";
  EXPECT_NE(message.find(names[0]), std::string::npos) << message;
  EXPECT_EQ(read_bytes(dir / names[0]), platform_text("new\n"));
  // No process counts as running here, so the clean-up cannot spare the file on the ground that
  // its writer is still alive; it must return 0 and leave the file for another reason.
  EXPECT_EQ(halvorn::installer::remove_stale_temporary_files(loses, dir.path()), 0);
  EXPECT_EQ(dir.names(), names);
  // A rewrite that creates the file, and fails, keeps nothing: there was nothing to lose.
  const fs::path fresh = dir / "scripts.js";
  // Removing a target that does not exist is no error for fs::remove, so the same replace fails
  // here too. The listing still holds just the file kept from the first write.
  EXPECT_THROW(write_line_file(loses, fresh, {"new\n"}), std::system_error);
  EXPECT_EQ(dir.names(), names);
}

// A write that reports no byte written and no error would be retried for ever.
TEST(LineFile, WriteOfNothingIsAFailedWrite) {
  struct WritesNothing : halvorn::platform::FileSystemWrapper {
    WritesNothing() : FileSystemWrapper(halvorn::platform::default_file_system()) {}
    std::error_code write(halvorn::platform::FileHandle, const char*, std::size_t,
                          std::size_t& wrote) override {
      wrote = 0;
      return {};
    }
  } writes_nothing;
  TempDir dir;
  const fs::path file = dir / "scripts.js";
  write_bytes(file, "old\n");
  // The file system hands back no error code in this case, so write_line_file has to raise an
  // error of its own, and that one must name the file too.
  try {
    write_line_file(writes_nothing, file, {"new\n"});
    FAIL() << "a write of nothing succeeded";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("scripts.js"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_bytes(file), "old\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"scripts.js"});
}

// Only once the folder's entries are on the disk does a power loss keep the replacement.
TEST(LineFile, ReplacementIsFollowedBySyncOfItsFolder) {
  struct Recording : halvorn::platform::FileSystemWrapper {
    Recording() : FileSystemWrapper(halvorn::platform::default_file_system()) {}
    // Each override records its call before passing it on, so the list shows the order in which
    // the calls were made.
    std::error_code replace(const fs::path& from, const fs::path& to) override {
      calls.push_back("replace " + to.filename().string());
      return FileSystemWrapper::replace(from, to);
    }
    std::error_code sync_folder(const fs::path& folder) override {
      calls.push_back("sync folder " + folder.string());
      return FileSystemWrapper::sync_folder(folder);
    }
    std::vector<std::string> calls;
  } recording;
  TempDir dir;
  write_bytes(dir / "index.html", "old\n");
  write_line_file(recording, dir / "index.html", {"new\n"});
  // Comparing the whole list checks number and order at once: a sync before the replacement, a
  // second sync or one of another folder would fail.
  EXPECT_EQ(recording.calls,
            (std::vector<std::string>{"replace index.html", "sync folder " + dir.path().string()}));
  EXPECT_EQ(read_bytes(dir / "index.html"), platform_text("new\n"));
}

TEST(LineFile, FolderInPlaceOfTheTargetMakesTheRealRenameFail) {
  TempDir dir;
  const fs::path target = dir / "index.html";
  fs::create_directory(target);
  // The file inside shows afterwards that the folder is the same one, neither emptied nor made
  // anew.
  write_bytes(target / "inside", "kept");
  EXPECT_THROW(write_line_file(target, {"new\n"}), std::system_error);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_bytes(target / "inside"), "kept");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"index.html"});
}

#if !defined(_WIN32)
// A folder that refuses new files leaves no room for a temporary file; a file that may itself
// be written is then overwritten where it stands, keeping its mode, and the user is told.
TEST(LineFile, UnwritableFolderRewritesAWritableFileInPlace) {
  TempDir dir;
  const fs::path file = dir / "index.html";
  write_bytes(file, "T\nold\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Read and execute without write: files in the folder can still be listed and opened, but none
  // can be created, renamed or deleted there.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  std::string printed;
  {
#if defined(__linux__)
    // Root on Linux is not held back by permission bits, and the folder would then accept the
    // temporary file. The object lives until the end of this block, so it covers both edits.
    halvorn::testing::PermissionsBite as_for_everyone;
#endif
    testing::internal::CaptureStdout();
    // The two edits run in turn on the same file: "T\nold\n" becomes "T\nX\nold\n", and deleting
    // the block "old" leaves "T\nX\n".
    add_code_after_line(file, "\nX\n", "T");
    EXPECT_NO_THROW(delete_blocks_from_js_file(file, {"old"}));
    printed = testing::internal::GetCapturedStdout();
  }
  // Write permission has to come back before the test ends, as nothing in the folder can be
  // deleted without it.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(read_bytes(file), "T\nX\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string line = halvorn::installer::rewritten_in_place_message(file) + "\n";
  // Each of the two edits rewrites the file in place and tells the user once, hence the same line
  // twice.
  EXPECT_EQ(printed, line + line);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"index.html"});
}

TEST(LineFile, UnwritableFolderAndReadOnlyFileLeaveTheFileWhole) {
  TempDir dir;
  const fs::path file = dir / "index.html";
  write_bytes(file, "old\n");
  // Now both ways are closed: the folder takes no temporary file, and the file itself cannot be
  // opened for writing.
  fs::permissions(file, fs::perms::owner_read);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
#if defined(__linux__)
    halvorn::testing::PermissionsBite as_for_everyone;
#endif
    try {
      write_line_file(file, {"new\n"});
      FAIL() << "wrote a read-only file in a folder without write permission";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::permission_denied) << e.what();
    }
  }
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(read_bytes(file), "old\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"index.html"});
}

// The rename would replace a file that may not be written, as long as its folder may be; a
// read-only file must come out of a rewrite as it went in.
TEST(LineFile, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const fs::path file = dir / "index.html";
  write_bytes(file, "old\n");
  // The folder keeps its write permission, so a rename would succeed; the refusal has to come from
  // looking at the file's own permissions.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  {
#if defined(__linux__)
    halvorn::testing::PermissionsBite as_for_everyone;
#endif
    try {
      write_line_file(file, {"new\n"});
      FAIL() << "replaced a file without write permission";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::permission_denied) << e.what();
      EXPECT_NE(std::string(e.what()).find("index.html"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(read_bytes(file), "old\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"index.html"});
}

TEST(LineFile, ReplacementKeepsPermissionBitsAndLinks) {
  TempDir dir;
  const fs::path real = dir / "real.js";
  const fs::path link = dir / "scripts.js";
  write_bytes(real, "old\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link's target is relative and is resolved from the link's own folder, not from the working
  // directory.
  fs::create_symlink("real.js", link);

  // Writing through the link must reach real.js. A rename onto the link's own path would put a
  // plain file in its place and leave real.js with the old text.
  write_line_file(link, {"new\n"});

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(real), "new\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"real.js", "scripts.js"}));
}
#endif

#if defined(_WIN32)
// The rewritten file replaces the old one as the same file to Windows: its attributes stay.
TEST(LineFile, ReplacementKeepsTheFileAttributes) {
  TempDir dir;
  const fs::path file = dir / "index.html";
  write_bytes(file, "T\nold\n");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  // Fatal, because without these attributes set the comparison at the end would say nothing about
  // keeping them.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), kept));
  testing::internal::CaptureStdout();
  add_code_after_line(file, "\nX\n", "T");
  // An in-place rewrite would keep the attributes as well, but it prints a message; empty output
  // shows that the file was really replaced.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_bytes(file), platform_text("T\nX\nold\n"));
  // Masked with `kept`, so that other attributes the system may set do not matter.
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & kept, kept);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"index.html"});
}
#endif

}  // namespace
