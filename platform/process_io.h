// Changes to the running process that a program makes before it loads a module: setting an
// environment variable, and sending the standard output to a file for a while.
//
// Both act on the whole process, beneath the C and C++ libraries: the environment as the system
// holds it (on Windows the process's wide-text block, which a DLL reads, and the C runtime's
// copy), and the standard output on descriptor 1, so that a module's own streams are caught too
// (on Windows a DLL carries its own C++ library but shares the C runtime's descriptors).
//
// Text: names and values are UTF-8; paths are std::filesystem paths.
//
// Thread safety: none. Call them while no other thread reads the environment or writes to the
// standard output.
#pragma once

#include <filesystem>
#include <string>

namespace halvorn::platform {

// Sets the environment variable `name` to `value` for this process and what it loads or starts
// from now on. Throws std::system_error when the system refuses (an empty name, or one holding
// '='). On Windows an empty value stays in the process's block, which the platform reads, while
// the C runtime's copy drops the variable (its getenv then finds none).
void set_environment_variable(const std::string& name, const std::string& value);

// While it lives, what this process writes to its standard output goes to `file`, made afresh
// (emptied when it exists), instead; its end puts the standard output back. Both ends flush the
// C and C++ streams first, so nothing written before lands on the wrong side.
class StandardOutputToFile {
 public:
  // Throws std::system_error naming `file`, with the standard output unchanged, when `file`
  // cannot be made or the standard output cannot be moved.
  explicit StandardOutputToFile(const std::filesystem::path& file);
  StandardOutputToFile(const StandardOutputToFile&) = delete;
  StandardOutputToFile& operator=(const StandardOutputToFile&) = delete;
  ~StandardOutputToFile();

 private:
  int saved_ = -1;  // a duplicate of descriptor 1 as it was, put back at the end
};

// While it lives, what this process writes to its standard output goes to its standard error
// instead (so that a program's own output on the standard output stays alone there); its end
// puts the standard output back. Both ends flush the C and C++ streams first.
class StandardOutputToStandardError {
 public:
  // Throws std::system_error, with the standard output unchanged, when it cannot be moved.
  StandardOutputToStandardError();
  StandardOutputToStandardError(const StandardOutputToStandardError&) = delete;
  StandardOutputToStandardError& operator=(const StandardOutputToStandardError&) = delete;
  ~StandardOutputToStandardError();

 private:
  int saved_ = -1;  // a duplicate of descriptor 1 as it was, put back at the end
};

}  // namespace halvorn::platform
