// Loading a shared library at run time by path and finding its operations by name, as the
// host does with the modules: dlopen/dlsym on POSIX, LoadLibraryExW/GetProcAddress on Windows.
//
// Used by the stand-in host program and by the tests that load the built modules; the modules
// themselves load nothing. A library's own dependencies are looked for beside it first (on
// POSIX through its $ORIGIN run path, on Windows through the altered search order), so a copy
// of a module in another folder is loaded with the libraries found there.
//
// Thread safety: the functions may be called from any thread; `last_error` is per thread.
#pragma once

#include <filesystem>
#include <string>

#if defined(_WIN32)
#include "platform/windows_text.h"
#else
#include <dlfcn.h>
#endif

namespace halvorn::platform {

// A loaded library, or nullptr.
using LibraryHandle = void*;

// Loads the library at `path` with all its dependencies resolved now; nullptr on failure,
// with the reason in `last_error()`.
inline LibraryHandle load_library(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  return reinterpret_cast<LibraryHandle>(
      LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

// The address of the operation `name` in `library`, or nullptr when it does not export one.
inline void* find_symbol(LibraryHandle library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

inline void unload_library(LibraryHandle library) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

// Why the last load on this thread failed. On POSIX the text names the missing dependency;
// Windows says only that a module was not found, with its error code (126).
inline std::string last_error() {
#if defined(_WIN32)
  const DWORD code = GetLastError();
  std::string message = "error " + std::to_string(code);
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length > 0) {
    std::string detail = windows::narrow(std::wstring_view(text, length));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    message += ": " + detail;
  }
  LocalFree(text);
  return message;
#else
  const char* text = dlerror();
  return text != nullptr ? text : "";
#endif
}

// The file name of a module built by this project: "Halvorn.dll" or "libHalvorn.so".
inline std::string library_file_name(const std::string& name) {
#if defined(_WIN32)
  return name + ".dll";
#else
  return "lib" + name + ".so";
#endif
}

// The running program's own file, as an absolute path.
inline std::filesystem::path executable_path() {
#if defined(_WIN32)
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) {
      buffer.resize(got);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
#else
  return std::filesystem::canonical("/proc/self/exe");
#endif
}

}  // namespace halvorn::platform
