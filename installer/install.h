// The installer run: the four insertions that add the Halvorn strategy to the host's
// index.html and scripts.js, and how the folder of those files is found.
//
// Thread safety: `run_installer_once` may be called from any thread and runs the insertions
// once per process (per loaded copy of the module); the other functions keep no state.
#pragma once

#include <filesystem>

#include "platform/file_system.h"

namespace halvorn::installer {

// A host running from a self-unpacking bundle names its unpack folder in this variable.
inline constexpr char kBundleDirVariable[] = "ROTAMOR_BUNDLE_DIR";

// The folder of the host's user-interface files, as an absolute path: the value of
// kBundleDirVariable when it is set and not empty, else the folder that holds the file of the
// module (of the program, when this code is linked into one). Throws std::runtime_error when
// that file cannot be found.
std::filesystem::path locate_base_path(
    platform::FileSystem& files = platform::default_file_system());

// Removes the temporary files that killed rewrites left in the folders of the two files, then
// the four insertions, in order, into `base_path`/index.html and `base_path`/scripts.js. Each
// reports its own failure on the standard output and the next one still runs. An insertion
// whose text already stands after its anchor is skipped with a line saying so, so that a host
// whose files persist from one start to the next gets each text once.
void install_into(const std::filesystem::path& base_path,
                  platform::FileSystem& files = platform::default_file_system());

// The run at load: locate_base_path, then install_into. Runs at most once; later calls return
// at once. Returns false, after printing why, when the folder could not be worked out; no file
// is touched then. Throws nothing.
bool run_installer_once() noexcept;

}  // namespace halvorn::installer
