// The platform on Windows.
//
// Text convention: every std::string that crosses the seam is UTF-8. Windows is asked for wide
// (UTF-16) text and the answer is converted, so a value outside the ANSI code page (a user
// folder with Cyrillic letters, say) survives; paths are then built with path_from_utf8.
#include <io.h>
// First: it includes <windows.h> with the macros that keep it lean.
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace halvorn::platform {
namespace {

using windows::narrow;
using windows::widen;

// 100-nanosecond intervals between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr std::uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

class WindowsPlatform final : public Platform {
 public:
  double now() override {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<double>(ticks - kUnixEpochInFileTime) / 1e7;
  }

  Date local_date() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay};
  }

  void sleep(double seconds) override {
    // Sleep takes whole milliseconds below INFINITE; longer pauses are taken in pieces.
    double ms = seconds * 1000.0 + 0.5;
    constexpr double kMaxPiece = static_cast<double>(std::numeric_limits<DWORD>::max() - 1);
    while (ms >= 1.0) {
      const double piece = ms < kMaxPiece ? ms : kMaxPiece;
      Sleep(static_cast<DWORD>(piece));
      ms -= piece;
    }
  }

  void error_box(std::string_view title, std::string_view text) override {
    const std::wstring wide_title = widen(title);
    const std::wstring wide_text = widen(text);
    // The box's owner: a window that is never shown and stays above all others, so the box
    // comes up in front of the host's windows and is modal to nothing of the host's.
    HWND owner = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0,
                                 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (owner != nullptr) {
      SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    const int answer = MessageBoxW(owner, wide_text.c_str(), wide_title.c_str(),
                                   MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
    if (owner != nullptr) DestroyWindow(owner);
    if (answer != IDOK) {  // no desktop to show it on (a service, a headless session)
      std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                   static_cast<int>(text.size()), text.data());
      std::fflush(stderr);
    }
  }

  [[noreturn]] void exit_process(int status) override {
    std::fflush(stdout);  // what was printed so far is the user's; atexit handlers are not run
    ExitProcess(static_cast<UINT>(status));
  }

  std::optional<std::string> env(const std::string& name) override {
    return windows::environment_variable(name);
  }
};

}  // namespace

Platform& default_platform() {
  static WindowsPlatform platform;
  return platform;
}

bool standard_error_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The first one is handled here; a further one goes on to the default handler, which ends
  // the process.
  return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

const std::atomic<bool>& interrupt_flag() {
  static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)installed;
  return interrupted;
}

bool may_write_in(const std::filesystem::path& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return false;
  // A read-only attribute on a folder does not stop files being made in it; what does is the
  // folder's access list, which _waccess does not read, so only a folder that is missing or
  // not a folder is refused here.
  return true;
}

}  // namespace halvorn::platform
