// Files for the installer tests: a private temporary folder, whole-file bytes, text with the
// platform's line ends, and a way to make folder permissions bite also for root.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "installer/line_file.h"
#include "platform/file_system.h"

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace halvorn::testing {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
#if defined(_WIN32)
    path_ = fs::temp_directory_path() /
            ("halvorn_installer_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
             std::to_string(GetCurrentProcessId()));
    fs::create_directories(path_);
#else
    std::string name = (fs::temp_directory_path() / "halvorn_installer_XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

  // The names in the folder, to show that no temporary file was left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  fs::path path_;
};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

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

// The real file system, but every replacement of a file by its rewritten copy fails.
class FailingRename : public platform::FileSystemWrapper {
 public:
  FailingRename() : FileSystemWrapper(platform::default_file_system()) {}
  std::error_code replace(const fs::path&, const fs::path&) override {
    return std::make_error_code(std::errc::io_error);
  }
};

}  // namespace halvorn::testing
