// The byte-level steps that the line files and the rollback journal share: finding the file a
// rewrite replaces, reading a file whole, writing all of a text, overwriting a file where it
// stands, and naming paths in messages. Every call to the system goes through a
// platform::FileSystem.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace halvorn::installer {

// A path as messages name it: UTF-8 between single quotes.
std::string quoted(const std::filesystem::path& path);

// The folder that holds `file` ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& file);

// The file a rewrite of `path` replaces: `path` itself, or the file its link leads to. Throws
// std::system_error when the link leads nowhere.
std::filesystem::path rewritten_file(platform::FileSystem& files,
                                     const std::filesystem::path& path);

// Throws std::system_error(error, what) when `error` is set.
void throw_if(const std::error_code& error, const std::string& what);

// An open file that is closed when it goes, unless `close` closed it before.
class OpenFile {
 public:
  explicit OpenFile(platform::FileSystem& files) : files_(files) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle_ != platform::kNoFile) files_.close(handle_);
  }
  platform::FileHandle& handle() { return handle_; }
  std::error_code close() {
    const platform::FileHandle file = handle_;
    handle_ = platform::kNoFile;
    return files_.close(file);
  }

 private:
  platform::FileSystem& files_;
  platform::FileHandle handle_ = platform::kNoFile;
};

// The bytes of the file at `path`; with `no_link`, a link at `path` is refused, not followed.
std::string read_bytes(platform::FileSystem& files, const std::filesystem::path& path,
                       bool no_link = false);

// Writes all of `bytes` to `file`, in as many writes as it takes; throws naming `path`.
void write_all(platform::FileSystem& files, platform::FileHandle file, const std::string& bytes,
               const std::filesystem::path& path);

// Writes all of `content` over the file `target` where it stands, flushed to the disk. Returns
// the step that failed ("cannot open", "cannot write", "cannot flush", "cannot close") with
// `error` set, or an empty text when all went well.
std::string overwrite(platform::FileSystem& files, const std::filesystem::path& target,
                      const std::string& content, std::error_code& error);

}  // namespace halvorn::installer
