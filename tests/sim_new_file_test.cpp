// The data folder's file creation through the file seam: a failing step of the system leaves no
// half-written file behind, short writes are completed, and the files are the owner's alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>

#include "host/sim/new_file.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
namespace platform = halvorn::platform;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;
using halvorn::testing::write_bytes;
using rotamor_sim::append_to_file;
using rotamor_sim::write_new_file;

// The real file system, but writes take at most `chunk` bytes and the step named by `fault`
// fails: the write numbered `failing_write` (from 1) fails outright or makes no progress, or the
// close fails.
class FaultyFiles : public platform::FileSystemWrapper {
 public:
  enum class Fault { kNone, kWriteFails, kWriteStalls, kCloseFails };
  FaultyFiles(Fault fault, std::size_t chunk, int failing_write = 1)
      : FileSystemWrapper(platform::default_file_system()),
        fault_(fault),
        chunk_(chunk),
        failing_write_(failing_write) {}

  std::error_code write(platform::FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    ++writes_;
    if (writes_ == failing_write_ && fault_ == Fault::kWriteFails) {
      return std::make_error_code(std::errc::no_space_on_device);
    }
    if (writes_ == failing_write_ && fault_ == Fault::kWriteStalls) {
      wrote = 0;
      return {};
    }
    return FileSystemWrapper::write(file, data, std::min(size, chunk_), wrote);
  }
  std::error_code close(platform::FileHandle file) override {
    const std::error_code closed = FileSystemWrapper::close(file);
    if (fault_ == Fault::kCloseFails) return std::make_error_code(std::errc::io_error);
    return closed;
  }

 private:
  Fault fault_;
  std::size_t chunk_;
  int failing_write_;
  int writes_ = 0;
};
using Fault = FaultyFiles::Fault;

struct FaultCase {
  const char* name;
  Fault fault;
  std::errc reason;
};
const FaultCase kFaults[] = {
    {"a write fails", Fault::kWriteFails, std::errc::no_space_on_device},
    {"a write makes no progress", Fault::kWriteStalls, std::errc::io_error},
    {"the close fails", Fault::kCloseFails, std::errc::io_error},
};

// The reason and the text of what `write` threw, or none when it returned.
template <class Write>
std::optional<std::system_error> thrown_by(Write write) {
  try {
    write();
  } catch (const std::system_error& e) {
    return e;
  }
  return std::nullopt;
}

TEST(SimNewFile, AFailingStepLeavesNoNewFileAndNamesIt) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "report-0001.eml";
    FaultyFiles files(c.fault, 4, 2);  // after a first part is in the file
    const auto error = thrown_by([&] { write_new_file(file, "a message of some length", files); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), c.reason);
    EXPECT_NE(std::string(error->what()).find(file.string()), std::string::npos) << error->what();
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
  }
}

TEST(SimNewFile, AFailingAppendIsReportedAndNamesTheFile) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "runs.jsonl";
    write_bytes(file, "line 1\n");
    FaultyFiles files(c.fault, 1000);
    const auto error = thrown_by([&] { append_to_file(file, "line 2\n", files); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), c.reason);
    EXPECT_NE(std::string(error->what()).find(file.string()), std::string::npos) << error->what();
    if (c.fault != Fault::kCloseFails) {
      EXPECT_EQ(read_bytes(file), "line 1\n");
    }
  }
}

TEST(SimNewFile, ShortWritesAreCompleted) {
  TempDir dir;
  FaultyFiles one_byte_at_a_time(Fault::kNone, 1);
  ASSERT_TRUE(write_new_file(dir / "new.txt", "whole text", one_byte_at_a_time));
  EXPECT_EQ(read_bytes(dir / "new.txt"), "whole text");
  append_to_file(dir / "appended.txt", "first ", one_byte_at_a_time);
  append_to_file(dir / "appended.txt", "second", one_byte_at_a_time);
  EXPECT_EQ(read_bytes(dir / "appended.txt"), "first second");
}

TEST(SimNewFile, AnExistingNameIsLeftAlone) {
  TempDir dir;
  write_bytes(dir / "taken.txt", "old");
  EXPECT_FALSE(write_new_file(dir / "taken.txt", "new"));
  EXPECT_EQ(read_bytes(dir / "taken.txt"), "old");
}

#if !defined(_WIN32)
TEST(SimNewFile, FilesAreTheOwnersAlone) {
  TempDir dir;
  ASSERT_TRUE(write_new_file(dir / "new.txt", "x"));
  append_to_file(dir / "appended.txt", "x");
  for (const char* name : {"new.txt", "appended.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}
#endif

}  // namespace
