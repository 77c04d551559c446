// Opening a C stream (std::FILE) by std::filesystem path on every system: std::fopen takes a
// narrow text, which on Windows is read in the ANSI code page and cannot name every folder, so
// there the path's wide text goes to _wfopen.
//
// Thread safety: as std::fopen.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace halvorn::platform {

// Opens `path` with std::fopen's `mode` ("ab", "rb", ...). nullptr on failure, with errno set.
inline std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  const std::string narrow_mode(mode);
  const std::wstring wide_mode(narrow_mode.begin(), narrow_mode.end());  // ASCII letters only
  return _wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace halvorn::platform
