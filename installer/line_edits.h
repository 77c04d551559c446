// The installer's edits as functions over the lines of a file, apart from reading and writing,
// so that the exported operations and the installer run share one definition of each.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/line_file.h"

namespace halvorn::installer {

// What an insertion puts between the anchor line and the inserted text.
enum class Insertion {
  kAfterLine,        // nothing; the anchor line loses its line end
  kAfterTwoLines,    // the line after the anchor line, when there is one
  kAfterThreeLines,  // the three lines after the anchor line, when three follow it
};

// The pieces of the edited file, or no value when no line contains `target_line`.
std::optional<std::vector<std::string>> insert_after_anchor(const Lines& lines, Insertion insertion,
                                                            const std::string& code_to_add,
                                                            const std::string& target_line);

// True when `code_to_add` already stands where `insertion` would put it after the first line
// holding `target_line`: directly after the anchor line (its line end excluded for kAfterLine),
// or after the lines that the insertion copies. Meant for texts that begin with a line end, as
// the installer's do; such a text joined to the anchor line changes the anchor line itself.
// Where the anchor line or the last copied line ended the file without a line end, the text's
// leading LF now ends that line, and the text is found all the same.
bool stands_after_anchor(const Lines& lines, Insertion insertion, const std::string& code_to_add,
                         const std::string& target_line);

// The text of a file, its lines joined again (each LF as it was read).
std::string joined(const Lines& lines);

// Takes back one insertion of `code_to_add` after the first line of `text` that holds
// `target_line`, where the text stands exactly as that insertion left it: the text itself and,
// for the insertions that copy lines, the copied lines in front of it, which then stand again
// after it. The result is the text before the insertion, byte for byte; no value where the
// text does not stand so. `text` is a file's lines joined; `code_to_add` begins with an LF, as
// the installer's texts do. One case cannot be told apart: an anchor line that ended the file
// without a line end comes back with one.
std::optional<std::string> undo_insertion(std::string_view text, Insertion insertion,
                                          const std::string& code_to_add,
                                          const std::string& target_line);

// What a block removal counts on the lines of a block.
struct BlockCounting {
  std::string_view opening;
  std::string_view closing;
};
inline constexpr BlockCounting kHtmlBlocks{"<div", "</div>"};
inline constexpr BlockCounting kScriptBlocks{"{", "}"};

// The lines that stay once every block starting at a line that holds one of `start_markers` is
// dropped; a block ends with the first line at which its closings have caught up with its
// openings.
Lines remove_blocks(const Lines& lines, const std::vector<std::string>& start_markers,
                    BlockCounting counting);

}  // namespace halvorn::installer
