// The file system on POSIX systems: descriptors, rename(2), fsync(2) of the folder.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_system.h"

namespace halvorn::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }
std::error_code result(int returned) { return returned == 0 ? std::error_code() : last_error(); }
int fd(FileHandle file) { return static_cast<int>(file); }

// An address inside the file this code is linked into, for dladdr.
void marker_of_this_module() {}

// A descriptor that is closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The folders in which a user's private folder may stand, in the order they are tried: /var/tmp
// first, since what it holds outlives a restart (a journal must outlive a power loss), then
// /tmp, then $TMPDIR where it names another folder.
std::vector<fs::path> private_parents() {
  std::vector<fs::path> parents = {"/var/tmp", "/tmp"};
  const char* value = std::getenv("TMPDIR");
  if (value != nullptr && *value == '/') {
    const fs::path tmpdir = fs::path(value).lexically_normal();
    fs::path trimmed = tmpdir;
    if (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
    if (trimmed != "/var/tmp" && trimmed != "/tmp") parents.push_back(trimmed);
  }
  return parents;
}

// "halvorn-<uid>": the name of the user's private folder in each of those parents; a name taken
// by another user gives way to "halvorn-<uid>-<random>".
std::string private_name() { return "halvorn-" + std::to_string(::geteuid()); }

bool private_name_matches(const std::string& name) {
  const std::string own = private_name();
  return name == own || (name.size() > own.size() + 1 && name.starts_with(own + "-"));
}

// A parent in which no other user can take the user's folder away or put another in its place:
// owned by root or the user, and, where others may write it, sticky.
bool safe_parent(const fs::path& parent) {
  struct stat st {};
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// True when `path` is the user's private folder: opened without following a link, a folder,
// owned by the user, and open to no one else.
bool private_folder(const fs::path& path) {
  const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return false;
  struct stat st {};
  return ::fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// The user's private folders that stand in `parent`, the plain name first.
std::vector<fs::path> private_folders_in(const fs::path& parent) {
  std::vector<fs::path> found;
  if (!safe_parent(parent)) return found;
  if (private_folder(parent / private_name())) found.push_back(parent / private_name());
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return found;
  std::vector<std::string> others;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != private_name() && private_name_matches(name)) others.push_back(name);
  }
  ::closedir(dir);
  std::sort(others.begin(), others.end());
  for (const std::string& name : others) {
    if (private_folder(parent / name)) found.push_back(parent / name);
  }
  return found;
}

// Makes the user's private folder in `parent`: the plain name, or a fresh random one where
// another user holds the plain name. The mode is set to 0700 whatever the umask left.
std::error_code make_private_folder(const fs::path& parent, fs::path& made) {
  if (!safe_parent(parent)) return std::make_error_code(std::errc::permission_denied);
  fs::path path = parent / private_name();
  if (::mkdir(path.c_str(), 0700) != 0) {
    if (errno != EEXIST) return last_error();
    if (private_folder(path)) {  // another run of this user made it meanwhile
      made = path;
      return {};
    }
    std::string name = (parent / (private_name() + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) return last_error();
    path = name;
  }
  const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0 || ::fchmod(folder.get(), 0700) != 0) return last_error();
  if (!private_folder(path)) return std::make_error_code(std::errc::permission_denied);
  made = path;
  return {};
}

// "halvorn-journals" in /var/tmp, then in /tmp: the same places for every user, whatever their
// environment says, so that a run of any user finds the journal of any other.
constexpr char kJournalFolderName[] = "halvorn-journals";
const char* const kJournalParents[] = {"/var/tmp", "/tmp"};

// True when `path` is the shared journal folder: opened without following a link, a folder,
// writable by all and sticky, so that each user may add journals and only a journal's owner
// (or the folder's) may take one away or rename it.
bool shared_journal_folder(const fs::path& path) {
  const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return false;
  struct stat st {};
  return ::fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 01777) == 01777;
}

#if defined(__linux__)
// The holder of the flock(2) lock on the file with `st`'s device and inode, from /proc/locks:
// "<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", the device numbers in
// hexadecimal; lines of processes waiting for a lock ("<n>: -> FLOCK ...") are skipped.
std::optional<LockHolder> flock_holder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  if (!locks) return std::nullopt;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where;
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> where) || where != device) continue;
    LockHolder holder;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
      return holder;  // a process the system does not show here (another pid namespace)
    }
    holder.process_id = std::stoull(pid);
    const fs::path process = fs::path("/proc") / pid;
    std::ifstream comm(process / "comm");
    std::getline(comm, holder.program);
    struct stat owner {};
    if (::stat(process.c_str(), &owner) == 0) {
      holder.user = owner.st_uid;
      struct passwd entry {};
      struct passwd* found = nullptr;
      char buffer[4096];
      if (::getpwuid_r(owner.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        holder.user_name = found->pw_name;
      }
    }
    return holder;
  }
  return std::nullopt;
}
#endif

