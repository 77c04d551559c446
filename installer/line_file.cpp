// Line files: byte reading with line-end normalisation, and atomic rewriting.
#include "installer/line_file.h"

#include <atomic>
#include <optional>
#include <string>
#include <system_error>

#include "installer/file_bytes.h"
#include "installer/rollback_journal.h"
#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;
using platform::FileHandle;
using platform::FileStatus;
using platform::FileSystem;
using platform::kNoFile;

namespace {

// A refusal of the user's permission, as opposed to a failure of the disk.
bool refused(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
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

// A rename needs write permission on the folder only, so it would replace a file that may not
// be written. Opening the file for writing (without truncating it) asks for the permission an
// edit in place would need; a folder or other non-file target is left to the rename to refuse.
void require_writable(FileSystem& files, const fs::path& target) {
  FileStatus status;
  if (files.status(target, status) || status.type != FileStatus::Type::kRegular) return;
  const std::error_code error = files.check_writable(target);
  if (error && error != std::errc::no_such_file_or_directory) {
    throw std::system_error(error, "cannot open " + quoted(target) + " for writing");
  }
}

// A temporary file is named ".<file name>.halvorn-<process id>-<count>.tmp".
constexpr char kTemporaryMark[] = ".halvorn-";
constexpr char kTemporaryEnd[] = ".tmp";

// The temporary file beside the target: created exclusively under a fresh name, so that it
// never meets another file, and removed again unless `release` was called.
class TemporaryFile {
 public:
  TemporaryFile(FileSystem& files, const fs::path& target) : files_(files), file_(files) {
    const fs::path folder = folder_of(target);
    // A fresh name from the process and a count; the exclusive creation settles any clash.
    // No random source: on Windows this runs inside DllMain, where nothing may load a DLL.
    static std::atomic<unsigned long long> count{0};
    const std::string process = std::to_string(files.current_process_id());
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path name = ".";
      name += target.filename();  // as a path, so that a name beyond the code page survives
      name += kTemporaryMark + process + "-" + std::to_string(count++) + kTemporaryEnd;
      path_ = folder / name;
      error = files.create_new(path_, file_.handle());
      if (error != std::errc::file_exists) break;
    }
    if (error) {
      throw std::system_error(error, "cannot create a temporary file in " + quoted(folder));
    }
    created_ = true;
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  ~TemporaryFile() {
    if (file_.handle() != kNoFile) file_.close();
    if (created_ && !released_) files_.remove(path_);
  }

  // Gives the new file the old one's permission bits and owner (a fresh temporary file is
  // readable by its owner only), or the usual bits of a new file.
  void take_over_permissions(const fs::path& target) {
    throw_if(files_.take_over_permissions(file_.handle(), target),
             "cannot set the permissions of " + quoted(path_));
  }

  void write(const std::string& bytes) { write_all(files_, file_.handle(), bytes, path_); }

  // Flushes the content to the disk and closes the file, so that a rename never exposes a file
  // whose content is still in flight.
  void flush_and_close() {
    throw_if(files_.sync(file_.handle()), "cannot flush " + quoted(path_));
    throw_if(file_.close(), "cannot close " + quoted(path_));
  }

  const fs::path& path() const { return path_; }
  void release() { released_ = true; }

 private:
  FileSystem& files_;
  OpenFile file_;
  fs::path path_;
  bool created_ = false;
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

namespace {

// What a temporary file's name tells: the name of the file it was to replace, and the id of
// the process that made it.
struct TemporaryName {
  std::string file_name;
  std::uint64_t owner = 0;
};

std::optional<TemporaryName> parse_temporary_name(const fs::path& name) {
  const std::string text = platform::path_to_utf8(name);
  const std::string_view mark = kTemporaryMark;
  const std::string_view end = kTemporaryEnd;
  if (!text.starts_with('.') || !text.ends_with(end)) return std::nullopt;
  const std::size_t at = text.rfind(mark);
  if (at == std::string::npos || at < 2) return std::nullopt;  // ".", a name, then the mark
  const std::string_view numbers =
      std::string_view(text).substr(at + mark.size(), text.size() - at - mark.size() - end.size());
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view id = numbers.substr(0, dash);
  const std::string_view count = numbers.substr(dash + 1);
  auto digits = [](std::string_view part, std::size_t most) {
    return !part.empty() && part.size() <= most &&
           part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(id, 19) || !digits(count, 20)) return std::nullopt;
  TemporaryName parsed;
  parsed.file_name = text.substr(1, at - 1);
  for (const char c : id) parsed.owner = parsed.owner * 10 + static_cast<std::uint64_t>(c - '0');
  return parsed;
}

}  // namespace

std::optional<std::uint64_t> temporary_file_owner(const fs::path& name) {
  const std::optional<TemporaryName> parsed = parse_temporary_name(name);
  if (!parsed) return std::nullopt;
  return parsed->owner;
}

int remove_stale_temporary_files(FileSystem& files, const fs::path& folder) {
  std::vector<fs::path> names;
  if (files.list_folder(folder, names)) return 0;
  int removed = 0;
  for (const fs::path& name : names) {
    const std::optional<TemporaryName> temporary = parse_temporary_name(name);
    if (!temporary || files.process_running(temporary->owner)) continue;
    FileStatus status;
    const fs::path path = folder / name;
    if (files.status(path, status) || status.type != FileStatus::Type::kRegular) continue;
    // Without its file beside it, the temporary file may hold the only copy of the content.
    FileStatus file;
    if (files.status(folder / platform::path_from_utf8(temporary->file_name), file) ||
        file.type == FileStatus::Type::kMissing) {
      continue;
    }
    if (!files.remove(path)) ++removed;
  }
  return removed;
}

Lines read_line_file(FileSystem& files, const fs::path& path) {
  return split_lines(read_bytes(files, path));
}

Lines read_line_file(const fs::path& path) {
  return read_line_file(platform::default_file_system(), path);
}

Rewrite write_line_file(FileSystem& files, const fs::path& path,
                        const std::vector<std::string>& pieces) {
  const fs::path target = rewritten_file(files, path);
  FileStatus before;
  const bool had_file = !files.status(target, before) && before.type != FileStatus::Type::kMissing;
  require_writable(files, target);
  const std::string bytes = with_platform_line_ends(pieces);
  std::optional<TemporaryFile> temporary;
  try {
    temporary.emplace(files, target);
  } catch (const std::system_error& e) {
    // The folder refuses a new file. The file itself passed the permission check above, so it
    // can still be overwritten where it stands.
    FileStatus status;
    if (!refused(e.code()) || files.status(target, status) ||
        status.type != FileStatus::Type::kRegular) {
      throw;
    }
    rewrite_in_place(files, target, bytes);
    return Rewrite::kInPlace;
  }
  temporary->take_over_permissions(target);
  temporary->write(bytes);
  temporary->flush_and_close();
  if (const std::error_code error = files.replace(temporary->path(), target)) {
    // The folder took the new file but refuses it the old file's name (a sticky folder, where
    // only the file's owner may replace it). The file itself passed the permission check, so
    // it is overwritten where it stands, as where the folder refuses the new file.
    FileStatus status;
    if (refused(error) && !files.status(target, status) &&
        status.type == FileStatus::Type::kRegular) {
      temporary.reset();  // its file goes first
      rewrite_in_place(files, target, bytes);
      return Rewrite::kInPlace;
    }
    // A replacement can fail after it took the old file away (on Windows, when the new file
    // could not be moved in after all). The temporary file then holds the only copy of the
    // content, so it stays, and the message says where it is.
    FileStatus after;
    if (had_file && !files.status(target, after) && after.type == FileStatus::Type::kMissing) {
      temporary->release();
      throw std::system_error(error, "cannot replace " + quoted(target) +
                                         ", which is gone; its new content is in " +
                                         quoted(temporary->path()));
    }
    throw std::system_error(error, "cannot replace " + quoted(target));
  }
  temporary->release();
  // The rename lives in the folder's entries; until they reach the disk a power loss may
  // bring back the old file, or leave the temporary one.
  const fs::path folder = folder_of(target);
  throw_if(files.sync_folder(folder), quoted(target) + " was replaced, but its folder " +
                                          quoted(folder) + " cannot be flushed to the disk");
  return Rewrite::kReplaced;
}

Rewrite write_line_file(const fs::path& path, const std::vector<std::string>& pieces) {
  return write_line_file(platform::default_file_system(), path, pieces);
}

std::string rewritten_in_place_message(const fs::path& path) {
  return "Rewrote " + quoted(path) + " in place: its folder does not let this user replace it.";
}

}  // namespace halvorn::installer
