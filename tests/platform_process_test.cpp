// The process's environment and standard output, changed through the platform: what a program
// sets is what the platform and the file system read back, and the standard output goes to a
// file, descriptor and streams alike, until the redirection ends. And C streams opened by path,
// whatever letters the path holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/c_file.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process_io.h"
#include "tests/support/temp_files.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace platform = halvorn::platform;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;
using halvorn::testing::write_bytes;

// Written straight to descriptor 1, past the C and C++ streams, as a module's own library does.
void write_to_descriptor(const std::string& text) {
#if defined(_WIN32)
  ASSERT_EQ(_write(1, text.data(), static_cast<unsigned>(text.size())),
            static_cast<int>(text.size()));
#else
  ASSERT_EQ(::write(1, text.data(), text.size()), static_cast<ssize_t>(text.size()));
#endif
}

TEST(ProcessEnvironment, WhatIsSetIsWhatThePlatformAndTheFileSystemRead) {
  const std::string folder = reinterpret_cast<const char*>(u8"C:\\Users\\Zoë\\Данные\\host");
  const std::string long_value(300, 'x');
  for (const std::string& value : {folder, long_value, std::string("second value")}) {
    SCOPED_TRACE(value);
    platform::set_environment_variable("HALVORN_PROCESS_TEST", value);
    EXPECT_EQ(platform::default_platform().env("HALVORN_PROCESS_TEST"), value);
    EXPECT_EQ(platform::default_file_system().environment_variable("HALVORN_PROCESS_TEST"), value);
  }
}

TEST(ProcessEnvironment, NamesTheSystemCannotHoldAreRefused) {
  for (const std::string name : {"", "HALVORN=PROCESS"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(platform::set_environment_variable(name, "value"), std::system_error);
  }
}

TEST(StandardOutputToFile, CatchesStreamsAndDescriptorAndEmptiesTheFile) {
  TempDir dir;
  const fs::path log = dir / "out.txt";
  write_bytes(log, "an older content that must go\n");
  {
    const platform::StandardOutputToFile redirected(log);
    write_to_descriptor("descriptor\n");
    // Still in the streams' buffers when the redirection ends, which flushes them first.
    std::printf("printf\n");
    std::cout << "cout\n";
  }
  std::printf("after the end\n");
  std::fflush(stdout);
  EXPECT_EQ(read_bytes(log), "descriptor\nprintf\ncout\n");
}

TEST(StandardOutputToFile, NestedRedirectionsPutBackTheOneBefore) {
  TempDir dir;
  {
    const platform::StandardOutputToFile outer(dir / "outer.txt");
    std::printf("outer 1\n");
    {
      const platform::StandardOutputToFile inner(dir / "inner.txt");
      std::printf("inner\n");
    }
    std::printf("outer 2\n");
  }
  EXPECT_EQ(read_bytes(dir / "outer.txt"), "outer 1\nouter 2\n");
  EXPECT_EQ(read_bytes(dir / "inner.txt"), "inner\n");
}

TEST(StandardOutputToFile, AFileThatCannotBeMadeLeavesTheOutputWhereItWas) {
  TempDir dir;
  const fs::path missing = dir / "no such folder" / "out.txt";
  {
    const platform::StandardOutputToFile outer(dir / "outer.txt");
    try {
      const platform::StandardOutputToFile refused(missing);
      ADD_FAILURE() << "a file in a missing folder was made";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
    std::printf("still here\n");
  }
  EXPECT_EQ(read_bytes(dir / "outer.txt"), "still here\n");
  EXPECT_FALSE(fs::exists(missing));
}

TEST(CFile, OpensAPathOutsideTheAnsiCodePage) {
  TempDir dir;
  const std::string name = reinterpret_cast<const char*>(u8"Zoë Данные");
  const fs::path folder = dir / platform::path_from_utf8(name);
  fs::create_directory(folder);
  const fs::path file = folder / "trace.jsonl";
  for (const char* line : {"one\n", "two\n"}) {
    std::FILE* stream = platform::open_c_file(file, "ab");
    ASSERT_NE(stream, nullptr);
    std::fputs(line, stream);
    std::fclose(stream);
  }
  EXPECT_EQ(read_bytes(file), "one\ntwo\n");  // appended, and no line end changed
  EXPECT_EQ(platform::open_c_file(dir / "no such folder" / "x", "rb"), nullptr);
}

}  // namespace