class PosixFileSystem final : public FileSystem {
 public:
  std::error_code open_for_reading(const fs::path& path, FileHandle& file) override {
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) return last_error();
    file = opened;
    return {};
  }

  std::error_code open_for_reading_no_link(const fs::path& path, FileHandle& file) override {
    const int opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return last_error();
    file = opened;
    return {};
  }

  std::error_code read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    for (;;) {
      const ssize_t n = ::read(fd(file), buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return last_error();
    }
  }

  std::error_code create_new(const fs::path& path, FileHandle& file) override {
    const int opened =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (opened < 0) return last_error();
    file = opened;
    return {};
  }

  std::error_code open_for_appending(const fs::path& path, FileHandle& file) override {
    // O_NOFOLLOW: a link in the file's place makes the open fail (ELOOP) instead of being
    // followed.
    const int opened =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (opened < 0) return last_error();
    file = opened;
    return {};
  }

  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    const int opened = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (opened < 0) return last_error();
    file = opened;
    return {};
  }

  std::error_code open_for_overwriting(const fs::path& path, FileHandle& file) override {
    const int opened = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (opened < 0) return last_error();
    file = opened;
    return {};
  }

  std::error_code truncate(FileHandle file, std::uint64_t size) override {
    for (;;) {
      if (::ftruncate(fd(file), static_cast<off_t>(size)) == 0) return {};
      if (errno != EINTR) return last_error();
    }
  }

  std::error_code allow_reading_by_all(FileHandle file) override {
    return result(::fchmod(fd(file), 0644));
  }

  std::error_code file_identity(const fs::path& path, FileIdentity& identity) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_error();
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
  }

  std::error_code check_writable(const fs::path& path) override {
    // Non-blocking, so that a named pipe in place of the file does not wait for a reader.
    const int opened = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return last_error();
    ::close(opened);
    return {};
  }

  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    for (;;) {
      const ssize_t n = ::write(fd(file), data, size);
      if (n >= 0) {
        wrote = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return last_error();
    }
  }

  std::error_code sync(FileHandle file) override { return result(::fsync(fd(file))); }

  std::error_code close(FileHandle file) override { return result(::close(fd(file))); }

  std::error_code take_over_permissions(FileHandle file, const fs::path& like) override {
    struct stat old {};
    if (::stat(like.c_str(), &old) != 0) {
      if (errno != ENOENT) return last_error();
      return result(::fchmod(fd(file), 0644));
    }
    if (::fchmod(fd(file), old.st_mode & 07777) != 0) return last_error();
    // Only a privileged process can give a file away; otherwise it stays the writer's.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd(file), old.st_uid, old.st_gid);
    }
    return {};
  }

  std::error_code replace(const fs::path& from, const fs::path& to) override {
    return result(std::rename(from.c_str(), to.c_str()));
  }

  std::error_code remove(const fs::path& path) override { return result(::unlink(path.c_str())); }

  std::error_code sync_folder(const fs::path& folder) override {
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return last_error();
    const std::error_code synced = result(::fsync(opened));
    ::close(opened);
    return synced;
  }

  std::error_code status(const fs::path& path, FileStatus& status) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return last_error();
      status = {};
      return {};
    }
    using Type = FileStatus::Type;
    status.type = S_ISREG(st.st_mode)   ? Type::kRegular
                  : S_ISDIR(st.st_mode) ? Type::kFolder
                  : S_ISLNK(st.st_mode) ? Type::kLink
                                        : Type::kOther;
    status.permissions = st.st_mode & 07777;
    status.owned_by_caller = st.st_uid == ::geteuid();
    status.owner = st.st_uid;
    return {};
  }

  std::error_code resolve_link(const fs::path& path, fs::path& target) override {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return last_error();
    target = resolved;
    std::free(resolved);
    return {};
  }

  std::error_code list_folder(const fs::path& folder, std::vector<fs::path>& names) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return last_error();
    names.clear();
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const std::error_code listed = errno != 0 ? last_error() : std::error_code();
    ::closedir(dir);
    return listed;
  }

  std::optional<std::string> environment_variable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::error_code own_module_file(fs::path& file) override {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&marker_of_this_module), &info) == 0 ||
        info.dli_fname == nullptr || *info.dli_fname == '\0') {
      return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    file = info.dli_fname;
    return {};
  }

  std::uint64_t current_process_id() override { return static_cast<std::uint64_t>(::getpid()); }

  bool process_running(std::uint64_t id) override {
    const auto pid = static_cast<pid_t>(id);
    if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
  }

  std::error_code try_lock_folder(const fs::path& folder, FileHandle& locked) override {
    // Read access is all flock needs, so every user who may read the folder takes this same
    // lock; the folder stays itself while the files in it are replaced.
    locked = kNoFile;
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return last_error();
    for (;;) {
      if (::flock(opened, LOCK_EX | LOCK_NB) == 0) {
        locked = opened;
        return {};
      }
      if (errno != EINTR) break;
    }
    const std::error_code error = errno == EWOULDBLOCK ? std::error_code() : last_error();
    ::close(opened);
    return error;
  }

  std::error_code locked_folder_identity(FileHandle locked, FileIdentity& identity) override {
    struct stat st {};
    if (::fstat(fd(locked), &st) != 0) return last_error();
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
  }

  std::error_code locked_folder_path(FileHandle locked, fs::path& path) override {
#if defined(__linux__)
    const fs::path through = fs::path("/proc/self/fd") / std::to_string(fd(locked));
    struct stat held {
    }, seen{};
    if (::fstat(fd(locked), &held) == 0 && ::stat(through.c_str(), &seen) == 0 &&
        held.st_dev == seen.st_dev && held.st_ino == seen.st_ino) {
      path = through;
      return {};
    }
#else
    (void)locked;
    (void)path;
#endif
    return std::make_error_code(std::errc::not_supported);
  }

  std::error_code unlock_folder(FileHandle locked) override { return result(::close(fd(locked))); }

  std::optional<LockHolder> folder_lock_holder(const fs::path& folder) override {
#if defined(__linux__)
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return flock_holder(st);
#else
    (void)folder;
    return std::nullopt;
#endif
  }

  std::error_code temporary_folder(fs::path& folder) override {
    const std::vector<fs::path> parents = private_parents();
    for (const fs::path& parent : parents) {
      const std::vector<fs::path> found = private_folders_in(parent);
      if (!found.empty()) {
        folder = found.front();
        return {};
      }
    }
    std::error_code error = std::make_error_code(std::errc::no_such_file_or_directory);
    for (const fs::path& parent : parents) {
      if (!(error = make_private_folder(parent, folder))) return {};
    }
    return error;
  }

  std::error_code private_folders(std::vector<fs::path>& folders) override {
    folders.clear();
    for (const fs::path& parent : private_parents()) {
      for (fs::path& found : private_folders_in(parent)) folders.push_back(std::move(found));
    }
    return {};
  }

  std::error_code journal_folder(fs::path& folder) override {
    std::error_code error = std::make_error_code(std::errc::no_such_file_or_directory);
    for (const char* parent : kJournalParents) {
      if (!safe_parent(parent)) {
        error = std::make_error_code(std::errc::permission_denied);
        continue;
      }
      const fs::path path = fs::path(parent) / kJournalFolderName;
      if (::mkdir(path.c_str(), 0700) == 0) {
        // Made by this run: open it to all, sticky, whatever the umask left.
        const Descriptor made(
            ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (made.get() < 0 || ::fchmod(made.get(), 01777) != 0) {
          error = last_error();
          continue;
        }
      } else if (errno != EEXIST) {
        error = last_error();
        continue;
      }
      if (shared_journal_folder(path)) {
        folder = path;
        return {};
      }
      error = std::make_error_code(std::errc::permission_denied);
    }
    return error;
  }

  std::error_code journal_folders(std::vector<fs::path>& folders) override {
    folders.clear();
    for (const char* parent : kJournalParents) {
      const fs::path path = fs::path(parent) / kJournalFolderName;
      if (safe_parent(parent) && shared_journal_folder(path)) folders.push_back(path);
    }
    return {};
  }

  void sleep(double seconds) override {
    if (!(seconds > 0)) return;
    timespec left{};
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

FileSystem& default_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace halvorn::platform
