// Platform services used by the strategy: wall time, the local date, sleeping the calling
// thread, the error message box, ending the process, the environment and the lines it writes
// to standard output.
//
// Everything the strategy needs from the operating system goes through `Platform`, so that a
// live run can be played in tests with virtual time, a recorded message box and a process exit
// that does not end the test program. `default_platform()` is the real one for the system the
// module was built for (one source file per operating system).
//
// Text: every std::string at this seam is UTF-8 (on Windows the system is asked for wide text
// and the answer converted). A path is built from such a text with `path_from_utf8`, never
// with the std::string constructor of std::filesystem::path, which on Windows may read the
// text in the ANSI code page and lose what that code page cannot hold.
//
// Thread safety: the real platform holds no state and may be used from any thread; a fake is
// used by one test thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn::platform {

// A calendar date in local time.
struct Date {
  int year;   // e.g. 2026
  int month;  // 1..12
  int day;    // 1..31
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Seconds since the epoch, with the fraction.
  virtual double now() = 0;
  // Today's date in local time.
  virtual Date local_date() = 0;
  // Blocks the calling thread for `seconds`.
  virtual void sleep(double seconds) = 0;
  // Shows an error box with `title` and `text`, owned by a hidden window that stays above all
  // others, and returns once the user has closed it. Without a desktop the title and the text
  // are written to standard error.
  virtual void error_box(std::string_view title, std::string_view text) = 0;
  // Ends the whole process at once with `status`: no clean-up, no return to the caller.
  [[noreturn]] virtual void exit_process(int status) = 0;
  // The value of the environment variable `name`, or no value when it is not set.
  virtual std::optional<std::string> env(const std::string& name) = 0;
  // Writes `line` and a line end to standard output and flushes it, so the line is seen at
  // once. A platform that plays many runs side by side overrides it to count or drop them.
  virtual void write_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

// The platform of the running system.
Platform& default_platform();

// True when standard error is a terminal (not a file or a pipe), for progress displays.
bool standard_error_is_terminal();

// From the first call on, an interrupt from the keyboard (Ctrl+C: SIGINT on POSIX, Ctrl+C or
// Ctrl+Break on Windows) no longer ends the process: it sets the returned flag, which stays
// set, so that a long computation can stop and report what it has done. A further interrupt,
// once the flag is set, ends the process as before. Every call returns the same flag.
const std::atomic<bool>& interrupt_flag();

// True when this process may make files in the folder `dir` (it exists, is a folder and grants
// this process writing); false otherwise. A check before long work, not a promise: the folder
// can change before the file is made.
bool may_write_in(const std::filesystem::path& dir);

// The path named by the UTF-8 text `utf8`, and back.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace halvorn::platform
