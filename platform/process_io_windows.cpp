// The process's environment and standard output on Windows: SetEnvironmentVariableW and the C
// runtime's _wputenv_s, its descriptors through _dup2.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "platform/process_io.h"
#include "platform/windows_text.h"

namespace halvorn::platform {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void flush_standard_output() {
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace

void set_environment_variable(const std::string& name, const std::string& value) {
  const std::string what = "cannot set the environment variable " + name;
  if (name.empty() || name.find('=') != std::string::npos) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), what);
  }
  const std::wstring wide_name = windows::widen(name);
  const std::wstring wide_value = windows::widen(value);
  // Both copies: the process's block (which GetEnvironmentVariableW and child processes see) and
  // the C runtime's (which getenv sees), each as wide text so that any UTF-8 value survives.
  if (!SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str())) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
  }
  if (const errno_t error = _wputenv_s(wide_name.c_str(), wide_value.c_str()); error != 0) {
    throw std::system_error(error, std::generic_category(), what);
  }
}

StandardOutputToFile::StandardOutputToFile(const std::filesystem::path& file) {
  flush_standard_output();
  const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) fail("cannot make " + file.string());
  saved_ = _dup(1);
  if (saved_ < 0 || _dup2(fd, 1) != 0) {
    const int error = errno;
    if (saved_ >= 0) _close(saved_);
    _close(fd);
    errno = error;
    fail("cannot send the standard output to " + file.string());
  }
  _close(fd);
}

StandardOutputToFile::~StandardOutputToFile() {
  flush_standard_output();
  _dup2(saved_, 1);
  _close(saved_);
}

StandardOutputToStandardError::StandardOutputToStandardError() {
  flush_standard_output();
  std::fflush(stderr);
  saved_ = _dup(1);
  if (saved_ < 0 || _dup2(2, 1) != 0) {
    const int error = errno;
    if (saved_ >= 0) _close(saved_);
    errno = error;
    fail("cannot send the standard output to the standard error");
  }
}

StandardOutputToStandardError::~StandardOutputToStandardError() {
  flush_standard_output();
  _dup2(saved_, 1);
  _close(saved_);
}

}  // namespace halvorn::platform
