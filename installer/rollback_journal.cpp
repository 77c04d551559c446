// Rollback journals of in-place rewrites: writing them, and mending a file from them.
#include "installer/rollback_journal.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "installer/file_bytes.h"
#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;
using platform::FileIdentity;
using platform::FileStatus;
using platform::FileSystem;

namespace {

// A journal:
//   "halvorn rollback journal 3" LF
//   "file " <device> "-" <file id> LF
//   "name " <length> " " <the file's name, UTF-8> LF
//   "old " <length> " " <hash> LF
//   "new " <length> " " <hash> LF
//   <the old content> <the new content>
// with lengths in decimal, the identity and the hashes as 16 hexadecimal digits each (hashes:
// 64-bit FNV-1a). The name tells a journal of a file that is gone from one of a file that took
// its identity over later (which a system may give again): the file's name, compared without
// letter case, as Windows compares it. It is named "halvorn-<device>-<file
// id>-<process>-<count>.journal", so that journals of two writers never meet. A journal whose
// contents are not whole was cut short before the file was touched: it is flushed to the disk,
// folder entry included, before the file is opened for writing.
//
// Earlier versions wrote "halvorn rollback journal 2" journals, named after a hash of the
// file's path ("path " <length> " " <path> in place of the "file" line), in the user's private
// folder; they are still read there, as the user's own.
constexpr std::string_view kJournalMagic = "halvorn rollback journal 3";
constexpr std::string_view kLegacyMagic = "halvorn rollback journal 2";
constexpr std::string_view kJournalEnd = ".journal";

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

std::string identity_text(const FileIdentity& identity) {
  return hex(identity.device) + "-" + hex(identity.file);
}

// The name of a legacy journal: its file's absolute path, hashed.
std::string legacy_key(const fs::path& target) {
  return platform::path_to_utf8(fs::absolute(target).lexically_normal());
}
std::string legacy_name(const fs::path& target) {
  return "halvorn-rollback-" + hex(content_hash(legacy_key(target))) + ".journal";
}

std::string fingerprint_line(const char* which, std::string_view bytes) {
  return std::string(which) + " " + std::to_string(bytes.size()) + " " + hex(content_hash(bytes)) +
         "\n";
}

struct Journal {
  bool legacy = false;
  std::string key;   // the identity, or a legacy journal's path
  std::string name;  // the file's name (not in legacy journals)
  std::string old_bytes, new_bytes;
};

std::string file_name(const fs::path& target) { return platform::path_to_utf8(target.filename()); }

bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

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
  if (expect(kJournalMagic)) {
    constexpr std::size_t kIdentity = 33;  // 16 digits, a dash, 16 digits
    if (!expect("\nfile ") || bytes.size() - at < kIdentity + 1) return std::nullopt;
    journal.key = bytes.substr(at, kIdentity);
    at += kIdentity;
    std::uint64_t name_length = 0;
    if (!expect("\nname ") || !length_at(bytes, at, name_length) ||
        bytes.size() - at < name_length + 1) {
      return std::nullopt;
    }
    journal.name = bytes.substr(at, name_length);
    at += name_length;
  } else if (expect(kLegacyMagic)) {
    journal.legacy = true;
    std::uint64_t key_length = 0;
    if (!expect("\npath ") || !length_at(bytes, at, key_length) ||
        bytes.size() - at < key_length + 1) {
      return std::nullopt;
    }
    journal.key = bytes.substr(at, key_length);
    at += key_length;
  } else {
    return std::nullopt;
  }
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

// A journal's content goes into the host's file, so it is read only where its writer could
// have written the file itself, and where no one else could have written the journal.
bool trusted(const FileStatus& journal, const FileStatus& file, bool legacy) {
  if (journal.type != FileStatus::Type::kRegular || (journal.permissions & 022) != 0) return false;
  if (legacy) return journal.owned_by_caller && (journal.permissions & 077) == 0;
  return journal.owned_by_caller || journal.owner == 0 ||
         (journal.owner == file.owner && (file.permissions & 0200) != 0) ||
         (file.permissions & 0002) != 0;
}

FileIdentity identity_of(FileSystem& files, const fs::path& target) {
  FileIdentity identity;
  throw_if(files.file_identity(target, identity),
           "cannot tell which file " + quoted(target) + " is");
  return identity;
}

// Writes the journal of the rewrite of `target` from `old_bytes` to `new_bytes` under a fresh
// name, flushed to the disk, folder entry included, and returns its path.
fs::path write_journal(FileSystem& files, const fs::path& target, const std::string& old_bytes,
                       const std::string& new_bytes) {
  const FileIdentity identity = identity_of(files, target);
  fs::path folder;
  if (const std::error_code error = files.journal_folder(folder)) {
    throw std::system_error(error, "cannot write the rollback journal of " + quoted(target) +
                                       ", which was left as it was: there is no folder for it");
  }
  static std::atomic<unsigned long long> count{0};
  const std::string process = std::to_string(files.current_process_id());
  OpenFile file(files);
  fs::path journal;
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    journal = folder / (journal_name_prefix(identity) + process + "-" + std::to_string(count++) +
                        std::string(kJournalEnd));
    error = files.create_new(journal, file.handle());
    if (error != std::errc::file_exists) break;
  }
  auto fail = [&](const std::error_code& failure) {
    throw std::system_error(failure, "cannot write the rollback journal " + quoted(journal) +
                                         " of " + quoted(target) + ", which was left as it was");
  };
  if (error) fail(error);
  bool done = false;
  // Closed first: Windows removes no file that is still open.
  struct RemoveUnlessDone {
    FileSystem& files;
    OpenFile& file;
    const fs::path& journal;
    const bool& done;
    ~RemoveUnlessDone() {
      if (done) return;
      if (file.handle() != platform::kNoFile) file.close();
      files.remove(journal);
    }
  } guard{files, file, journal, done};
  // Whoever may read the file may read its journal, and so mend it.
  FileStatus status;
  if (!files.status(target, status) && (status.permissions & 0004) != 0) {
    if (const std::error_code shared = files.allow_reading_by_all(file.handle())) fail(shared);
  }
  const std::string name = file_name(target);
  const std::string header = std::string(kJournalMagic) + "\nfile " + identity_text(identity) +
                             "\nname " + std::to_string(name.size()) + " " + name + "\n" +
                             fingerprint_line("old", old_bytes) +
                             fingerprint_line("new", new_bytes);
  try {
    write_all(files, file.handle(), header, journal);
    write_all(files, file.handle(), old_bytes, journal);
    write_all(files, file.handle(), new_bytes, journal);
  } catch (const std::system_error& e) {
    fail(e.code());
  }
  if (const std::error_code failure = files.sync(file.handle())) fail(failure);
  if (const std::error_code failure = file.close()) fail(failure);
  if (const std::error_code failure = files.sync_folder(folder)) fail(failure);
  done = true;
  return journal;
}

