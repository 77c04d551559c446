#include "host/sim/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rotamor_sim {
namespace {

// The few descriptor calls this needs, under their names on each system. O_EXCL with O_CREAT
// refuses any existing name, a symbolic link included, whether or not it points anywhere.
#if defined(_WIN32)
int create_exclusively(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
long long write_some(int fd, const char* data, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _write(fd, data, chunk);
}
int open_for_appending(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
int close_file(int fd) { return _close(fd); }
#else
int create_exclusively(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
// O_NOFOLLOW: a link in the file's place makes the open fail (ELOOP) instead of being followed.
int open_for_appending(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
}
int close_file(int fd) { return ::close(fd); }
#endif

// Writes all of `bytes`; the error number of the failure, or 0.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long long written = write_some(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;  // no progress would never end
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = create_exclusively(path);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
  }
  int error = write_all(fd, bytes);
  if (close_file(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
  }
  return true;
}

void append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = open_for_appending(path);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot append to " + path.string());
  }
  int error = write_all(fd, bytes);
  if (close_file(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot append to " + path.string());
  }
}

}  // namespace rotamor_sim
