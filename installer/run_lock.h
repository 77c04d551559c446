// The lock of the installer runs on one host folder: install and uninstall hold it across
// their work on both files, so that runs on one folder, of any user, follow one another.
//
// It is the lock of the folder itself (platform::FileSystem::try_lock_folder): every run takes
// the same one, whatever it may write, since it needs nothing but read access to the folder;
// it makes no file and stays the same lock while the files in the folder are replaced.
//
// A run holds what it locked: the lock keeps the identity of the folder it was taken on, and a
// path that leads to that folder whatever names it since, where the system has one
// (`access_folder`). A run opens the files through it, and asks `still_names_folder` before
// each rewrite, so that a folder renamed away and replaced while the lock is held is told apart
// from the folder that was locked.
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
    kReplaced,  // the path named another folder once the lock was taken: nothing was done
    kFailed,    // the folder could not be locked (error())
  };

  explicit RunLock(platform::FileSystem& files) : files_(files) {}
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  // Takes the lock on `folder`, asking again every kLockPollSeconds for up to kLockWaitSeconds.
  Result take(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  // After kTaken: the path through which the run opens the locked folder's files (the folder
  // itself where the system offers no other way to it); else the folder.
  const std::filesystem::path& access_folder() const { return access_; }
  // After kTaken: true while the folder's path still names the folder that was locked. True
  // after kNoFolder while there still is no folder there.
  bool still_names_folder() const;
  const std::error_code& error() const { return error_; }
  // After kHeld: what the system tells about the holder, if anything.
  const std::optional<platform::LockHolder>& holder() const { return holder_; }

 private:
  platform::FileSystem& files_;
  platform::FileHandle handle_ = platform::kNoFile;
  std::filesystem::path folder_, access_;
  platform::FileIdentity identity_;
  std::error_code error_;
  std::optional<platform::LockHolder> holder_;
};

// The line that says that the folder of `lock` was renamed or replaced while the run held (or
// took) its lock, and that nothing more was changed.
std::string replaced_message(const RunLock& lock);

// The line that says that `lock` was held all along: by whom, as far as the system tells, and
// that nothing was changed.
std::string held_message(const RunLock& lock);

}  // namespace halvorn::installer