// Writes `content` over `target` from its start without emptying it first, then cuts it to
// length, flushed to the disk: cut off anywhere, the file holds a beginning of `content` and
// then what it held before. Returns the step that failed with `error` set, or an empty text.
std::string write_over(FileSystem& files, const fs::path& target, const std::string& content,
                       std::error_code& error) {
  OpenFile file(files);
  if ((error = files.open_for_overwriting(target, file.handle()))) return "cannot open";
  try {
    write_all(files, file.handle(), content, target);
  } catch (const std::system_error& e) {
    error = e.code();
    return "cannot write";
  }
  if ((error = files.truncate(file.handle(), content.size()))) return "cannot cut to length";
  if ((error = files.sync(file.handle()))) return "cannot flush";
  if ((error = file.close())) return "cannot close";
  return {};
}

bool holds_nul(const std::string& bytes) { return bytes.find('\0') != std::string::npos; }

// A journal found for the file, read and checked.
struct Found {
  fs::path path;
  Journal journal;
};

// Takes a journal away; a sticky folder refuses another user's, which then stays for its owner
// (it is whole, so it mends nothing).
void remove_journal(FileSystem& files, const fs::path& journal) {
  const std::error_code error = files.remove(journal);
  if (error && error != std::errc::permission_denied &&
      error != std::errc::operation_not_permitted &&
      error != std::errc::no_such_file_or_directory) {
    throw std::system_error(error, "cannot remove the rollback journal " + quoted(journal));
  }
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

// Keeps the outcome that most needs saying, with its journal.
struct Outcome {
  Recovery recovery = Recovery::kNoJournal;
  fs::path journal;
  void note(Recovery found, const fs::path& place) {
    if (weight(found) > weight(recovery)) {
      recovery = found;
      journal = place;
    }
  }
};

// The journals of `target` that stand in `places`, whole and trusted; the others are noted in
// `outcome` (and those cut short before the file was touched are removed).
std::vector<Found> load_journals(FileSystem& files, const fs::path& target, const FileStatus& file,
                                 const std::vector<fs::path>& places, const std::string& key,
                                 Outcome& outcome) {
  std::vector<Found> found;
  for (const fs::path& place : places) {
    FileStatus status;
    throw_if(files.status(place, status), "cannot look at the rollback journal " + quoted(place));
    if (status.type == FileStatus::Type::kMissing) continue;
    const bool legacy = place.filename().string().starts_with("halvorn-rollback-");
    if (!trusted(status, file, legacy)) {
      outcome.note(Recovery::kUntrusted, place);
      continue;
    }
    std::string bytes;
    try {
      bytes = read_bytes(files, place, true);
    } catch (const std::system_error& e) {
      throw std::system_error(e.code(), "cannot read the rollback journal " + quoted(place) +
                                            ", which may hold the content of " + quoted(target) +
                                            " from before a rewrite in place that was cut off; " +
                                            quoted(target) + " was left as it is");
    }
    std::optional<Journal> parsed = parse_journal(bytes);
    if (!parsed) {  // cut short before it was whole, so the file was not touched yet
      remove_journal(files, place);
      outcome.note(Recovery::kJournalRemoved, place);
      continue;
    }
    const std::string expected = parsed->legacy ? legacy_key(target) : key;
    if (parsed->legacy != legacy || parsed->key != expected ||
        (!legacy && !same_name(parsed->name, file_name(target)))) {  // not this file's
      outcome.note(Recovery::kUntrusted, place);
      continue;
    }
    found.push_back({place, std::move(*parsed)});
  }
  return found;
}

// Every place where a journal of `target` may stand: the journals named after its identity in
// every journal folder, then the legacy one in each private folder of the user.
std::vector<fs::path> journal_places(FileSystem& files, const fs::path& target,
                                     const FileIdentity& identity) {
  std::vector<fs::path> places;
  std::vector<fs::path> folders;
  if (!files.journal_folders(folders)) {
    const std::string prefix = journal_name_prefix(identity);
    for (const fs::path& folder : folders) {
      std::vector<fs::path> names;
      if (files.list_folder(folder, names)) continue;
      std::sort(names.begin(), names.end());
      for (const fs::path& name : names) {
        const std::string text = platform::path_to_utf8(name);
        if (text.starts_with(prefix) && text.ends_with(kJournalEnd))
          places.push_back(folder / name);
      }
    }
  }
  std::vector<fs::path> private_folders;
  if (!files.private_folders(private_folders)) {
    for (const fs::path& folder : private_folders) {
      const fs::path place = folder / legacy_name(target);
      if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
    }
  }
  return places;
}

}  // namespace

