// The file system on Windows: wide-text paths, file HANDLEs, ReplaceFileW over an existing file.
//
// The installer runs inside DllMain, under the loader lock, so nothing here loads a DLL or
// starts a thread: every call is one of kernel32's or advapi32's, which the module imports
// from its start.
// First: it includes <windows.h> with the macros that keep it lean.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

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
    case ERROR_INVALID_NAME: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
    default: return {static_cast<int>(code), std::system_category()};
  }
}
std::error_code last_error() { return windows_error(GetLastError()); }

HANDLE handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle file_handle(HANDLE opened) { return reinterpret_cast<FileHandle>(opened); }

// The owner of a file that is neither the caller, an administrator nor the system.
constexpr std::uint32_t kAnotherOwner = 0xffffffffu;

// Whether `sid` is the user the process runs as.
bool is_caller(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<unsigned char> user(needed);
  const bool known =
      needed != 0 && GetTokenInformation(token, TokenUser, user.data(), needed, &needed) != 0;
  CloseHandle(token);
  return known && EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, sid) != 0;
}

// Reads who owns `path` into `status`: the caller (owned_by_caller), an administrator or the
// system (owner 0, trusted as root is on POSIX), or another account. The journals of every
// user share one folder that every user may add files to, so what a file says of its writer
// must come from the system; a file whose owner cannot be read counts as another's.
void read_owner(const fs::path& path, FileStatus& status) {
  status.owned_by_caller = false;
  status.owner = kAnotherOwner;
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return;
  std::vector<unsigned char> descriptor(needed);
  if (!GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), needed,
                        &needed)) {
    return;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr) {
    return;
  }
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
      IsWellKnownSid(owner, WinLocalSystemSid)) {
    status.owner = 0;
  }
  status.owned_by_caller = is_caller(owner);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code open(const fs::path& path, DWORD access, DWORD share, DWORD disposition,
                     FileHandle& file) {
  const HANDLE opened = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return last_error();
  file = file_handle(opened);
  return {};
}

// Opens `path` for `access`, shared with everyone; a link or any other reparse point at `path`
// is opened as itself and refused once seen, since which of them lead elsewhere is not for
// these calls to judge.
std::error_code open_refusing_reparse_points(const fs::path& path, DWORD access, DWORD disposition,
                                             FileHandle& file) {
  const HANDLE opened = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) {
    const std::error_code error = last_error();
    CloseHandle(opened);
    return error;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    CloseHandle(opened);
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  }
  file = file_handle(opened);
  return {};
}

// An address inside the file this code is linked into.
void marker_of_this_module() {}

std::wstring hex(std::uint64_t value, int digits) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring out(static_cast<std::size_t>(digits), L'0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return out;
}

// The folder locks this process holds, by the name of their mutex: a mutex lets the thread
// that owns it take it again, where a second taker in this process must find it held.
struct HeldFolderLock {
  HANDLE mutex;
  std::wstring name;
  FileIdentity folder;
  // Open on the folder without sharing its deletion, so that it cannot be renamed or removed
  // while the lock is held.
  HANDLE pinned;
};

