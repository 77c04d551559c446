// The installer module Add_strategy_Halvorn: adds the Halvorn strategy to the host's web user
// interface, and offers the line-file edits it is built on.
//
// Loading the module runs the installer once, on the loading thread, before the load returns:
// it inserts the strategy's drop-down entry and its two option menus into the host's
// `index.html`, and the toggle script that shows them into `scripts.js`. The folder of the two
// files is the host's unpack folder named by the environment variable ROTAMOR_BUNDLE_DIR when
// it is set and not empty, else the folder that holds the module's own file. An insertion whose
// text already stands after its anchor is not made again; a line on the standard output says so.
//
// The operations below have C linkage, so that a host finds them by their exact names; their
// parameters are C++ types, since host and module share one toolchain. The `*_fn` aliases are
// the types to cast looked-up addresses to.
//
// Files are read whole as bytes: CR LF, a lone CR and LF each end a line and are held as LF.
// They are written back with the platform's line end (LF here, CR LF on Windows) by an atomic
// replacement: the new content goes to a temporary file in the same folder, named
// ".<file name>.halvorn-<process id>-<count>.tmp", is flushed, and is renamed over the old file.
// A failure at any point leaves the old file whole and removes the temporary file; the
// installer run removes those that a killed process left. (Only a rename that fails after it
// took the old file away keeps the temporary file, then the only copy, and names it.) Where the
// folder refuses the temporary file, or refuses it the old file's name, but the file may be
// written, the file is overwritten in place, a line on the standard output says so, and a
// failure midway writes the old content back.
//
// Before a file is overwritten in place, its old and new content go to a rollback journal in
// the user's private folder, flushed to the disk, so that the next run of that user can write
// the old content back should the rewrite be cut off midway; a file that changed since is left
// as it is. Without a journal the file is not overwritten.
//
// The installer run at load, and `uninstall_strategy_from`, hold the lock of the folder itself,
// the same lock for every user, across their work on both files; a run that does not get it
// within 5 seconds changes nothing and says so, naming the holder where the system tells it.
//
// Thread safety: the operations keep no state and may be called from any thread; two calls of
// the single edits below on the same file at the same time may each overwrite the other's
// change (they take no lock).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/export.h"

namespace halvorn::installer {
// The environment variable in which a host running from a self-unpacking bundle names its
// unpack folder.
inline constexpr char kBundleDirVariable[] = "ROTAMOR_BUNDLE_DIR";
}  // namespace halvorn::installer

extern "C" {

// The three insertions put `code_to_add`, character for character, after the first line of
// `file_path` that contains `target_line` (an exact, case-sensitive substring test on the line
// with its line end), and rewrite the file. They differ in what stands between that anchor line
// and the inserted text:
//   add_code_after_line         nothing; the anchor line's own line end is removed, so only a
//                               line end at the start of `code_to_add` puts it on a new line;
//   add_code_after_two_lines    a copy of the line after the anchor line, when there is one;
//   add_code_after_three_lines  copies of the three lines after the anchor line, when three
//                               lines follow it (else nothing).
// The copied lines also stay where they were, so they then stand twice. Every call inserts,
// also when the same text was inserted before.
//
// They throw nothing. An anchor found in no line prints
//   Target line '<target_line>' not found in file. Code not added.
// and any other failure (missing file, unreadable, unwritable) prints
//   An error occurred: <description>
// on the standard output; in both cases the file is left as it was, unless only the flush of
// its folder after the rename failed (the file is then new).
ADD_STRATEGY_API void add_code_after_line(const std::filesystem::path& file_path,
                                          const std::string& code_to_add,
                                          const std::string& target_line);
ADD_STRATEGY_API void add_code_after_two_lines(const std::filesystem::path& file_path,
                                               const std::string& code_to_add,
                                               const std::string& target_line);
ADD_STRATEGY_API void add_code_after_three_lines(const std::filesystem::path& file_path,
                                                 const std::string& code_to_add,
                                                 const std::string& target_line);

// The two removals drop every block of `file_path` that starts at a line containing any of
// `start_markers` and runs until the elements (HTML: "<div" against "</div>") or braces
// (script: "{" against "}") counted from that line on are closed again, the closing line
// included. A marker line inside a block starts the count afresh; a block never closed runs to
// the end of the file. The file is rewritten also when nothing was dropped. They print nothing
// but the line of a rewrite in place. A failure to read or write the file throws
// std::system_error; the file is then unchanged, unless only the flush of its folder after the
// rename failed (the file is then new).
ADD_STRATEGY_API void delete_blocks_from_html_file(const std::filesystem::path& file_path,
                                                   const std::vector<std::string>& start_markers);
ADD_STRATEGY_API void delete_blocks_from_js_file(const std::filesystem::path& file_path,
                                                 const std::vector<std::string>& start_markers);

// What the installer run at this module's load did: the host files it rewrote go to `changed`,
// and those it left not installed (not found, an anchor missing, a failed write, another run
// holding the lock) to `not_installed`. A file already installed goes to neither.
ADD_STRATEGY_API void installer_outcome_at_load(std::vector<std::filesystem::path>& changed,
                                                std::vector<std::filesystem::path>& not_installed);

// Takes the strategy out of `base_path`/index.html and `base_path`/scripts.js under the lock of
// the installer runs. Each insertion of the installer that stands as it left it is taken back
// byte for byte, so a page as the installer left it comes back as it was before (with the
// platform's line ends); what else stays of the installer's texts (a page edited since) is
// removed with the block removals below, started at the texts' lines. A file that holds none of
// them is not rewritten. Prints one line per file; throws nothing. Where a file was not brought
// to its state without the strategy, its path is added to `files_left`.
ADD_STRATEGY_API void uninstall_strategy_from(const std::filesystem::path& base_path,
                                              std::vector<std::filesystem::path>& files_left);

// The installer's four insertion texts, in the order they are inserted: the drop-down entry,
// the two option containers, the call of the toggle function and the toggle function.
ADD_STRATEGY_API extern const char code1[];
ADD_STRATEGY_API extern const char code2[];
ADD_STRATEGY_API extern const char code3[];
ADD_STRATEGY_API extern const char code4[];

}  // extern "C"

namespace halvorn::installer {
// Types of the operations, for a host that looks them up by name.
using add_code_after_line_fn = decltype(&add_code_after_line);
using add_code_after_two_lines_fn = decltype(&add_code_after_two_lines);
using add_code_after_three_lines_fn = decltype(&add_code_after_three_lines);
using delete_blocks_from_html_file_fn = decltype(&delete_blocks_from_html_file);
using delete_blocks_from_js_file_fn = decltype(&delete_blocks_from_js_file);
using installer_outcome_at_load_fn = decltype(&installer_outcome_at_load);
using uninstall_strategy_from_fn = decltype(&uninstall_strategy_from);
}  // namespace halvorn::installer
