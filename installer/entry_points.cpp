// The module's exported operations: each binds the real file system (or the run at load) and
// calls the operation of its own over it.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/install.h"
#include "installer/line_edits.h"
#include "installer/operations.h"
#include "platform/file_system.h"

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