// The identity of what `opened` is open on.
std::error_code identity_of(HANDLE opened, FileIdentity& identity,
                            BY_HANDLE_FILE_INFORMATION* details = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) return last_error();
  identity = {info.dwVolumeSerialNumber,
              (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  if (details != nullptr) *details = info;
  return {};
}
SRWLOCK held_folder_locks_guard = SRWLOCK_INIT;
std::vector<HeldFolderLock>& held_folder_locks() {
  static std::vector<HeldFolderLock> held;
  return held;
}

// The security of a folder lock's mutex: every account may wait for it and release it, and no
// more, so that every run on the folder opens it the same way.
class EveryoneMaySynchronize {
 public:
  EveryoneMaySynchronize() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = reinterpret_cast<PSID>(sid_);
    ok_ = InitializeSid(everyone, &world, 1) != 0;
    if (ok_) *GetSidSubAuthority(everyone, 0) = SECURITY_WORLD_RID;
    ok_ = ok_ && InitializeAcl(reinterpret_cast<PACL>(acl_), sizeof acl_, ACL_REVISION) &&
          AddAccessAllowedAce(reinterpret_cast<PACL>(acl_), ACL_REVISION,
                              SYNCHRONIZE | MUTEX_MODIFY_STATE, everyone) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(acl_), FALSE);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  SECURITY_ATTRIBUTES* get() { return ok_ ? &attributes_ : nullptr; }

 private:
  alignas(8) unsigned char sid_[SECURITY_MAX_SID_SIZE] = {};
  alignas(8) unsigned char acl_[256] = {};
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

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

  std::error_code open_for_reading_no_link(const fs::path& path, FileHandle& file) override {
    return open_refusing_reparse_points(path, GENERIC_READ, OPEN_EXISTING, file);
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

  std::error_code open_for_appending(const fs::path& path, FileHandle& file) override {
    // FILE_APPEND_DATA alone: every write goes to the end.
    return open_refusing_reparse_points(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS,
                                        file);
  }

  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    return open(path, GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING, file);
  }

  std::error_code open_for_overwriting(const fs::path& path, FileHandle& file) override {
    return open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, file);
  }

  std::error_code truncate(FileHandle file, std::uint64_t size) override {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(handle(file), at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle(file))) {
      return last_error();
    }
    return {};
  }

  std::error_code allow_reading_by_all(FileHandle) override { return {}; }

  std::error_code file_identity(const fs::path& path, FileIdentity& identity) override {
    const HANDLE opened = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return last_error();
    const std::error_code error = identity_of(opened, identity);
    CloseHandle(opened);
    return error;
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
    if (status.type == Type::kRegular) read_owner(path, status);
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

  std::error_code try_lock_folder(const fs::path& folder, FileHandle& locked) override {
    locked = kNoFile;
    // The folder's identity, which any account that may see the folder reads the same way.
    const HANDLE opened = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    FileIdentity identity;
    const std::error_code error = identity_of(opened, identity, &info);
    CloseHandle(opened);
    if (error) return error;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::make_error_code(std::errc::not_a_directory);
    }
    const std::wstring name =
        L"Global\\halvorn-folder-lock-" + hex(info.dwVolumeSerialNumber, 8) + L"-" +
        hex((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 16);
    static EveryoneMaySynchronize security;
    const HANDLE mutex =
        CreateMutexExW(security.get(), name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    if (mutex == nullptr) return last_error();
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {  // held by another process
      CloseHandle(mutex);
      return waited == WAIT_TIMEOUT ? std::error_code() : last_error();
    }
    AcquireSRWLockExclusive(&held_folder_locks_guard);
    auto& held = held_folder_locks();
    const bool here = std::any_of(held.begin(), held.end(),
                                  [&](const HeldFolderLock& lock) { return lock.name == name; });
    if (!here) {
      const HANDLE pinned =
          CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      held.push_back({mutex, name, identity, pinned});
    }
    ReleaseSRWLockExclusive(&held_folder_locks_guard);
    if (here) {  // this process holds it already, through another handle
      ReleaseMutex(mutex);
      CloseHandle(mutex);
      return {};
    }
    locked = file_handle(mutex);
    return {};
  }

  std::error_code locked_folder_identity(FileHandle locked, FileIdentity& identity) override {
    AcquireSRWLockExclusive(&held_folder_locks_guard);
    const auto& held = held_folder_locks();
    const auto found = std::find_if(held.begin(), held.end(), [&](const HeldFolderLock& lock) {
      return lock.mutex == handle(locked);
    });
    const bool known = found != held.end();
    if (known) identity = found->folder;
    ReleaseSRWLockExclusive(&held_folder_locks_guard);
    return known ? std::error_code() : std::make_error_code(std::errc::bad_file_descriptor);
  }

  std::error_code locked_folder_path(FileHandle, fs::path&) override {
    return std::make_error_code(std::errc::not_supported);
  }

  std::error_code unlock_folder(FileHandle locked) override {
    const HANDLE mutex = handle(locked);
    AcquireSRWLockExclusive(&held_folder_locks_guard);
    auto& held = held_folder_locks();
    for (const HeldFolderLock& lock : held) {
      if (lock.mutex == mutex && lock.pinned != INVALID_HANDLE_VALUE) CloseHandle(lock.pinned);
    }
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const HeldFolderLock& lock) { return lock.mutex == mutex; }),
               held.end());
    ReleaseSRWLockExclusive(&held_folder_locks_guard);
    const bool released = ReleaseMutex(mutex) != 0;
    const std::error_code error = released ? std::error_code() : last_error();
    CloseHandle(mutex);
    return error;
  }

  // Windows tells no one which thread owns a mutex.
  std::optional<LockHolder> folder_lock_holder(const fs::path&) override { return std::nullopt; }

  std::error_code temporary_folder(fs::path& folder) override {
    std::vector<fs::path> candidates;
    if (std::error_code error = private_folder_candidates(candidates)) return error;
    return make_first(candidates, false, folder);
  }

  std::error_code private_folders(std::vector<fs::path>& folders) override {
    std::vector<fs::path> candidates;
    if (std::error_code error = private_folder_candidates(candidates)) return error;
    folders = plain_folders(candidates);
    return {};
  }

  std::error_code journal_folder(fs::path& folder) override {
    std::vector<fs::path> candidates;
    if (std::error_code error = journal_folder_candidates(candidates)) return error;
    // The program data folder's inherited security lets every user add files to a folder made
    // there and leaves each file to its creator.
    return make_first(candidates, true, folder);
  }

  std::error_code journal_folders(std::vector<fs::path>& folders) override {
    std::vector<fs::path> candidates;
    if (std::error_code error = journal_folder_candidates(candidates)) return error;
    folders = plain_folders(candidates);
    return {};
  }

  void sleep(double seconds) override {
    if (seconds > 0) Sleep(static_cast<DWORD>(seconds * 1000.0 + 0.5));
  }

 private:
  // Makes the first of `candidates` that can be made or stands already as a plain folder (its
  // parent too, with `with_parent`), and gives it.
  static std::error_code make_first(const std::vector<fs::path>& candidates, bool with_parent,
                                    fs::path& folder) {
    std::error_code error = std::make_error_code(std::errc::no_such_file_or_directory);
    for (const fs::path& candidate : candidates) {
      if (with_parent) CreateDirectoryW(candidate.parent_path().c_str(), nullptr);
      if (CreateDirectoryW(candidate.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (is_plain_folder(candidate)) {
          folder = candidate;
          return {};
        }
        error = std::make_error_code(std::errc::not_a_directory);
      } else {
        error = last_error();
      }
    }
    return error;
  }

  // Those of `candidates` that stand as plain folders.
  static std::vector<fs::path> plain_folders(const std::vector<fs::path>& candidates) {
    std::vector<fs::path> found;
    for (const fs::path& candidate : candidates) {
      if (is_plain_folder(candidate)) found.push_back(candidate);
    }
    return found;
  }

  // A folder, not a link or other reparse point.
  static bool is_plain_folder(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  // Where the journal folder may stand: "halvorn\journals" in the machine's program data
  // folder, the same for every user; then the user's private folders, where no other user finds
  // it, for a machine without one.
  static std::error_code journal_folder_candidates(std::vector<fs::path>& candidates) {
    if (const auto shared = windows::environment_variable("ProgramData");
        shared && !shared->empty()) {
      candidates.push_back(fs::path(widen(*shared)) / L"halvorn" / L"journals");
    }
    std::vector<fs::path> own;
    const std::error_code error = private_folder_candidates(own);
    for (const fs::path& folder : own) candidates.push_back(folder / L"journals");
    return candidates.empty() ? error : std::error_code();
  }

  // Where the user's private folder may stand, in the order it is tried: "halvorn" in the
  // local application data folder of the user's profile, which the system sets for each user
  // and other users cannot write, then in the user's temporary folder.
  static std::error_code private_folder_candidates(std::vector<fs::path>& candidates) {
    if (const auto local = windows::environment_variable("LOCALAPPDATA");
        local && !local->empty()) {
      candidates.push_back(fs::path(widen(*local)) / L"halvorn");
    }
    std::wstring name(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(name.size()), name.data());
    if (length >= name.size()) {
      name.resize(length + 1);
      length = GetTempPathW(static_cast<DWORD>(name.size()), name.data());
      if (length >= name.size()) length = 0;
    }
    if (length == 0) return candidates.empty() ? last_error() : std::error_code();
    name.resize(length);
    const fs::path temporary = fs::path(name) / L"halvorn";
    if (std::find(candidates.begin(), candidates.end(), temporary) == candidates.end()) {
      candidates.push_back(temporary);
    }
    return {};
  }
};

}  // namespace

FileSystem& default_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace halvorn::platform
