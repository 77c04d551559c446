// Reading and writing the host's text files as lines, the one way all installer edits share.
//
// A file is read whole as bytes (the platform's encoding is passed through untouched); CR LF, a
// lone CR and LF each end a line and are held as one LF. Each line keeps its LF, so the last
// line is the only one that may have none. Writing turns every LF into the platform's line end
// and replaces the file atomically: a temporary file in the same folder receives the content,
// is flushed to disk and is renamed over the old file, and the folder is then flushed so that
// the rename itself survives a power loss. The temporary file takes over the old file's
// permission bits (on Windows the replacement keeps the old file's attributes and security),
// and a symbolic link is followed, so that the link stays and its target is replaced. A file
// that may not be written is not replaced, even where its folder may be written. A folder that
// refuses the temporary file, or refuses it the old file's name (a sticky folder and another
// user's file), gets a writable file overwritten in place instead; its old and new content go
// to a rollback journal in the user's private folder first (rollback_journal.h), from which
// `recover_interrupted_rewrite` mends a file that a kill left cut off. Without a journal the
// file is not overwritten.
//
// Failures throw std::system_error naming the file; after a failed write the old file is whole
// and no temporary file is left. The one exception: a replacement that failed after the old
// file was taken away (Windows can) keeps the temporary file, the only copy left, and names it.
//
// Every call to the system goes through a platform::FileSystem: the real one, or the one a
// test passes to make a single step fail.
//
// Thread safety: the functions keep no state but an atomic count that names temporary files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace halvorn::installer {

using Lines = std::vector<std::string>;

// The line end written for every LF.
#if defined(_WIN32)
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// Splits text into lines as described above.
Lines split_lines(std::string_view text);

// The lines of the file at `path`.
Lines read_line_file(const std::filesystem::path& path);
Lines read_line_file(platform::FileSystem& files, const std::filesystem::path& path);

// How a file was rewritten.
enum class Rewrite {
  kReplaced,  // a new file took its place
  kInPlace,   // its folder refused the temporary file or its rename, so the file itself was
              // overwritten
};

// Replaces the file at `path` by `pieces` written in order, each LF as kLineEnd, and returns
// how. The file need not exist before. Where no temporary file may be made in the folder, or it
// may not be renamed over the file (EPERM, EACCES), but the file itself may be written, the
// file is overwritten in place, after its rollback journal is
// written; should that fail midway, its old content is written back before the failure is
// thrown (and should that fail too, the journal stays for the next run).
Rewrite write_line_file(const std::filesystem::path& path, const std::vector<std::string>& pieces);
Rewrite write_line_file(platform::FileSystem& files, const std::filesystem::path& path,
                        const std::vector<std::string>& pieces);

// The line that tells the user that `path` was rewritten in place.
std::string rewritten_in_place_message(const std::filesystem::path& path);

// Temporary files of a rewrite are named ".<file name>.halvorn-<process id>-<count>.tmp". The
// id of the process that made the temporary file `name`, or no value when `name` is no such
// name.
std::optional<std::uint64_t> temporary_file_owner(const std::filesystem::path& name);

// Removes the files in `folder` that a rewrite of a process that no longer runs left behind
// (killed before it could remove its temporary file), and nothing else: no file of another
// name, of a running process, nor a folder or a link under such a name, nor one whose file is
// missing beside it (it may be that file's only copy). Returns the number removed; a folder
// that cannot be listed, or a file that cannot be removed, is skipped.
int remove_stale_temporary_files(platform::FileSystem& files, const std::filesystem::path& folder);

}  // namespace halvorn::installer
