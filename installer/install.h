// The installer run: the four insertions that add the Halvorn strategy to the host's
// index.html and scripts.js, and how the folder of those files is found.
//
// Thread safety: `run_installer_once` may be called from any thread and runs the insertions
// once per process (per loaded copy of the module); the other functions keep no state.
#pragma once

#include <filesystem>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/run_lock.h"
#include "platform/file_system.h"

namespace halvorn::installer {

// The folder of the host's user-interface files, as an absolute path: the value of
// kBundleDirVariable when it is set and not empty, else the folder that holds the file of the
// module (of the program, when this code is linked into one). Throws std::runtime_error when
// that file cannot be found.
std::filesystem::path locate_base_path(
    platform::FileSystem& files = platform::default_file_system());

// What a run of the installer (or of its removal) left: for each host file, whether it now is
// as the run was to make it, by this run's own doing or because it already was.
struct RunOutcome {
  struct File {
    std::filesystem::path path;
    bool done = false;
    bool changed = false;  // this run rewrote it
  };
  std::vector<File> files;  // index.html, then scripts.js
  bool locked_out = false;  // another run held the lock all along; nothing was touched
  bool all_done() const {
    for (const File& file : files) {
      if (!file.done) return false;
    }
    return true;
  }
};

// The run on `base_path`/index.html and `base_path`/scripts.js, under the folder's lock
// (run_lock.h): it waits up to kLockWaitSeconds for another run to finish, else says so and
// touches nothing. Then it mends what a killed in-place rewrite of this user left cut off
// (from its rollback journal; a file that changed since is left as it is, and not installed),
// removes the temporary files that killed rewrites left in the folders of the two files, and
// makes the four insertions, in order. Each insertion reports its own failure on the standard
// output and the next one still runs. An insertion whose text already stands after its anchor
// is skipped with a line saying so, so that a host whose files persist from one start to the
// next gets each text once.
RunOutcome install_into(const std::filesystem::path& base_path,
                        platform::FileSystem& files = platform::default_file_system());

// Takes the strategy back out of `base_path`/index.html and `base_path`/scripts.js, under the
// same lock, after the same mending and sweep. Each insertion whose text stands exactly as the
// installer left it is taken back byte for byte (last one first, as often as it stands); what
// stays of the strategy's texts after that (a page edited since) goes with the block removals,
// started at the lines of the installer's texts. A file without any of them is not rewritten.
// Every outcome is reported on the standard output, one line per file.
RunOutcome uninstall_from(const std::filesystem::path& base_path,
                          platform::FileSystem& files = platform::default_file_system());

// What the run at load did (no files before the run, or when the folder could not be worked
// out).
RunOutcome outcome_at_load();

// The run at load: locate_base_path, then install_into; outcome_at_load tells its outcome. Runs at
// most once; later calls return at once. Returns false, after printing why, when the folder could
// not be worked out; no file is touched then. Throws nothing.
bool run_installer_once() noexcept;

}  // namespace halvorn::installer
