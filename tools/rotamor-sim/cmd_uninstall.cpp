// rotamor-sim uninstall: takes the strategy back out of a folder's host files with the
// installer module's own removal.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/add_strategy.h"
#include "platform/platform.h"
#include "platform/process_io.h"
#include "tools/rotamor-sim/commands.h"

namespace rotamor_sim::cmd {

using cli::Args;
using cli::library_file;
using cli::read_file;
namespace fs = std::filesystem;

namespace {

fs::path fresh_scratch_folder() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir =
        fs::temp_directory_path() / ("rotamor-sim-uninstall-" + std::to_string(seed()));
    if (fs::create_directory(dir)) return dir;
  }
  throw std::runtime_error("cannot make a scratch folder in " + fs::temp_directory_path().string());
}

// Loading the installer module runs the installer. Pointed at an empty scratch folder, it finds
// no host files there and edits nothing; its messages about the missing files go to a log in
// that folder, shown only when the load fails.
const Library& load_installer_for_its_operations() {
  const fs::path scratch = fresh_scratch_folder();
  const fs::path log = scratch / "installer-output.txt";
  halvorn::platform::set_environment_variable(halvorn::installer::kBundleDirVariable,
                                              halvorn::platform::path_to_utf8(scratch));
  auto fail = [&](const std::string& what) {
    const std::string printed = read_file(log);
    fs::remove_all(scratch);
    return std::runtime_error(what + "\n" + printed);
  };
  std::unique_ptr<Library> installer;
  try {
    const halvorn::platform::StandardOutputToFile quiet(log);
    installer = std::make_unique<Library>(library_file(INSTALLER_MODULE_FILE), "installer module");
  } catch (const std::exception& e) {
    throw fail(e.what());
  }
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path() != log) throw fail("the installer module made " + entry.path().string());
  }
  fs::remove_all(scratch);
  // The module stays loaded until the process ends, as the host keeps its modules.
  static const std::unique_ptr<Library> kept = std::move(installer);
  return *kept;
}

}  // namespace

int uninstall(const Args& args) {
  const fs::path dir = host_folder(args);
  const fs::path html = dir / "index.html";
  const fs::path js = dir / "scripts.js";
  for (const fs::path& file : {html, js}) {
    if (!fs::is_regular_file(file)) throw std::runtime_error(file.string() + " not found");
  }

  const Library& installer = load_installer_for_its_operations();
  const auto uninstall_from =
      installer.function<halvorn::installer::uninstall_strategy_from_fn>("uninstall_strategy_from");

  std::printf("taking the strategy out of the host files in %s\n", dir.string().c_str());
  std::fflush(stdout);
  std::vector<fs::path> left;
  uninstall_from(dir, left);
  if (!left.empty()) {
    std::printf("the strategy is not taken out of %s\n", host_file_names(left).c_str());
    return 1;
  }
  return 0;
}

// It takes only the folder of the host's files.
const cli::Command kUninstall = {
    "uninstall",
    "DIR",
    "Takes the strategy out of DIR/index.html and DIR/scripts.js again, with the installer "
    "module's own block removals.",
    {},
    "",
    uninstall};

}  // namespace rotamor_sim::cmd
