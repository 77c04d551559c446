// Line files: byte reading with line-end normalisation, and atomic rewriting.
#include "installer/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/platform.h"

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace halvorn::installer {
namespace fs = std::filesystem;

namespace {

// Paths in messages are UTF-8 text, whatever the local code page can show.
std::string quoted(const fs::path& path) { return "'" + platform::path_to_utf8(path) + "'"; }

[[noreturn]] void throw_errno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::FILE* open_for_reading(const fs::path& path) {
#if defined(_WIN32)
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rbe");  // e: not inherited by child processes
#endif
}

std::string read_bytes(const fs::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(open_for_reading(path));
  if (!file) throw_errno(errno, "cannot open " + quoted(path) + " for reading");
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  // A folder opens for reading here and fails at the first read (EISDIR).
  if (std::ferror(file.get())) throw_errno(errno, "cannot read " + quoted(path));
  return bytes;
}

std::string with_platform_line_ends(const std::vector<std::string>& pieces) {
  std::string out;
  std::size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  out.reserve(size + size / 16);
  for (const std::string& piece : pieces) {
    for (const char c : piece) {
      if (c == '\n') {
        out += kLineEnd;
      } else {
        out += c;
      }
    }
  }
  return out;
}

// A symbolic link is replaced through: its target gets the new content and the link stays.
fs::path file_to_replace(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path target = fs::canonical(path, error);
  if (error) {
    throw std::system_error(error, "cannot follow the link " + quoted(path));
  }
  return target;
}

void rename_over(const fs::path& temporary, const fs::path& target) {
#if defined(_WIN32)
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "cannot replace " + quoted(target));
  }
#else
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    throw_errno(errno, "cannot replace " + quoted(target));
  }
#endif
}

std::atomic<ReplaceStep> replace_step{&rename_over};

// A rename needs write permission on the folder only, so it would replace a file that may not
// be written. Opening the file for writing (without truncating it) asks for the permission an
// edit in place would need; a folder or other non-file target is left to the rename to refuse.
void require_writable(const fs::path& target) {
#if defined(_WIN32)
  (void)target;  // the replacement itself refuses a read-only file
#else
  std::error_code ignored;
  if (!fs::is_regular_file(target, ignored)) return;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw_errno(errno, "cannot open " + quoted(target) + " for writing");
  }
  ::close(fd);
#endif
}

// The temporary file beside the target: created exclusively under a fresh name, so that it
// never meets another file, and removed again unless `release` was called.
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
#if defined(_WIN32)
    // A fresh name from the process, the clock and a count; the exclusive creation settles any
    // clash. No std::random_device: this runs inside DllMain, where nothing may load a DLL. The
    // name is built as wide text so that a file name outside the ANSI code page survives.
    static std::atomic<unsigned long long> count{0};
    const unsigned long long seed =
        GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 40);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      path_ = folder / (L"." + target.filename().wstring() + L"." +
                        std::to_wstring(seed + count++) + L".tmp");
      const int error = _wsopen_s(&fd_, path_.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                  _SH_DENYRW, _S_IREAD | _S_IWRITE);
      if (error != 0 && error != EEXIST) {
        fd_ = -1;
        throw_errno(error, "cannot create a temporary file in " + quoted(folder));
      }
      if (error != 0) fd_ = -1;
    }
    if (fd_ < 0) throw_errno(EEXIST, "cannot create a temporary file in " + quoted(folder));
#else
    const std::string stem = "." + target.filename().string() + ".";
    std::string name = (folder / (stem + "XXXXXX")).string();
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw_errno(errno, "cannot create a temporary file in " + quoted(folder));
    path_ = name;
#endif
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  ~TemporaryFile() {
    if (fd_ >= 0) close_fd();
    if (!released_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }

  // Gives the new file the old one's permission bits and owner (a fresh temporary file is
  // readable by its owner only), or the usual bits of a new file.
  void take_over_attributes(const fs::path& target) {
#if !defined(_WIN32)
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
      if (fchmod(fd_, old.st_mode & 07777) != 0) {
        throw_errno(errno, "cannot set the permissions of " + quoted(path_));
      }
      // Only a privileged process can give a file away; otherwise it stays the writer's.
      if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        [[maybe_unused]] const int ignored = fchown(fd_, old.st_uid, old.st_gid);
      }
    } else if (fchmod(fd_, 0644) != 0) {
      throw_errno(errno, "cannot set the permissions of " + quoted(path_));
    }
#else
    (void)target;
#endif
  }

  void write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
#if defined(_WIN32)
      const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
      const int wrote = _write(fd_, bytes.data() + done, static_cast<unsigned>(chunk));
#else
      const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
#endif
      if (wrote < 0) {
        if (errno == EINTR) continue;
        throw_errno(errno, "cannot write " + quoted(path_));
      }
      done += static_cast<std::size_t>(wrote);
    }
  }

  // Flushes the content to the disk and closes the file, so that a rename never exposes a file
  // whose content is still in flight.
  void flush_and_close() {
#if defined(_WIN32)
    if (_commit(fd_) != 0) throw_errno(errno, "cannot flush " + quoted(path_));
#else
    if (fsync(fd_) != 0) throw_errno(errno, "cannot flush " + quoted(path_));
#endif
    const int error = close_fd();
    if (error != 0) throw_errno(error, "cannot close " + quoted(path_));
  }

  const fs::path& path() const { return path_; }
  void release() { released_ = true; }

 private:
  int close_fd() {
#if defined(_WIN32)
    const int result = _close(fd_);
#else
    const int result = ::close(fd_);
#endif
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

  fs::path path_;
  int fd_ = -1;
  bool released_ = false;
};

}  // namespace

Lines split_lines(std::string_view text) {
  Lines lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += '\n';
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

Lines read_line_file(const fs::path& path) { return split_lines(read_bytes(path)); }

void write_line_file(const fs::path& path, const std::vector<std::string>& pieces) {
  const fs::path target = file_to_replace(path);
  require_writable(target);
  const std::string bytes = with_platform_line_ends(pieces);
  TemporaryFile temporary(target);
  temporary.take_over_attributes(target);
  temporary.write_all(bytes);
  temporary.flush_and_close();
  replace_step.load()(temporary.path(), target);
  temporary.release();
}

ReplaceStep set_replace_step(ReplaceStep step) {
  return replace_step.exchange(step ? step : &rename_over);
}

}  // namespace halvorn::installer
