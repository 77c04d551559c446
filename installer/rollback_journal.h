// The rollback journal of an in-place rewrite: before a file is overwritten where it stands,
// its old and its new content go to a journal, flushed to the disk, so that the next run, of
// any user who may write the file and through whatever name it reaches the file, can mend a
// file that a kill or a power loss left cut off midway.
//
// A journal is named after the file's identity (platform::FileIdentity: device and inode, or
// volume and file id), which an in-place rewrite keeps and which every name of the file shares,
// and lives in the folder shared by every user for journals
// (platform::FileSystem::journal_folder). It is read only where its writer could have written
// the file anyway: a journal of the caller or of root, one of the file's owner where the owner
// may write the file, or any where everyone may write the file; and never one that others may
// write, nor a link.
//
// The next run restores a file only where it can show that the file is what a cut-off rewrite,
// or a cut-off restore of the old content, leaves: a beginning of the old content, then the new
// content from there on (the old one written over the new, from its start); where a power loss
// zeroed bytes or appended zeros, those count for any byte; and a file with NUL bytes where
// neither content holds one is cut off too. A file that holds anything else changed since; it
// is left as it is, and so is the journal, and the run says so. Writing the old content back
// goes over the file without emptying it first and cuts it to length last, so that a restore
// cut off in turn leaves a file of the same kind, which the next run mends again.
//
// Thread safety: the functions keep no state but an atomic count that names journals.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace halvorn::installer {

// Overwrites `target` with `bytes` where it stands, its journal written first. A failure midway
// writes the old content back before it is thrown (and should that fail too, the journal stays
// for the next run). Without a journal the file is not touched.
void rewrite_in_place(platform::FileSystem& files, const std::filesystem::path& target,
                      const std::string& bytes);

// Every journal of the file with `identity` is named so, then "<process>-<count>.journal".
std::string journal_name_prefix(const platform::FileIdentity& identity);

// The journals that stand for the file at `path` (a link's target), of any user.
std::vector<std::filesystem::path> rollback_journals(platform::FileSystem& files,
                                                     const std::filesystem::path& path);

// True when `now` is what a rewrite from `old_bytes` to `new_bytes` in place, or a restore of
// `old_bytes` over it, may leave when cut off by a kill or a power loss (see above); also when
// it is whole old or new.
bool left_by_cut_off_rewrite(const std::string& now, const std::string& old_bytes,
                             const std::string& new_bytes);

// What `recover_interrupted_rewrite` found.
enum class Recovery {
  kNoJournal,       // no rewrite of the file was cut off
  kJournalRemoved,  // the file was whole, old or new (or the journal was cut short before the
                    // file was touched): the journal is gone
  kRestored,        // the file was cut off midway: its old content is back, the journal gone
  kKept,            // the file changed since the rewrite was cut off: file and journal are
                    // left as they are
  kUntrusted,       // a journal whose writer could not have written the file, or another
                    // file's: left alone
};

// Mends the file at `path` after an in-place rewrite that was cut off, from each of its
// journals in turn; `journal`, when given, is set to the journal that the outcome is about. The
// outcome that most needs saying wins: kKept, kUntrusted, kRestored, kJournalRemoved. Throws
// std::system_error when a journal or the file cannot be read, written or removed; the message
// then names the journal that holds the file's old content.
Recovery recover_interrupted_rewrite(platform::FileSystem& files, const std::filesystem::path& path,
                                     std::filesystem::path* journal = nullptr);

// The lines that tell the user what the recovery of `path` did or left.
std::string restored_message(const std::filesystem::path& path);
std::string kept_message(const std::filesystem::path& path, const std::filesystem::path& journal);
std::string untrusted_message(const std::filesystem::path& path,
                              const std::filesystem::path& journal);

}  // namespace halvorn::installer
