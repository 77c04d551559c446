// The file system on Windows: wide-text paths, file HANDLEs, ReplaceFileW over an existing file.
//
// The installer runs inside DllMain, under the loader lock, so nothing here loads a DLL or
// starts a thread: every call is one of kernel32's.
// First: it includes <windows.h> with the macros that keep it lean.
#include <algorithm>
#include <cerrno>

#include "platform/file_system.h"
#include "platform/windows_text.h"

namespace halvorn::platform {
namespace {

using windows::narrow;
using windows::widen;

namespace fs = std::filesystem;

// The system's code, as the portable one where there is one, so that callers can compare it
// with std::errc on both systems.
std::error_code windows_error(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}
std::error_code last_error() { return windows_error(GetLastError()); }

HANDLE handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle file_handle(HANDLE opened) { return reinterpret_cast<FileHandle>(opened); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code open(const fs::path& path, DWORD access, DWORD share, DWORD disposition,
                     FileHandle& file) {
  const HANDLE opened = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return last_error();
  file = file_handle(opened);
  return {};
}

// An address inside the file this code is linked into.
void marker_of_this_module() {}

// Gives `file` the attributes and creation time in `old` again where the replacement did not
// keep them, as some implementations of ReplaceFileW do not (Wine's). The content is in place
// already, so a failure here is not one of the rewrite.
void keep_attributes_and_creation_time(const fs::path& file, const WIN32_FILE_ATTRIBUTE_DATA& old) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  WIN32_FILE_ATTRIBUTE_DATA now{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &now)) return;
  if ((now.dwFileAttributes & kKept) != (old.dwFileAttributes & kKept)) {
    SetFileAttributesW(file.c_str(), (now.dwFileAttributes & ~kKept & ~FILE_ATTRIBUTE_NORMAL) |
                                         (old.dwFileAttributes & kKept));
  }
  if (CompareFileTime(&now.ftCreationTime, &old.ftCreationTime) != 0) {
    const HANDLE opened = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return;
    SetFileTime(opened, &old.ftCreationTime, nullptr, nullptr);
    CloseHandle(opened);
  }
}

class WindowsFileSystem final : public FileSystem {
 public:
  std::error_code open_for_reading(const fs::path& path, FileHandle& file) override {
    return open(path, GENERIC_READ, kShareAll, OPEN_EXISTING, file);
  }

