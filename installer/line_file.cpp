// Line files: byte reading with line-end normalisation, and atomic rewriting.
#include "installer/line_file.h"

#include <atomic>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;
using platform::FileHandle;
using platform::FileStatus;
using platform::FileSystem;
using platform::kNoFile;

namespace {

// Paths in messages are UTF-8 text, whatever the local code page can show.
std::string quoted(const fs::path& path) { return "'" + platform::path_to_utf8(path) + "'"; }

fs::path folder_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

void throw_if(const std::error_code& error, const std::string& what) {
  if (error) throw std::system_error(error, what);
}

// An open file that is closed when it goes, unless `close` closed it before.
class OpenFile {
 public:
  explicit OpenFile(FileSystem& files) : files_(files) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle_ != kNoFile) files_.close(handle_);
  }
  FileHandle& handle() { return handle_; }
  std::error_code close() {
    const FileHandle file = handle_;
    handle_ = kNoFile;
    return files_.close(file);
  }

 private:
  FileSystem& files_;
  FileHandle handle_ = kNoFile;
};

std::string read_bytes(FileSystem& files, const fs::path& path) {
  OpenFile file(files);
  throw_if(files.open_for_reading(path, file.handle()),
           "cannot open " + quoted(path) + " for reading");
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    std::size_t got = 0;
    // A folder may open for reading and fail at the first read (EISDIR).
    throw_if(files.read(file.handle(), buffer, sizeof buffer, got), "cannot read " + quoted(path));
    if (got == 0) break;
    bytes.append(buffer, got);
  }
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

// Writes all of `bytes` to `file`, in as many writes as it takes.
void write_all(FileSystem& files, FileHandle file, const std::string& bytes, const fs::path& path) {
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
    done += wrote;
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

// Writes all of `content` over the file `target` where it stands, flushed to the disk; the step
// that failed ("cannot write ..."), or an empty text when all went well.
std::string overwrite(FileSystem& files, const fs::path& target, const std::string& content,
                      std::error_code& error) {
  OpenFile file(files);
  if ((error = files.open_for_rewriting(target, file.handle()))) return "cannot open";
  try {
    write_all(files, file.handle(), content, target);
  } catch (const std::system_error& e) {
    error = e.code();
    return "cannot write";
  }
  if ((error = files.sync(file.handle()))) return "cannot flush";
  if ((error = file.close())) return "cannot close";
  return {};
}

// Rollback journals. Before a file is overwritten in place, its old content goes to a journal in
// the user's temporary folder, named after a hash of the file's absolute path:
//   "halvorn rollback journal 1" LF
//   <the file's absolute path, UTF-8> LF
//   "old " <length> " " <hash> LF
//   "new " <length> " " <hash> LF
//   <the old content>
// with lengths in decimal and hashes as 16 hexadecimal digits (64-bit FNV-1a). It is flushed to
// the disk before the file is emptied, and removed once the new content is flushed. A journal
// whose old content is not whole was cut short before the file was touched.
constexpr std::string_view kJournalMagic = "halvorn rollback journal 1";

std::uint64_t content_hash(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return out;
}

// The path as the journal names it: absolute and without "." or ".." parts.
std::string journal_key(const fs::path& target) {
  return platform::path_to_utf8(fs::absolute(target).lexically_normal());
}

// A content's length and hash, as a journal records them.
struct Fingerprint {
  std::uint64_t length = 0;
  std::string hash;
  bool matches(std::string_view bytes) const {
    return bytes.size() == length && content_hash(bytes) == std::stoull(hash, nullptr, 16);
  }
};

std::string fingerprint_line(const char* which, std::string_view bytes) {
  return std::string(which) + " " + std::to_string(bytes.size()) + " " + hex(content_hash(bytes)) +
         "\n";
}

struct Journal {
  std::string key;
  Fingerprint old_content, new_content;
  std::string old_bytes;
};

// The journal in `bytes`, or no value when it is not whole.
std::optional<Journal> parse_journal(const std::string& bytes) {
  std::size_t at = 0;
  auto next_line = [&](std::string& line) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) return false;
    line = bytes.substr(at, end - at);
    at = end + 1;
    return true;
  };
  auto fingerprint = [](const std::string& line, std::string_view which, Fingerprint& out) {
    const std::string prefix = std::string(which) + " ";
    if (!line.starts_with(prefix)) return false;
    const std::string rest = line.substr(prefix.size());
    const std::size_t space = rest.find(' ');
    if (space == std::string::npos || space == 0 || space > 19) return false;
    const std::string length = rest.substr(0, space);
    out.hash = rest.substr(space + 1);
    if (length.find_first_not_of("0123456789") != std::string::npos || out.hash.size() != 16 ||
        out.hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
      return false;
    }
    out.length = std::stoull(length);
    return true;
  };
  std::string magic, old_line, new_line;
  Journal journal;
  if (!next_line(magic) || magic != kJournalMagic || !next_line(journal.key) ||
      !next_line(old_line) || !next_line(new_line) ||
      !fingerprint(old_line, "old", journal.old_content) ||
      !fingerprint(new_line, "new", journal.new_content)) {
    return std::nullopt;
  }
  journal.old_bytes = bytes.substr(at);
  if (!journal.old_content.matches(journal.old_bytes)) return std::nullopt;
  return journal;
}

