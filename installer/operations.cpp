// The module's file operations over a given file system: insertions report every outcome on the
// standard output, removals throw.
#include "installer/operations.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "installer/line_file.h"
#include "installer/rollback_journal.h"

namespace halvorn::installer {

namespace {

// Mends what a cut-off rewrite of this user left; a file that changed since is not edited.
void mend(platform::FileSystem& files, const std::filesystem::path& file_path) {
  std::filesystem::path journal;
  switch (recover_interrupted_rewrite(files, file_path, &journal)) {
    case Recovery::kRestored: std::cout << restored_message(file_path) << std::endl; break;
    case Recovery::kKept:
      throw std::runtime_error(
          kept_message(file_path, journal).substr(std::string_view("An error occurred: ").size()));
    default: break;
  }
}

}  // namespace

bool insert_code(platform::FileSystem& files, const std::filesystem::path& file_path,
                 Insertion insertion, const std::string& code_to_add,
                 const std::string& target_line) {
  try {
    // Must come before the read: otherwise the lines of a file cut off midway would be taken as
    // its full content and written back as such.
    mend(files, file_path);
    const auto lines = read_line_file(files, file_path);
    const auto pieces = insert_after_anchor(lines, insertion, code_to_add, target_line);
    // No value means the anchor was not found; nothing is written then, which is a reported
    // outcome and not an error.
    if (!pieces) {
      std::cout << "Target line '" << target_line << "' not found in file. Code not added."
                << std::endl;
      return false;
    }
    if (write_line_file(files, file_path, *pieces) == Rewrite::kInPlace) {
      std::cout << rewritten_in_place_message(file_path) << std::endl;
    }
    // Reached only once the write has returned without throwing, in place or not.
    return true;
  } catch (const std::exception& e) {
    // Failures of mending, reading, inserting and writing all end here, so a caller learns of them
    // only through the printed line and the false below.
    std::cout << "An error occurred: " << e.what() << std::endl;
  } catch (...) {
    std::cout << "An error occurred: unknown failure while editing the file" << std::endl;
  }
  return false;
}

void delete_blocks(platform::FileSystem& files, const std::filesystem::path& file_path,
                   const std::vector<std::string>& start_markers, BlockCounting counting) {
  // There is no handler around these steps, so a kept journal or a failed read or write goes to
  // the caller as an exception.
  mend(files, file_path);
  const auto lines = read_line_file(files, file_path);
  // The write does not depend on a block having been found. Even with the same lines the file is
  // rewritten, and each line end becomes kLineEnd.
  if (write_line_file(files, file_path, remove_blocks(lines, start_markers, counting)) ==
      Rewrite::kInPlace) {
    std::cout << rewritten_in_place_message(file_path) << std::endl;
  }
}

}  // namespace halvorn::installer
