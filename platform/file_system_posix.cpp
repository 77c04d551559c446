// The file system on POSIX systems: descriptors, rename(2), fsync(2) of the folder.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/file_system.h"

namespace halvorn::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }
std::error_code result(int returned) { return returned == 0 ? std::error_code() : last_error(); }
int fd(FileHandle file) { return static_cast<int>(file); }

// An address inside the file this code is linked into, for dladdr.
void marker_of_this_module() {}

class PosixFileSystem final : public FileSystem {
 public:
  std::error_code open_for_reading(const fs::path& path, FileHandle& file) override {
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

  std::error_code open_for_rewriting(const fs::path& path, FileHandle& file) override {
    const int opened = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (opened < 0) return last_error();
    file = opened;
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

  std::error_code try_lock(const fs::path& path, bool create, FileHandle& locked) override {
    // Read access suffices for flock, so a lock file that another user made can be locked too;
    // non-blocking, so that a named pipe in place of the file does not wait for a writer.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT | O_NOFOLLOW : 0);
    const int opened = ::open(path.c_str(), flags, 0644);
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
    locked = kNoFile;
    return error;
  }

  std::error_code unlock(FileHandle locked) override {
    // Closing the only descriptor of the open file releases its lock.
    return result(::close(fd(locked)));
  }

  std::error_code temporary_folder(fs::path& folder) override {
    const char* value = std::getenv("TMPDIR");
    folder = value != nullptr && *value == '/' ? fs::path(value) : fs::path("/tmp");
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
