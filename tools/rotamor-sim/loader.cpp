#include "tools/rotamor-sim/loader.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/library_loader.h"

namespace rotamor_sim {

namespace platform = halvorn::platform;

Library::Library(const std::filesystem::path& file, const std::string& what)
    : file_(file), what_(what) {
  handle_ = platform::load_library(file);
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load the " + what + " " + file.string() + ": " +
                             platform::last_error());
  }
}

void* Library::symbol(const char* name) const {
  void* address = platform::find_symbol(handle_, name);
  if (address == nullptr) {
    throw std::runtime_error("the " + what_ + " " + file_.string() + " has no function " + name);
  }
  return address;
}

std::filesystem::path program_dir() { return platform::executable_path().parent_path(); }

void set_env(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// The redirection is made on descriptor 1, beneath the C and C++ streams, so that it also
// catches a module's own streams (on Windows a DLL carries its own C++ library, but shares the
// C runtime's descriptors with the program).
StdoutToFile::StdoutToFile(const std::filesystem::path& file) {
  std::cout.flush();
  std::fflush(stdout);
#if defined(_WIN32)
  const int fd =
      _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) throw std::runtime_error("cannot make " + file.string());
  saved_ = _dup(1);
  _dup2(fd, 1);
  _close(fd);
#else
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot make " + file.string());
  saved_ = dup(1);
  dup2(fd, 1);
  close(fd);
#endif
}

StdoutToFile::~StdoutToFile() {
  std::cout.flush();
  std::fflush(stdout);
#if defined(_WIN32)
  _dup2(saved_, 1);
  _close(saved_);
#else
  dup2(saved_, 1);
  close(saved_);
#endif
}

}  // namespace rotamor_sim
