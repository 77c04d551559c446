/*
 * Opens shared libraries at run time and looks up functions in them by name, with one
 * implementation on the Windows loader and one on dlopen. The constructor either leaves a usable
 * handle or throws, so the lookups do not check it again. Two helpers find the running program's
 * folder and set environment variables.
 */
#include "host/sim/loader.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#else
#include <dlfcn.h>
#include <stdlib.h>
#endif

namespace rotamor_sim {

#if defined(_WIN32)

Library::Library(const std::filesystem::path& file, const std::string& what)
    : file_(file), what_(what) {
  handle_ = reinterpret_cast<void*>(LoadLibraryW(file.wstring().c_str()));
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load the " + what + " " + file.string() + ": error " +
                             std::to_string(GetLastError()));
  }
}

void* Library::symbol(const char* name) const {
  void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
  if (address == nullptr) {
    throw std::runtime_error("the " + what_ + " " + file_.string() + " has no function " + name);
  }
  return address;
}

std::filesystem::path program_dir() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// An empty value removes the variable here, while the setenv branch keeps it, set to an empty
// text.
void set_env(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

#else

Library::Library(const std::filesystem::path& file, const std::string& what)
    : file_(file), what_(what) {
  // RTLD_NOW resolves the library's undefined functions during the load, so a missing one fails
  // here with a message instead of at a later call.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load the " + what + " " + file.string() + ": " + dlerror());
  }
}

void* Library::symbol(const char* name) const {
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    throw std::runtime_error("the " + what_ + " " + file_.string() + " has no function " + name);
  }
  return address;
}

std::filesystem::path program_dir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path();
}

void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

#endif

}  // namespace rotamor_sim