fs::path journal_folder(FileSystem& files) {
  fs::path folder;
  throw_if(files.temporary_folder(folder), "cannot find the temporary folder");
  return folder;
}

fs::path journal_file(FileSystem& files, const fs::path& target) {
  return journal_folder(files) /
         ("halvorn-rollback-" + hex(content_hash(journal_key(target))) + ".journal");
}

// A journal that another user could have written is never read: its content would go into the
// host's file.
bool trusted(const FileStatus& status) {
  return status.type == FileStatus::Type::kRegular && status.owned_by_caller &&
         (status.permissions & 077) == 0;
}

// Writes the journal of the rewrite of `target` from `old_bytes` to `new_bytes`, flushed to the
// disk, folder entry included.
void write_journal(FileSystem& files, const fs::path& journal, const fs::path& target,
                   const std::string& old_bytes, const std::string& new_bytes) {
  OpenFile file(files);
  if (const std::error_code error = files.create_new(journal, file.handle())) {
    throw std::system_error(error, "cannot write the rollback journal " + quoted(journal) +
                                       " of " + quoted(target) + ", which was left as it was");
  }
  bool done = false;
  struct RemoveUnlessDone {
    FileSystem& files;
    const fs::path& journal;
    const bool& done;
    ~RemoveUnlessDone() {
      if (!done) files.remove(journal);
    }
  } guard{files, journal, done};
  const std::string header = std::string(kJournalMagic) + "\n" + journal_key(target) + "\n" +
                             fingerprint_line("old", old_bytes) +
                             fingerprint_line("new", new_bytes);
  auto fail = [&](const std::error_code& error) {
    throw std::system_error(error, "cannot write the rollback journal " + quoted(journal) +
                                       " of " + quoted(target) + ", which was left as it was");
  };
  try {
    write_all(files, file.handle(), header, journal);
    write_all(files, file.handle(), old_bytes, journal);
  } catch (const std::system_error& e) {
    fail(e.code());
  }
  if (const std::error_code error = files.sync(file.handle())) fail(error);
  if (const std::error_code error = file.close()) fail(error);
  if (const std::error_code error = files.sync_folder(folder_of(journal))) fail(error);
  done = true;
}

