// The module's five file operations: insertions report every outcome on the standard output,
// removals throw.
#include "installer/operations.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "installer/add_strategy.h"
#include "installer/install.h"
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
    mend(files, file_path);
    const auto lines = read_line_file(files, file_path);
    const auto pieces = insert_after_anchor(lines, insertion, code_to_add, target_line);
    if (!pieces) {
      std::cout << "Target line '" << target_line << "' not found in file. Code not added."
                << std::endl;
      return false;
    }
    if (write_line_file(files, file_path, *pieces) == Rewrite::kInPlace) {
      std::cout << rewritten_in_place_message(file_path) << std::endl;
    }
    return true;
  } catch (const std::exception& e) {
    std::cout << "An error occurred: " << e.what() << std::endl;
  } catch (...) {
    std::cout << "An error occurred: unknown failure while editing the file" << std::endl;
  }
  return false;
}

void delete_blocks(platform::FileSystem& files, const std::filesystem::path& file_path,
                   const std::vector<std::string>& start_markers, BlockCounting counting) {
  mend(files, file_path);
  const auto lines = read_line_file(files, file_path);
  if (write_line_file(files, file_path, remove_blocks(lines, start_markers, counting)) ==
      Rewrite::kInPlace) {
    std::cout << rewritten_in_place_message(file_path) << std::endl;
  }
}

}  // namespace halvorn::installer

namespace {
using halvorn::installer::Insertion;
using halvorn::platform::default_file_system;
}  // namespace

void add_code_after_line(const std::filesystem::path& file_path, const std::string& code_to_add,
                         const std::string& target_line) {
  halvorn::installer::insert_code(default_file_system(), file_path, Insertion::kAfterLine,
                                  code_to_add, target_line);
}

void add_code_after_two_lines(const std::filesystem::path& file_path,
                              const std::string& code_to_add, const std::string& target_line) {
  halvorn::installer::insert_code(default_file_system(), file_path, Insertion::kAfterTwoLines,
                                  code_to_add, target_line);
}

void add_code_after_three_lines(const std::filesystem::path& file_path,
                                const std::string& code_to_add, const std::string& target_line) {
  halvorn::installer::insert_code(default_file_system(), file_path, Insertion::kAfterThreeLines,
                                  code_to_add, target_line);
}

void delete_blocks_from_html_file(const std::filesystem::path& file_path,
                                  const std::vector<std::string>& start_markers) {
  halvorn::installer::delete_blocks(default_file_system(), file_path, start_markers,
                                    halvorn::installer::kHtmlBlocks);
}

void delete_blocks_from_js_file(const std::filesystem::path& file_path,
                                const std::vector<std::string>& start_markers) {
  halvorn::installer::delete_blocks(default_file_system(), file_path, start_markers,
                                    halvorn::installer::kScriptBlocks);
}

void installer_outcome_at_load(std::vector<std::filesystem::path>& changed,
                               std::vector<std::filesystem::path>& not_installed) {
  for (const auto& file : halvorn::installer::outcome_at_load().files) {
    if (file.changed) changed.push_back(file.path);
    if (!file.done) not_installed.push_back(file.path);
  }
}

void uninstall_strategy_from(const std::filesystem::path& base_path,
                             std::vector<std::filesystem::path>& files_left) {
  try {
    for (const auto& file : halvorn::installer::uninstall_from(base_path).files) {
      if (!file.done) files_left.push_back(file.path);
    }
  } catch (...) {
    // Only running out of memory gets here.
    std::cout << "An error occurred: not enough memory to take the strategy out" << std::endl;
    files_left = {base_path / "index.html", base_path / "scripts.js"};
  }
}
