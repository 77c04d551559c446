// The installer run and the search for the host's files.
#include "installer/install.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/line_edits.h"
#include "installer/line_file.h"
#include "installer/operations.h"
#include "installer/payloads.h"
#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> bundle_dir(platform::FileSystem& files) {
  const std::optional<std::string> value = files.environment_variable(kBundleDirVariable);
  if (!value || value->empty()) return std::nullopt;
  return fs::absolute(platform::path_from_utf8(*value));
}

// The file this code was loaded from: the module, or a program that links this code.
fs::path own_file(platform::FileSystem& files) {
  fs::path file;
  if (const std::error_code error = files.own_module_file(file)) {
    throw std::runtime_error("cannot find the file of the installer module: " + error.message());
  }
  return file;
}

struct Step {
  const char* file_name;
  Insertion insertion;
  const char* code;
  const char* anchor;
};

// Order matters: each insertion reads its file as the one before left it.
constexpr Step kSteps[] = {
    {"index.html", Insertion::kAfterLine, code1, kStrategyOptionAnchor},
    {"index.html", Insertion::kAfterTwoLines, code2, kLuckyNumberInputAnchor},
    {"scripts.js", Insertion::kAfterLine, code3, kOtherToggleCallAnchor},
    {"scripts.js", Insertion::kAfterThreeLines, code4, kLuckyNumberResetAnchor},
};

bool already_inserted(platform::FileSystem& files, const fs::path& file, const Step& step) {
  try {
    return stands_after_anchor(read_line_file(files, file), step.insertion, step.code, step.anchor);
  } catch (const std::exception&) {
    return false;  // the insertion meets the same failure and reports it
  }
}

}  // namespace

fs::path locate_base_path(platform::FileSystem& files) {
  if (auto dir = bundle_dir(files)) return *dir;
  return fs::absolute(own_file(files)).parent_path();
}

void install_into(const fs::path& base_path, platform::FileSystem& files) {
  // Temporary files left by an earlier rewrite that was killed midway, in every folder whose
  // files the run replaces: the base folder, and the folder a linked file lives in.
  std::vector<fs::path> folders{base_path};
  for (const Step& step : kSteps) {
    try {
      const fs::path folder = rewritten_file(files, base_path / step.file_name).parent_path();
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
      }
    } catch (const std::exception&) {
      // a link that leads nowhere: its insertion reports it
    }
  }
  for (const fs::path& folder : folders) remove_stale_temporary_files(files, folder);

  for (const Step& step : kSteps) {
    const fs::path file = base_path / step.file_name;
    if (already_inserted(files, file, step)) {
      std::cout << "Strategy 'Halvorn' is already installed in '" << platform::path_to_utf8(file)
                << "' after '" << step.anchor << "'. Code not added again." << std::endl;
      continue;
    }
    insert_code(files, file, step.insertion, step.code, step.anchor);
  }
}

bool run_installer_once() noexcept {
  static std::atomic<bool> ran{false};
  if (ran.exchange(true)) return true;
  try {
    fs::path base_path;
    try {
      base_path = locate_base_path();
    } catch (const std::exception& e) {
      std::cout << "An error occurred: cannot find the host's files: " << e.what() << std::endl;
      return false;
    }
    install_into(base_path);
  } catch (...) {
    // Only running out of memory or a broken standard output gets here; the host must still
    // be able to load the module.
  }
  return true;
}

}  // namespace halvorn::installer
