// Files for tests: a temporary folder of the test's own, and whole files as bytes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"

#if defined(_WIN32)
#include <random>
#else
#include <stdlib.h>
#endif

namespace halvorn::testing {

namespace fs = std::filesystem;

// A folder under the system's temporary folder whose name starts with `utf8_prefix` and ends in
// a part no other folder has, so that test programs running at the same time (several builds,
// several checkouts) never share one. It is removed with everything in it; what cannot be
// removed (on Windows a module still loaded from it) stays behind.
class TempDir {
 public:
  explicit TempDir(std::string_view utf8_prefix = "halvorn_test_") {
    const std::string prefix =
        platform::path_to_utf8(fs::temp_directory_path() / platform::path_from_utf8(utf8_prefix));
#if defined(_WIN32)
    std::random_device seed;
    for (int attempt = 0; path_.empty(); ++attempt) {
      if (attempt == 100) throw std::runtime_error("cannot make a folder " + prefix + "...");
      const fs::path candidate = platform::path_from_utf8(prefix + std::to_string(seed()));
      if (fs::create_directory(candidate)) path_ = candidate;
    }
#else
    std::string name = prefix + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + name);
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

// The whole file as bytes; empty when it cannot be read.
inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace halvorn::testing
