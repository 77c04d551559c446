// Byte-level reading and writing through the file seam.
#include "installer/file_bytes.h"

#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + platform::path_to_utf8(path) + "'"; }

fs::path folder_of(const fs::path& file) {
  // parent_path() of a bare name such as "index.html" is empty, so "." stands in to give callers a
  // folder they can flush or create files in.
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

fs::path rewritten_file(platform::FileSystem& files, const fs::path& path) {
  // A symbolic link is replaced through: its target gets the new content and the link stays.
  platform::FileStatus status;
  if (files.status(path, status) || status.type != platform::FileStatus::Type::kLink) return path;
  fs::path target;
  throw_if(files.resolve_link(path, target), "cannot follow the link " + quoted(path));
  return target;
}

void throw_if(const std::error_code& error, const std::string& what) {
  if (error) throw std::system_error(error, what);
}

std::string read_bytes(platform::FileSystem& files, const fs::path& path, bool no_link) {
  OpenFile file(files);
  // handle() returns a reference, so the open fills the handle that `file` owns, and a throw from
  // a later read still closes it.
  throw_if(no_link ? files.open_for_reading_no_link(path, file.handle())
                   : files.open_for_reading(path, file.handle()),
           "cannot open " + quoted(path) + " for reading");
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    std::size_t got = 0;
    // A folder may open for reading and fail at the first read (EISDIR).
    throw_if(files.read(file.handle(), buffer, sizeof buffer, got), "cannot read " + quoted(path));
    // Only a read of zero bytes ends the loop; a short one does not. With full reads, 150000 bytes
    // arrive as 65536, 65536 and 18928, then 0.
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

// The handle stays the caller's to close, also after a throw. Empty `bytes` make no write call.
void write_all(platform::FileSystem& files, platform::FileHandle file, const std::string& bytes,
               const fs::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t wrote = 0;
    throw_if(files.write(file, bytes.data() + done, bytes.size() - done, wrote),
             "cannot write " + quoted(path));
    // No byte and no error: asking again would only loop; the disk takes nothing more.
    if (wrote == 0) {
      throw std::system_error(std::make_error_code(std::errc::io_error),
                              "cannot write " + quoted(path) + ": no byte was written");
    }
    // A short write resumes where it stopped: if 4 of 10 bytes went out, the next call offers 6
    // from offset 4.
    done += wrote;
  }
}

std::string overwrite(platform::FileSystem& files, const fs::path& target,
                      const std::string& content, std::error_code& error) {
  OpenFile file(files);
  if ((error = files.open_for_rewriting(target, file.handle()))) return "cannot open";
  try {
    write_all(files, file.handle(), content, target);
  } catch (const std::system_error& e) {
    // Only the code survives; the caller words its own message from the returned step.
    error = e.code();
    return "cannot write";
  }
  if ((error = files.sync(file.handle()))) return "cannot flush";
  // Closed by hand because the destructor drops the error of its close.
  if ((error = file.close())) return "cannot close";
  return {};
}

}  // namespace halvorn::installer
