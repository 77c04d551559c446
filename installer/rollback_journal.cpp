// Rollback journals of in-place rewrites: writing them, and mending a file from them.
#include "installer/rollback_journal.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "installer/file_bytes.h"
#include "installer/line_file.h"
#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;
using platform::FileStatus;
using platform::FileSystem;

namespace {

// A journal:
//   "halvorn rollback journal 2" LF
//   "path " <length> " " <the file's absolute path, UTF-8, any bytes> LF
//   "old " <length> " " <hash> LF
//   "new " <length> " " <hash> LF
//   <the old content> <the new content>
// with lengths in decimal and hashes as 16 hexadecimal digits (64-bit FNV-1a). The path is
// read by its length, so a line break in it is only a byte. A journal whose contents are not
// whole was cut short before the file was touched: it is flushed to the disk before the file
// is opened for writing.
constexpr std::string_view kJournalMagic = "halvorn rollback journal 2";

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

std::string journal_name(const fs::path& target) {
  return "halvorn-rollback-" + hex(content_hash(journal_key(target))) + ".journal";
}

std::string fingerprint_line(const char* which, std::string_view bytes) {
  return std::string(which) + " " + std::to_string(bytes.size()) + " " + hex(content_hash(bytes)) +
         "\n";
}

struct Journal {
  std::string key;
  std::string old_bytes, new_bytes;
};

// Reads a decimal length of at most 19 digits at `at`, then one space.
bool length_at(const std::string& bytes, std::size_t& at, std::uint64_t& length) {
  const std::size_t space = bytes.find(' ', at);
  if (space == std::string::npos || space == at || space - at > 19) return false;
  length = 0;
  for (std::size_t i = at; i < space; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    length = length * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
  }
  at = space + 1;
  return true;
}

// The journal in `bytes`, or no value when it is not whole.
std::optional<Journal> parse_journal(const std::string& bytes) {
  std::size_t at = 0;
  auto expect = [&](std::string_view text) {
    if (bytes.compare(at, text.size(), text) != 0) return false;
    at += text.size();
    return true;
  };
  struct Fingerprint {
    std::uint64_t length = 0;
    std::string hash;
  } old_print, new_print;
  auto fingerprint = [&](std::string_view which, Fingerprint& out) {
    if (!expect(which) || !expect(" ") || !length_at(bytes, at, out.length)) return false;
    if (bytes.size() < at + 17 || bytes[at + 16] != '\n') return false;
    out.hash = bytes.substr(at, 16);
    at += 17;
    return out.hash.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  Journal journal;
  std::uint64_t key_length = 0;
  if (!expect(kJournalMagic) || !expect("\n") || !expect("path ") ||
      !length_at(bytes, at, key_length) || bytes.size() - at < key_length + 1) {
    return std::nullopt;
  }
  journal.key = bytes.substr(at, key_length);
  at += key_length;
  if (!expect("\n") || !fingerprint("old", old_print) || !fingerprint("new", new_print)) {
    return std::nullopt;
  }
  if (bytes.size() - at != old_print.length + new_print.length) return std::nullopt;
  journal.old_bytes = bytes.substr(at, old_print.length);
  journal.new_bytes = bytes.substr(at + old_print.length);
  if (hex(content_hash(journal.old_bytes)) != old_print.hash ||
      hex(content_hash(journal.new_bytes)) != new_print.hash) {
    return std::nullopt;
  }
  return journal;
}

// A journal that another user could have written is never read: its content would go into the
// host's file.
bool trusted(const FileStatus& status) {
  return status.type == FileStatus::Type::kRegular && status.owned_by_caller &&
         (status.permissions & 077) == 0;
}

fs::path private_folder(FileSystem& files, const fs::path& target) {
  fs::path folder;
  if (const std::error_code error = files.temporary_folder(folder)) {
    throw std::system_error(error, "cannot write the rollback journal of " + quoted(target) +
                                       ", which was left as it was: the user has no private "
                                       "folder for it");
  }
  return folder;
}

// Every place where a journal of `target` of this user may stand: the private folder in use,
// then every other one an earlier run may have used.
std::vector<fs::path> journal_places(FileSystem& files, const fs::path& target) {
  std::vector<fs::path> folders;
  fs::path current;
  if (!files.temporary_folder(current)) folders.push_back(current);
  std::vector<fs::path> earlier;
  if (!files.private_folders(earlier)) {
    for (const fs::path& folder : earlier) {
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
      }
    }
  }
  std::vector<fs::path> places;
  for (const fs::path& folder : folders) places.push_back(folder / journal_name(target));
  return places;
}

// Writes the journal of the rewrite of `target` from `old_bytes` to `new_bytes`, flushed to the
// disk, folder entry included.
void write_journal(FileSystem& files, const fs::path& journal, const fs::path& target,
                   const std::string& old_bytes, const std::string& new_bytes) {
  auto fail = [&](const std::error_code& error) {
    throw std::system_error(error, "cannot write the rollback journal " + quoted(journal) +
                                       " of " + quoted(target) + ", which was left as it was");
  };
  OpenFile file(files);
  if (const std::error_code error = files.create_new(journal, file.handle())) fail(error);
  bool done = false;
  struct RemoveUnlessDone {
    FileSystem& files;
    const fs::path& journal;
    const bool& done;
    ~RemoveUnlessDone() {
      if (!done) files.remove(journal);
    }
  } guard{files, journal, done};
  const std::string key = journal_key(target);
  const std::string header = std::string(kJournalMagic) + "\npath " + std::to_string(key.size()) +
                             " " + key + "\n" + fingerprint_line("old", old_bytes) +
                             fingerprint_line("new", new_bytes);
  try {
    write_all(files, file.handle(), header, journal);
    write_all(files, file.handle(), old_bytes, journal);
    write_all(files, file.handle(), new_bytes, journal);
  } catch (const std::system_error& e) {
    fail(e.code());
  }
  if (const std::error_code error = files.sync(file.handle())) fail(error);
  if (const std::error_code error = file.close()) fail(error);
  if (const std::error_code error = files.sync_folder(folder_of(journal))) fail(error);
  done = true;
}

// The recovery of `target` from the one journal at `journal`.
Recovery recover_from(FileSystem& files, const fs::path& target, const fs::path& journal) {
  FileStatus status;
  throw_if(files.status(journal, status), "cannot look for the rollback journal " + quoted(journal));
  if (status.type == FileStatus::Type::kMissing) return Recovery::kNoJournal;
  if (!trusted(status)) return Recovery::kUntrusted;
  const std::optional<Journal> parsed = parse_journal(read_bytes(files, journal, true));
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
  if (now == parsed->old_bytes || now == parsed->new_bytes) {
    remove_journal();
    return Recovery::kJournalRemoved;
  }
  // What a cut-off rewrite leaves is the beginning of its new content; anything else was
  // written since, and is not this journal's to undo.
  if (!parsed->new_bytes.starts_with(now)) return Recovery::kKept;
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

int weight(Recovery recovery) {
  switch (recovery) {
    case Recovery::kKept: return 4;
    case Recovery::kUntrusted: return 3;
    case Recovery::kRestored: return 2;
    case Recovery::kJournalRemoved: return 1;
    case Recovery::kNoJournal: break;
  }
  return 0;
}

}  // namespace

fs::path rollback_journal(FileSystem& files, const fs::path& path) {
  const fs::path target = rewritten_file(files, path);
  return private_folder(files, target) / journal_name(target);
}

void rewrite_in_place(FileSystem& files, const fs::path& target, const std::string& bytes) {
  const std::string old_bytes = read_bytes(files, target);
  const fs::path journal = private_folder(files, target) / journal_name(target);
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

Recovery recover_interrupted_rewrite(FileSystem& files, const fs::path& path, fs::path* journal) {
  const fs::path target = rewritten_file(files, path);
  Recovery outcome = Recovery::kNoJournal;
  for (const fs::path& place : journal_places(files, target)) {
    const Recovery found = recover_from(files, target, place);
    if (weight(found) > weight(outcome)) {
      outcome = found;
      if (journal) *journal = place;
    }
  }
  return outcome;
}

std::string restored_message(const fs::path& path) {
  return "Restored " + quoted(path) +
         " from its rollback journal: an earlier rewrite in place was cut off midway.";
}

std::string kept_message(const fs::path& path, const fs::path& journal) {
  return "An error occurred: " + quoted(path) +
         " changed since an earlier rewrite in place was cut off, so it was left as it is; its "
         "content from before that rewrite stays in the rollback journal " +
         quoted(journal) + ". Remove the journal once the file is as it should be.";
}

std::string untrusted_message(const fs::path& path, const fs::path& journal) {
  return "A rollback journal that this run does not trust stands at " + quoted(journal) +
         " for " + quoted(path) + "; it was left alone.";
}

}  // namespace halvorn::installer
