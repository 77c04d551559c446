// The lock of the installer runs on one host folder: install and uninstall hold it across
// their work on both files, so that runs on one folder, of any user, follow one another.
//
// It is the lock of the folder itself (platform::FileSystem::try_lock_folder): every run takes
// the same one, whatever it may write, since it needs nothing but read access to the folder;
// it makes no file and stays the same lock while the files in the folder are replaced.
//
// Thread safety: a RunLock belongs to one thread, which takes and releases it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace halvorn::installer {

// How long a run waits for another run's lock, and how often it asks again meanwhile.
inline constexpr double kLockWaitSeconds = 5.0;
inline constexpr double kLockPollSeconds = 0.05;

// The lock on one folder, held while it lives.
class RunLock {
 public:
  enum class Result {
    kTaken,
    kHeld,      // another holder kept it for kLockWaitSeconds
    kNoFolder,  // there is no such folder: nothing to lock, nothing to edit
    kFailed,    // the folder could not be locked (error())
  };

  explicit RunLock(platform::FileSystem& files) : files_(files) {}
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  // Takes the lock on `folder`, asking again every kLockPollSeconds for up to kLockWaitSeconds.
  Result take(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  const std::error_code& error() const { return error_; }
  // After kHeld: what the system tells about the holder, if anything.
  const std::optional<platform::LockHolder>& holder() const { return holder_; }

 private:
  platform::FileSystem& files_;
  platform::FileHandle handle_ = platform::kNoFile;
  std::filesystem::path folder_;
  std::error_code error_;
  std::optional<platform::LockHolder> holder_;
};

// The line that says that `lock` was held all along: by whom, as far as the system tells, and
// that nothing was changed.
std::string held_message(const RunLock& lock);

}  // namespace halvorn::installer