// Overwrites `target` with `bytes` where it stands. The old content goes to a rollback journal
// first, so that a kill midway can be mended by the next run; a failure midway has emptied the
// file or left it half written, so the old content goes back in before the failure is thrown.
void rewrite_in_place(FileSystem& files, const fs::path& target, const std::string& bytes) {
  const std::string old_bytes = read_bytes(files, target);
  const fs::path journal = journal_file(files, target);
  write_journal(files, journal, target, old_bytes, bytes);
  std::error_code failure;
  const std::string failed_step = overwrite(files, target, bytes, failure);
  if (failed_step.empty()) {
    files.remove(journal);  // one left behind is removed by the next run: the file is new
    return;
  }
  if (failed_step == "cannot open") {  // nothing was emptied yet
    files.remove(journal);
    throw std::system_error(failure, "cannot open " + quoted(target) + " for writing");
  }
  std::error_code restore_failure;
  const std::string restore_step = overwrite(files, target, old_bytes, restore_failure);
  if (restore_step.empty()) {
    files.remove(journal);
    throw std::system_error(failure, failed_step + " " + quoted(target) +
                                         " in place (its old content was written back)");
  }
  // The journal stays: the next installer run writes the old content back from it.
  throw std::system_error(failure, failed_step + " " + quoted(target) + " in place, and " +
                                       restore_step + " it to write its old content back (" +
                                       restore_failure.message() + "); its old content is in " +
                                       quoted(journal));
}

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

fs::path rewritten_file(FileSystem& files, const fs::path& path) {
  // A symbolic link is replaced through: its target gets the new content and the link stays.
  FileStatus status;
  if (files.status(path, status) || status.type != FileStatus::Type::kLink) return path;
  fs::path target;
  throw_if(files.resolve_link(path, target), "cannot follow the link " + quoted(path));
  return target;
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

fs::path rollback_journal(FileSystem& files, const fs::path& path) {
  return journal_file(files, rewritten_file(files, path));
}

Recovery recover_interrupted_rewrite(FileSystem& files, const fs::path& path) {
  const fs::path target = rewritten_file(files, path);
  const fs::path journal = journal_file(files, target);
  FileStatus status;
  throw_if(files.status(journal, status), "cannot look for the rollback journal " + quoted(journal));
  if (status.type == FileStatus::Type::kMissing) return Recovery::kNoJournal;
  if (!trusted(status)) return Recovery::kUntrusted;
  const std::optional<Journal> parsed = parse_journal(read_bytes(files, journal));
  auto remove_journal = [&] {
    throw_if(files.remove(journal), "cannot remove the rollback journal " + quoted(journal));
  };
  // Cut short before it was whole, so the file was not touched yet; or not this file's.
  if (!parsed || parsed->key != journal_key(target)) {
    if (parsed) return Recovery::kUntrusted;
    remove_journal();
    return Recovery::kJournalRemoved;
  }
  FileStatus file;
  throw_if(files.status(target, file), "cannot look at " + quoted(target));
  if (file.type != FileStatus::Type::kRegular) {  // taken away since; nothing to mend
    remove_journal();
    return Recovery::kJournalRemoved;
  }
  const std::string now = read_bytes(files, target);
  if (parsed->old_content.matches(now) || parsed->new_content.matches(now)) {
    remove_journal();
    return Recovery::kJournalRemoved;
  }
  std::error_code error;
  const std::string failed_step = overwrite(files, target, parsed->old_bytes, error);
  if (!failed_step.empty()) {
    throw std::system_error(error, failed_step + " " + quoted(target) +
                                       " to write back its old content from the rollback journal " +
                                       quoted(journal));
  }
  remove_journal();
  return Recovery::kRestored;
}

std::string restored_message(const fs::path& path) {
  return "Restored " + quoted(path) +
         " from its rollback journal: an earlier rewrite in place was cut off midway.";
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
    const bool denied =
        e.code() == std::errc::permission_denied || e.code() == std::errc::operation_not_permitted;
    if (!denied || files.status(target, status) || status.type != FileStatus::Type::kRegular) {
      throw;
    }
    rewrite_in_place(files, target, bytes);
    return Rewrite::kInPlace;
  }
  temporary->take_over_permissions(target);
  temporary->write(bytes);
  temporary->flush_and_close();
  if (const std::error_code error = files.replace(temporary->path(), target)) {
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
  return "Rewrote " + quoted(path) + " in place: its folder does not allow a new file beside it.";
}

}  // namespace halvorn::installer