  std::error_code read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(handle(file), buffer, chunk, &n, nullptr)) return last_error();
    got = n;
    return {};
  }

  std::error_code create_new(const fs::path& path, FileHandle& file) override {
    // CREATE_NEW fails on anything standing at the path, a link included; nobody else may open
    // the file while it is being written.
    return open(path, GENERIC_WRITE, 0, CREATE_NEW, file);
  }

  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    return open(path, GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING, file);
  }

  std::error_code check_writable(const fs::path& path) override {
    FileHandle file = kNoFile;
    // A read-only file, or one the user may not write, refuses this opening.
    if (std::error_code error = open(path, GENERIC_WRITE, kShareAll, OPEN_EXISTING, file)) {
      return error;
    }
    CloseHandle(handle(file));
    return {};
  }

  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handle(file), data, chunk, &n, nullptr)) return last_error();
    wrote = n;
    return {};
  }

  std::error_code sync(FileHandle file) override {
    return FlushFileBuffers(handle(file)) ? std::error_code() : last_error();
  }

  std::error_code close(FileHandle file) override {
    return CloseHandle(handle(file)) ? std::error_code() : last_error();
  }

  std::error_code take_over_permissions(FileHandle, const fs::path&) override { return {}; }

  std::error_code replace(const fs::path& from, const fs::path& to) override {
    WIN32_FILE_ATTRIBUTE_DATA old{};
    const bool replaces_a_file = GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &old) &&
                                 !(old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (replaces_a_file) {
      // The replaced file keeps its attributes, security descriptor and creation time, where a
      // moved file would bring its own and the folder's inherited permissions.
      if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr)) {
        keep_attributes_and_creation_time(to, old);
        return {};
      }
      const DWORD error = GetLastError();
      // Only this failure leaves the old file gone and the new one under its own name: move it
      // into place, so that `to` is not missing. Every other failure changed nothing.
      if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return windows_error(error);
    }
    // No file to replace: a plain move, written through to the disk. A folder in the way makes
    // it fail.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return last_error();
    }
    return {};
  }

  std::error_code remove(const fs::path& path) override {
    return DeleteFileW(path.c_str()) ? std::error_code() : last_error();
  }

  // Windows offers programs no flush of a folder's entries; a move is written through, and
  // ReplaceFileW has no such option.
  std::error_code sync_folder(const fs::path&) override { return {}; }

  std::error_code status(const fs::path& path, FileStatus& status) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        status = {};
        return {};
      }
      return windows_error(error);
    }
    using Type = FileStatus::Type;
    const DWORD attributes = data.dwFileAttributes;
    status.type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Type::kLink
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? Type::kFolder
                                                              : Type::kRegular;
    status.permissions = 0;
    return {};
  }

  std::error_code resolve_link(const fs::path& path, fs::path& target) override {
    std::error_code error;
    target = fs::canonical(path, error);
    return error;
  }

  std::error_code list_folder(const fs::path& folder, std::vector<fs::path>& names) override {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return last_error();
    names.clear();
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.emplace_back(name);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? std::error_code() : windows_error(error);
  }

  std::optional<std::string> environment_variable(const std::string& name) override {
    return windows::environment_variable(name);
  }

  std::error_code own_module_file(fs::path& file) override {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&marker_of_this_module), &module)) {
      return last_error();
    }
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
      if (length == 0) return last_error();
      if (length < name.size()) {
        name.resize(length);
        file = fs::path(name);
        return {};
      }
      name.resize(name.size() * 2);
    }
  }

  std::uint64_t current_process_id() override { return GetCurrentProcessId(); }

  bool process_running(std::uint64_t id) override {
    if (id == 0 || id > 0xFFFFFFFFu) return false;
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD exit_code = 0;
    const bool running = !GetExitCodeProcess(process, &exit_code) || exit_code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
  }

  std::error_code try_lock(const fs::path& path, bool create, FileHandle& locked) override {
    // A link in place of a new lock file is opened as itself, not followed.
    const HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | (create ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (opened == INVALID_HANDLE_VALUE) return last_error();
    // Windows locks byte ranges, and a locked range refuses other handles' writes. The range
    // locked here lies far beyond any content, so writing the file itself stays open.
    OVERLAPPED range{};
    range.Offset = 0;
    range.OffsetHigh = kLockedRangeHigh;
    if (LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
      locked = file_handle(opened);
      return {};
    }
    const DWORD error = GetLastError();
    CloseHandle(opened);
    locked = kNoFile;
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? std::error_code()
                                                                       : windows_error(error);
  }

  std::error_code unlock(FileHandle locked) override {
    OVERLAPPED range{};
    range.OffsetHigh = kLockedRangeHigh;
    UnlockFileEx(handle(locked), 0, 1, 0, &range);
    return CloseHandle(handle(locked)) ? std::error_code() : last_error();
  }

  std::error_code temporary_folder(fs::path& folder) override {
    std::wstring name(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(name.size()), name.data());
    if (length == 0) return last_error();
    if (length >= name.size()) {
      name.resize(length + 1);
      const DWORD again = GetTempPathW(static_cast<DWORD>(name.size()), name.data());
      if (again == 0 || again >= name.size()) return last_error();
      name.resize(again);
    } else {
      name.resize(length);
    }
    folder = fs::path(name);
    return {};
  }

  void sleep(double seconds) override {
    if (seconds > 0) Sleep(static_cast<DWORD>(seconds * 1000.0 + 0.5));
  }

 private:
  // The upper half of the offset of the one locked byte.
  static constexpr DWORD kLockedRangeHigh = 0x7FFFFFFF;
};

}  // namespace

FileSystem& default_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace halvorn::platform
