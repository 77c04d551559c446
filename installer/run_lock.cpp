// The lock of the installer runs on a folder.
#include "installer/run_lock.h"

#include <sstream>

#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;

RunLock::~RunLock() {
  // The handle is also still set after kReplaced, and after kFailed when reading the identity
  // failed, so in those cases the folder stays locked until this object goes.
  if (handle_ != platform::kNoFile) files_.unlock_folder(handle_);
}

RunLock::Result RunLock::take(const fs::path& folder) {
  folder_ = access_ = folder;
  // Adding 0.5 rounds to the nearest count, so a quotient just under 100 does not become 99. With
  // 5.0 and 0.05 that gives 100 sleeps and 101 attempts.
  const int polls = static_cast<int>(kLockWaitSeconds / kLockPollSeconds + 0.5);
  for (int poll = 0;; ++poll) {
    if ((error_ = files_.try_lock_folder(folder_, handle_))) {
      // No folder: there is nothing to rewrite, and each edit says so.
      if (error_ == std::errc::no_such_file_or_directory || error_ == std::errc::not_a_directory) {
        return Result::kNoFolder;
      }
      return Result::kFailed;
    }
    if (handle_ != platform::kNoFile) {
      // Read from the handle, not the path, which may already name another folder.
      if ((error_ = files_.locked_folder_identity(handle_, identity_))) return Result::kFailed;
      fs::path through;
      // A failure here is no error: `access_` keeps the caller's path.
      if (!files_.locked_folder_path(handle_, through)) access_ = through;
      // The folder may have been replaced between its opening and the lock.
      if (!still_names_folder()) return Result::kReplaced;
      return Result::kTaken;
    }
    if (poll == polls) break;
    files_.sleep(kLockPollSeconds);
  }
  // The holder may have let go since the last attempt; then this is empty.
  holder_ = files_.folder_lock_holder(folder_);
  return Result::kHeld;
}

bool RunLock::still_names_folder() const {
  platform::FileIdentity now;
  const std::error_code error = files_.file_identity(folder_, now);
  // Without a lock there is no identity to compare, so the answer is whether the lookup fails.
  if (handle_ == platform::kNoFile) return static_cast<bool>(error);
  return !error && now == identity_;
}

std::string replaced_message(const RunLock& lock) {
  const std::string folder = "'" + platform::path_to_utf8(lock.folder()) + "'";
  return "An error occurred: " + folder +
         " no longer names the folder this run locked: it was renamed or replaced meanwhile. "
         "Nothing more was changed.";
}

std::string held_message(const RunLock& lock) {
  std::ostringstream line;
  const std::string folder = "'" + platform::path_to_utf8(lock.folder()) + "'";
  line << "Another process holds the lock on " << folder << " (";
  const auto& holder = lock.holder();
  // On Linux, id 0 means that a lock was found but its process is not visible here.
  if (!holder || holder->process_id == 0) {
    line << "the system does not tell which";
  } else {
    line << "process " << holder->process_id;
    if (!holder->program.empty()) line << ", " << holder->program;
    if (!holder->user_name.empty()) {
      line << ", user " << holder->user_name;
    } else if (holder->user) {
      // Testing the optional, not its value, keeps user id 0 in the message.
      line << ", user " << *holder->user;
    }
  }
  line << ") and did not let it go within " << kLockWaitSeconds
       << " seconds. Nothing was changed in " << folder << ".";
  return line.str();
}

}  // namespace halvorn::installer