std::string journal_name_prefix(const FileIdentity& identity) {
  return "halvorn-" + identity_text(identity) + "-";
}

bool left_by_cut_off_rewrite(const std::string& now, const std::string& old_bytes,
                             const std::string& new_bytes) {
  // NUL bytes that neither content holds: blocks that a power loss left unwritten.
  if (holds_nul(now) && !holds_nul(old_bytes) && !holds_nul(new_bytes)) return true;
  // The old content from the start for as long as it lasts (a restore written over the file),
  // then the new content at the same places (the rewrite that was cut off); a zero byte counts
  // for any, and zeros may follow both.
  std::size_t at = 0;
  while (at < now.size() && at < old_bytes.size() && (now[at] == old_bytes[at] || now[at] == 0)) {
    ++at;
  }
  for (; at < now.size(); ++at) {
    if (now[at] != 0 && (at >= new_bytes.size() || now[at] != new_bytes[at])) return false;
  }
  return true;
}

std::vector<fs::path> rollback_journals(FileSystem& files, const fs::path& path) {
  const fs::path target = rewritten_file(files, path);
  std::vector<fs::path> found;
  for (const fs::path& place : journal_places(files, target, identity_of(files, target))) {
    FileStatus status;
    if (!files.status(place, status) && status.type != FileStatus::Type::kMissing) {
      found.push_back(place);
    }
  }
  return found;
}

void rewrite_in_place(FileSystem& files, const fs::path& target, const std::string& bytes) {
  const std::string old_bytes = read_bytes(files, target);
  const fs::path journal = write_journal(files, target, old_bytes, bytes);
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
  const std::string restore_step = write_over(files, target, old_bytes, restore_failure);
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
  FileStatus file;
  throw_if(files.status(target, file), "cannot look at " + quoted(target));
  // A journal mends a file where it stands; without one there is nothing to mend.
  if (file.type != FileStatus::Type::kRegular) return Recovery::kNoJournal;
  const FileIdentity identity = identity_of(files, target);
  Outcome outcome;
  std::vector<Found> found =
      load_journals(files, target, file, journal_places(files, target, identity),
                    identity_text(identity), outcome);
  // Each journal that the file shows to be done with goes; one whose rewrite (or restore) the
  // file shows cut off gets its old content written back, after which the others are asked
  // again.
  while (!found.empty()) {
    const std::string now = read_bytes(files, target);
    bool acted = false;
    for (auto it = found.begin(); it != found.end();) {
      if (now == it->journal.old_bytes || now == it->journal.new_bytes) {
        remove_journal(files, it->path);
        outcome.note(Recovery::kJournalRemoved, it->path);
        it = found.erase(it);
        acted = true;
      } else {
        ++it;
      }
    }
    if (acted) continue;
    const auto cut = std::find_if(found.begin(), found.end(), [&](const Found& f) {
      return left_by_cut_off_rewrite(now, f.journal.old_bytes, f.journal.new_bytes);
    });
    if (cut == found.end()) break;
    std::error_code error;
    const std::string failed_step = write_over(files, target, cut->journal.old_bytes, error);
    if (!failed_step.empty()) {
      throw std::system_error(error, failed_step + " " + quoted(target) +
                                         " to write back its old content from the rollback "
                                         "journal " +
                                         quoted(cut->path));
    }
    remove_journal(files, cut->path);
    outcome.note(Recovery::kRestored, cut->path);
    found.erase(cut);
  }
  // What stays was written since: not these journals' to undo.
  if (!found.empty()) outcome.note(Recovery::kKept, found.front().path);
  if (journal && outcome.recovery != Recovery::kNoJournal) *journal = outcome.journal;
  return outcome.recovery;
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
  return "A rollback journal that this run does not trust stands at " + quoted(journal) + " for " +
         quoted(path) + "; it was left alone.";
}

}  // namespace halvorn::installer
