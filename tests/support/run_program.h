// Runs a program of the build as a user would from a shell: in a folder of the test's own, its
// standard output and error captured in files there.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/temp_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace halvorn::testing {

// How a program run ended: its exit status, and what it printed, with LF line ends.
struct ProgramRun {
  int status = -1;
  std::string out, err;

  std::string last_line() const {
    const auto end = out.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const auto start = out.rfind('\n', end);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return out.substr(first, end - first + 1);
  }
};

namespace detail {
#if defined(_WIN32)
inline std::wstring quote(const fs::path& word) { return L"\"" + word.wstring() + L"\""; }
#else
inline std::string quote(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
#endif

// The text with the platform's line ends turned into LF.
inline std::string lf_text(const std::string& text) {
#if defined(_WIN32)
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
#else
  return text;
#endif
}
}  // namespace detail

// Runs `program` with `args` (each passed as one word, however it is spelt) in `dir`, with
// `env` ("NAME=VALUE", or nothing) added to its environment. Its output goes to dir/out.txt and
// dir/err.txt, which stay there.
inline ProgramRun run_program(const fs::path& dir, const fs::path& program,
                              const std::vector<std::string>& args, const std::string& env = "") {
  using detail::quote;
  ProgramRun run;
  // A run that could not start leaves no output of an earlier run behind to be read as its own.
  std::error_code ignored;
  fs::remove(dir / "out.txt", ignored);
  fs::remove(dir / "err.txt", ignored);
  std::string start_failure;
#if defined(_WIN32)
  // cmd /c drops the outer quotes; the child inherits this process's environment.
  std::wstring command = L"\"cd /d " + quote(dir) + L" && " + quote(program);
  for (const auto& a : args) command += L" " + quote(fs::path(a));
  command += L" >out.txt 2>err.txt\"";
  const std::size_t equals = env.find('=');
  const std::wstring name = fs::path(env.substr(0, equals)).wstring();
  if (!env.empty()) {
    SetEnvironmentVariableW(name.c_str(), fs::path(env.substr(equals + 1)).c_str());
  }
  // Under Wine, starting the command interpreter has been seen to fail now and then, when
  // many programs start at once: _wsystem then answers -1 with errno set, and nothing of the
  // command ran. Such a start is tried again, twice at most; a program that ran is never run
  // again, whatever it answered.
  for (int start = 0; start < 3; ++start) {
    errno = 0;
    run.status = _wsystem(command.c_str());
    if (!(run.status == -1 && errno != 0)) break;
    start_failure = std::generic_category().message(errno);
  }
  if (!env.empty()) SetEnvironmentVariableW(name.c_str(), nullptr);
#else
  std::string command = "cd " + quote(dir.string()) + " && env ";
  if (!env.empty()) command += quote(env);
  command += " " + quote(program.string());
  for (const auto& a : args) command += " " + quote(a);
  command += " >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  if (fs::exists(dir / "out.txt")) run.out = detail::lf_text(read_bytes(dir / "out.txt"));
  if (fs::exists(dir / "err.txt")) run.err = detail::lf_text(read_bytes(dir / "err.txt"));
  if (run.status == -1 && !start_failure.empty()) {
    run.err += "(the program could not be started: " + start_failure + ")\n";
  }
  return run;
}

}  // namespace halvorn::testing
