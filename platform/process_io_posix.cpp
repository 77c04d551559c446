// The process's environment and standard output on POSIX systems: setenv(3), dup2(2).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "platform/process_io.h"

namespace halvorn::platform {
namespace {

// Reads errno at the moment of the call, so a caller that cleans up first must save errno and put
// it back.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void flush_standard_output() {
  // While synchronised with stdio, cout passes its text to stdout, so it is flushed before
  // stdout's own buffer is written out.
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace

void set_environment_variable(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
    fail("cannot set the environment variable " + name);
  }
}

StandardOutputToFile::StandardOutputToFile(const std::filesystem::path& file) {
  flush_standard_output();
  // Close-on-exec covers only this descriptor; the duplicate that dup2 puts on 1 lacks the flag,
  // so programs started meanwhile inherit the redirected output.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot make " + file.string());
  saved_ = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || ::dup2(fd, 1) < 0) {
    const int error = errno;
    // The destructor does not run when a constructor throws, so the duplicate is closed here.
    if (saved_ >= 0) ::close(saved_);
    ::close(fd);
    errno = error;
    fail("cannot send the standard output to " + file.string());
  }
  ::close(fd);
}

StandardOutputToFile::~StandardOutputToFile() {
  // Must precede dup2, or text still buffered would land on the restored output.
  flush_standard_output();
  ::dup2(saved_, 1);
  ::close(saved_);
}

StandardOutputToStandardError::StandardOutputToStandardError() {
  flush_standard_output();
  std::cerr.flush();
  saved_ = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
  // If duplicating fails, dup2 is skipped and descriptor 1 stays untouched.
  if (saved_ < 0 || ::dup2(2, 1) < 0) {
    const int error = errno;
    if (saved_ >= 0) ::close(saved_);
    errno = error;
    fail("cannot send the standard output to the standard error");
  }
}

StandardOutputToStandardError::~StandardOutputToStandardError() {
  flush_standard_output();
  ::dup2(saved_, 1);
  ::close(saved_);
}

}  // namespace halvorn::platform
