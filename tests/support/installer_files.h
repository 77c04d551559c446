// Files for the installer tests, beside those of temp_files.h: the host's unpack folder, text
// with the platform's line ends, and a way to make folder permissions bite also for root.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "installer/line_file.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "tests/support/temp_files.h"

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>  // setenv
#endif

namespace halvorn::testing {

namespace fs = std::filesystem;

// Names `dir` as the host's unpack folder in the process environment, as the host does, or
// with nullptr takes the name away.
inline void set_bundle_dir(const fs::path* dir) {
#if defined(_WIN32)
  SetEnvironmentVariableW(L"ROTAMOR_BUNDLE_DIR", dir ? dir->c_str() : nullptr);
#else
  if (dir) {
    setenv("ROTAMOR_BUNDLE_DIR", dir->c_str(), 1);
  } else {
    unsetenv("ROTAMOR_BUNDLE_DIR");
  }
#endif
}

// `text` as the installer writes it: every LF as the platform's line end.
inline std::string platform_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += installer::kLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

#if defined(__linux__)
// Drops the capabilities that let root ignore file permissions, for the calling thread, while
// it lives: a folder without write permission then refuses new files for root too.
class PermissionsBite {
 public:
  PermissionsBite() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  PermissionsBite(const PermissionsBite&) = delete;
  PermissionsBite& operator=(const PermissionsBite&) = delete;
  ~PermissionsBite() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};
#endif

// A 64-bit FNV-1a hash as 16 hexadecimal digits, as the journals of earlier versions carry.
inline std::string fnv_hex(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kDigits[hash & 15];
  return out;
}

// The name that an earlier version gave the journal of `file` in the user's private folder.
inline std::string legacy_journal_name(const fs::path& file) {
  return "halvorn-rollback-" +
         fnv_hex(platform::path_to_utf8(fs::absolute(file).lexically_normal())) + ".journal";
}

// The real file system with the rollback journals in `folder`, a folder of the test's own, and
// in no other; a test derives from it to change more.
class JournalsIn : public platform::FileSystemWrapper {
 public:
  explicit JournalsIn(fs::path folder)
      : FileSystemWrapper(platform::default_file_system()), journals_(std::move(folder)) {}
  std::error_code journal_folder(fs::path& folder) override {
    folder = journals_;
    return {};
  }
  std::error_code journal_folders(std::vector<fs::path>& folders) override {
    folders = {journals_};
    return {};
  }
  const fs::path& journals() const { return journals_; }

 private:
  fs::path journals_;
};

// The real file system, but every replacement of a file by its rewritten copy fails.
class FailingRename : public platform::FileSystemWrapper {
 public:
  FailingRename() : FileSystemWrapper(platform::default_file_system()) {}
  std::error_code replace(const fs::path&, const fs::path&) override {
    return std::make_error_code(std::errc::io_error);
  }
};

}  // namespace halvorn::testing
