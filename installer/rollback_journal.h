// The rollback journal of an in-place rewrite: before a file is overwritten where it stands,
// its old and its new content go to a journal in the user's private folder, flushed to the
// disk, so that the next run can mend a file that a kill left cut off midway.
//
// A journal is the user's own: it lives in a folder that only its user may write (see
// platform::FileSystem::temporary_folder), is readable by its owner only, and is never read
// when another user could have written it. A run looks for it in every private folder that an
// earlier run of the same user may have used, whatever its environment says now.
//
// The next run restores a file only where it can show that the file is what a cut-off rewrite
// leaves: empty, or a beginning of the journal's new content. A file that holds anything else
// changed since; it is left as it is, and so is the journal, and the run says so.
//
// Thread safety: the functions keep no state.
#pragma once

#include <filesystem>
#include <string>

#include "platform/file_system.h"

namespace halvorn::installer {

// Where a rewrite of `path` (a link's target) puts its journal: in the user's private folder,
// named after a hash of the file's absolute path. Throws std::system_error when the user has no
// private folder.
std::filesystem::path rollback_journal(platform::FileSystem& files,
                                       const std::filesystem::path& path);

// Overwrites `target` with `bytes` where it stands, its journal written first. A failure midway
// writes the old content back before it is thrown (and should that fail too, the journal stays
// for the next run). Without a journal the file is not touched.
void rewrite_in_place(platform::FileSystem& files, const std::filesystem::path& target,
                      const std::string& bytes);

// What `recover_interrupted_rewrite` found.
enum class Recovery {
  kNoJournal,       // no rewrite of the file was cut off
  kJournalRemoved,  // the file was whole, old or new (or the journal was cut short before the
                    // file was touched): the journal is gone
  kRestored,        // the file was cut off midway: its old content is back, the journal gone
  kKept,            // the file changed since the rewrite was cut off: file and journal are
                    // left as they are
  kUntrusted,       // a journal another user could have written, or another file's: left alone
};

// Mends the file at `path` after an in-place rewrite of this user that was cut off, from each
// of its journals in turn; `journal`, when given, is set to the journal that the outcome is
// about. The outcome that most needs saying wins: kKept, kUntrusted, kRestored, kJournalRemoved.
// Throws std::system_error when a journal or the file cannot be read, written or removed.
Recovery recover_interrupted_rewrite(platform::FileSystem& files, const std::filesystem::path& path,
                                     std::filesystem::path* journal = nullptr);

// The lines that tell the user what the recovery of `path` did or left.
std::string restored_message(const std::filesystem::path& path);
std::string kept_message(const std::filesystem::path& path, const std::filesystem::path& journal);
std::string untrusted_message(const std::filesystem::path& path,
                              const std::filesystem::path& journal);

}  // namespace halvorn::installer
