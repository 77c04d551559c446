// The module's five file operations over a given file system: the exported operations call
// these with the real one, tests with one that fails where they want it to.
//
// Thread safety: as the exported operations.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "installer/line_edits.h"
#include "platform/file_system.h"

namespace halvorn::installer {

// An anchored insertion: reports every outcome on the standard output, throws nothing. Returns
// true when the text was inserted. A file that an earlier in-place rewrite left half written is
// mended from its rollback journal first.
bool insert_code(platform::FileSystem& files, const std::filesystem::path& file_path,
                 Insertion insertion, const std::string& code_to_add,
                 const std::string& target_line);

// A block removal: prints only that the file was rewritten in place, where it was (or mended
// from its rollback journal first); throws std::system_error when the file cannot be read or
// written.
void delete_blocks(platform::FileSystem& files, const std::filesystem::path& file_path,
                   const std::vector<std::string>& start_markers, BlockCounting counting);

}  // namespace halvorn::installer
