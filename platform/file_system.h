// The file system and process services of the installer and of the stand-in host's data folder:
// opening, reading, writing, appending to, syncing and closing files, replacing and removing
// them, their status, folder listings, locks on files and on folders and who holds them, the
// user's private folders, the environment, the file of the running module, whether a process still
// runs, and sleeping the calling thread.
//
// Every call the installer makes to the operating system goes through `FileSystem`, so that a
// test can make any single step fail: `FileSystemWrapper` forwards every call to another file
// system, and a test derives from it and overrides the one call it wants to break.
// `default_file_system()` is the real one for the system the code was built for (one source
// file per operating system).
//
// Results: each call returns an empty std::error_code on success, else the reason, in the
// generic category wherever the system's code has a portable meaning (so that a caller can
// compare it with std::errc), in the system category otherwise. Paths are std::filesystem
// paths; texts are UTF-8.
//
// Thread safety: the real file system holds no state and may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace halvorn::platform {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// What a path names, without following a symbolic link at its end.
struct FileStatus {
  enum class Type { kMissing, kRegular, kFolder, kLink, kOther };
  Type type = Type::kMissing;
  // POSIX permission bits (07777); 0 on Windows, where the replacement keeps them.
  std::uint32_t permissions = 0;
  // The file belongs to the user the process runs as (on Windows told for files only; a
  // folder counts as the caller's).
  bool owned_by_caller = true;
  // The POSIX user id of its owner. On Windows, for a file: 0 where an administrator or the
  // system owns it, another value for any other account, including the caller.
  std::uint32_t owner = 0;
};

// What a file is, whatever name reaches it: its device and inode on POSIX, its volume serial
// number and file id on Windows. A rewrite in place keeps it; a replacement gives a new one.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the system tells about the process that holds a lock: nothing (process_id 0), or its id,
// and where it tells them, its program's name and its user.
struct LockHolder {
  std::uint64_t process_id = 0;
  std::string program;                // empty when not told
  std::optional<std::uint32_t> user;  // POSIX user id
  std::string user_name;              // empty when not told
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the existing file `path` for reading from its start.
  virtual std::error_code open_for_reading(const std::filesystem::path& path, FileHandle& file) = 0;
  // The same, but a symbolic link (or other reparse point) at `path` is not followed: the call
  // fails with std::errc::too_many_symbolic_link_levels and reads nothing.
  virtual std::error_code open_for_reading_no_link(const std::filesystem::path& path,
                                                   FileHandle& file) = 0;
  // Reads up to `size` bytes into `buffer`; `got` is 0 at the end of the file.
  virtual std::error_code read(FileHandle file, char* buffer, std::size_t size,
                               std::size_t& got) = 0;
  // Creates `path` for writing, readable and writable by its owner only. Fails with
  // std::errc::file_exists when anything stands at `path`, also a link, which is not followed.
  virtual std::error_code create_new(const std::filesystem::path& path, FileHandle& file) = 0;
  // Opens `path` for appending, creating it when missing (readable and writable by its owner
  // only); every write lands at the end, also when another process appends too. A symbolic link
  // at `path`, dangling or not, is not followed: the call fails with
  // std::errc::too_many_symbolic_link_levels and writes nowhere.
  virtual std::error_code open_for_appending(const std::filesystem::path& path,
                                             FileHandle& file) = 0;
  // Opens the existing file `path` for writing and empties it.
  virtual std::error_code open_for_rewriting(const std::filesystem::path& path,
                                             FileHandle& file) = 0;
  // Opens the existing file `path` for writing from its start, keeping its content: what is
  // written goes over the old bytes, and the file keeps its length until `truncate`.
  virtual std::error_code open_for_overwriting(const std::filesystem::path& path,
                                               FileHandle& file) = 0;
  // Cuts the open file `file` to `size` bytes.
  virtual std::error_code truncate(FileHandle file, std::uint64_t size) = 0;
  // Lets every user read the file `file` that create_new made (POSIX mode 0644); nothing on
  // Windows, where the folder's inherited security decides.
  virtual std::error_code allow_reading_by_all(FileHandle file) = 0;
  // The identity of the file or folder `path`, a link followed.
  virtual std::error_code file_identity(const std::filesystem::path& path,
                                        FileIdentity& identity) = 0;
  // Succeeds when the existing file `path` may be opened for writing; changes nothing.
  virtual std::error_code check_writable(const std::filesystem::path& path) = 0;
  // Writes some of the `size` bytes at `data`: `wrote` tells how many, and may be less than
  // `size` (then the caller writes the rest). An interrupted write is retried here.
  virtual std::error_code write(FileHandle file, const char* data, std::size_t size,
                                std::size_t& wrote) = 0;
  // Flushes what was written to `file` to the disk.
  virtual std::error_code sync(FileHandle file) = 0;
  // Closes `file`; the handle is gone also when this fails.
  virtual std::error_code close(FileHandle file) = 0;
  // Gives the new file `file` the permission bits and owner of the file `like` (POSIX; the
  // owner only where the process may give files away), or the usual bits of a new file when
  // `like` does not exist. Nothing on Windows, where `replace` keeps them.
  virtual std::error_code take_over_permissions(FileHandle file,
                                                const std::filesystem::path& like) = 0;
  // Moves the file `from` over `to`, which need not exist, in one step: `to` names either the
  // old file or the new one. On Windows an existing `to` keeps its attributes, security
  // descriptor and creation time; there a replacement can fail after the old file is gone, and
  // when moving the new one into place fails too, `to` names nothing and `from` is left.
  virtual std::error_code replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) = 0;
  // Removes the file `path` (a link itself, not its target).
  virtual std::error_code remove(const std::filesystem::path& path) = 0;
  // Makes the folder's entries (the names of its files) durable, so that a replacement in it
  // survives a power loss. POSIX only: Windows offers programs no such flush, and a move there is
  // written through by itself.
  virtual std::error_code sync_folder(const std::filesystem::path& folder) = 0;
  // What `path` names; a missing path is no error but Type::kMissing.
  virtual std::error_code status(const std::filesystem::path& path, FileStatus& status) = 0;
  // The file that the link `path` leads to, through every link on the way, as an absolute path.
  virtual std::error_code resolve_link(const std::filesystem::path& path,
                                       std::filesystem::path& target) = 0;
  // The names (not the paths) of the entries of `folder`, without "." and "..".
  virtual std::error_code list_folder(const std::filesystem::path& folder,
                                      std::vector<std::filesystem::path>& names) = 0;
  // The value of the environment variable `name`, or no value when it is not set.
  virtual std::optional<std::string> environment_variable(const std::string& name) = 0;
  // The file that holds this code: the shared library it was linked into, or the program.
  virtual std::error_code own_module_file(std::filesystem::path& file) = 0;
  // The id of the running process.
  virtual std::uint64_t current_process_id() = 0;
  // True unless the process `id` has surely ended (a process that exists but may not be
  // inspected runs).
  virtual bool process_running(std::uint64_t id) = 0;
  // Tries, without waiting, to take the exclusive lock on the folder `folder` itself, which
  // every process takes the same way, whatever its user: it needs nothing but read access to
  // the folder, makes no file and stays the same lock while files in the folder are replaced.
  // `locked` is then the handle to pass to `unlock_folder`, or kNoFile when another handle (of
  // any process, this one included) holds it. It goes with the process, also when the process
  // is killed. On POSIX: flock(2) on the folder opened read-only. On Windows, where a folder
  // takes no byte-range lock: a named mutex in the machine-wide namespace, named after the
  // folder's volume and file id, which every account may wait for and release; it must be let
  // go by the thread that took it.
  virtual std::error_code try_lock_folder(const std::filesystem::path& folder,
                                          FileHandle& locked) = 0;
  // The identity of the folder whose lock `locked` holds, as it was when the lock was taken,
  // whatever names it since.
  virtual std::error_code locked_folder_identity(FileHandle locked, FileIdentity& identity) = 0;
  // A path that leads to the folder whose lock `locked` holds, whatever names it since, so that
  // files opened through it are that folder's (Linux: /proc/self/fd/<descriptor>). Fails with
  // std::errc::not_supported where the system has none; on Windows the lock keeps the folder
  // from being renamed or removed while it is held, so its path keeps naming it.
  virtual std::error_code locked_folder_path(FileHandle locked, std::filesystem::path& path) = 0;
  // Releases the lock that `try_lock_folder` gave and closes its handle.
  virtual std::error_code unlock_folder(FileHandle locked) = 0;
  // What the system tells about the holder of the lock on `folder` (Linux: /proc/locks, matched
  // by the folder's device and inode); no value when it tells nothing or no one holds it.
  virtual std::optional<LockHolder> folder_lock_holder(const std::filesystem::path& folder) = 0;
  // The user's private folder, where only this user may write, as an absolute path; made when
  // missing. On POSIX a folder "halvorn-<uid>" (or, where another user took that name,
  // "halvorn-<uid>-<random>") in /var/tmp, else /tmp, else $TMPDIR, whichever first takes it,
  // made with mode 0700, and each time checked before it is given: a folder, not a link, owned
  // by the user, open to no one else, in a parent that others cannot rename it out of. On
  // Windows the folder "halvorn" in the user's local application data folder (or the user's
  // temporary folder), which other users cannot write.
  virtual std::error_code temporary_folder(std::filesystem::path& folder) = 0;
  // Every existing folder that passes the checks above where this or an earlier run of the
  // same user may have made its private folder, whatever its environment said; makes none.
  virtual std::error_code private_folders(std::vector<std::filesystem::path>& folders) = 0;
  // The folder shared by every user for the rollback journals of in-place rewrites, as an
  // absolute path; made when missing. Every user may add a file, and only a file's owner may
  // take it away. On POSIX "halvorn-journals" in /var/tmp, else /tmp, made with mode 1777 and
  // checked each time before it is given: a folder, not a link, writable by all and sticky, in
  // a parent that others cannot rename it out of. On Windows the folder "journals" in
  // "halvorn" in the machine's program data folder, else the user's private folder.
  virtual std::error_code journal_folder(std::filesystem::path& folder) = 0;
  // Every existing folder that passes those checks; makes none.
  virtual std::error_code journal_folders(std::vector<std::filesystem::path>& folders) = 0;
  // Blocks the calling thread for `seconds`.
  virtual void sleep(double seconds) = 0;
};

// The file system of the running system.
FileSystem& default_file_system();

// Forwards every call to `target`; a test overrides the calls it wants to change.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  std::error_code open_for_reading(const std::filesystem::path& path, FileHandle& file) override {
    return target_.open_for_reading(path, file);
  }
  std::error_code open_for_reading_no_link(const std::filesystem::path& path,
                                           FileHandle& file) override {
    return target_.open_for_reading_no_link(path, file);
  }
  std::error_code read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    return target_.read(file, buffer, size, got);
  }
  std::error_code create_new(const std::filesystem::path& path, FileHandle& file) override {
    return target_.create_new(path, file);
  }
  std::error_code open_for_appending(const std::filesystem::path& path, FileHandle& file) override {
    return target_.open_for_appending(path, file);
  }
  std::error_code open_for_rewriting(const std::filesystem::path& path, FileHandle& file) override {
    return target_.open_for_rewriting(path, file);
  }
  std::error_code open_for_overwriting(const std::filesystem::path& path,
                                       FileHandle& file) override {
    return target_.open_for_overwriting(path, file);
  }
  std::error_code truncate(FileHandle file, std::uint64_t size) override {
    return target_.truncate(file, size);
  }
  std::error_code allow_reading_by_all(FileHandle file) override {
    return target_.allow_reading_by_all(file);
  }
  std::error_code file_identity(const std::filesystem::path& path,
                                FileIdentity& identity) override {
    return target_.file_identity(path, identity);
  }
  std::error_code check_writable(const std::filesystem::path& path) override {
    return target_.check_writable(path);
  }
  std::error_code write(FileHandle file, const char* data, std::size_t size,
                        std::size_t& wrote) override {
    return target_.write(file, data, size, wrote);
  }
  std::error_code sync(FileHandle file) override { return target_.sync(file); }
  std::error_code close(FileHandle file) override { return target_.close(file); }
  std::error_code take_over_permissions(FileHandle file,
                                        const std::filesystem::path& like) override {
    return target_.take_over_permissions(file, like);
  }
  std::error_code replace(const std::filesystem::path& from,
                          const std::filesystem::path& to) override {
    return target_.replace(from, to);
  }
  std::error_code remove(const std::filesystem::path& path) override {
    return target_.remove(path);
  }
  std::error_code sync_folder(const std::filesystem::path& folder) override {
    return target_.sync_folder(folder);
  }
  std::error_code status(const std::filesystem::path& path, FileStatus& status) override {
    return target_.status(path, status);
  }
  std::error_code resolve_link(const std::filesystem::path& path,
                               std::filesystem::path& target) override {
    return target_.resolve_link(path, target);
  }
  std::error_code list_folder(const std::filesystem::path& folder,
                              std::vector<std::filesystem::path>& names) override {
    return target_.list_folder(folder, names);
  }
  std::optional<std::string> environment_variable(const std::string& name) override {
    return target_.environment_variable(name);
  }
  std::error_code own_module_file(std::filesystem::path& file) override {
    return target_.own_module_file(file);
  }
  std::uint64_t current_process_id() override { return target_.current_process_id(); }
  bool process_running(std::uint64_t id) override { return target_.process_running(id); }
  std::error_code try_lock_folder(const std::filesystem::path& folder,
                                  FileHandle& locked) override {
    return target_.try_lock_folder(folder, locked);
  }
  std::error_code locked_folder_identity(FileHandle locked, FileIdentity& identity) override {
    return target_.locked_folder_identity(locked, identity);
  }
  std::error_code locked_folder_path(FileHandle locked, std::filesystem::path& path) override {
    return target_.locked_folder_path(locked, path);
  }
  std::error_code unlock_folder(FileHandle locked) override {
    return target_.unlock_folder(locked);
  }
  std::optional<LockHolder> folder_lock_holder(const std::filesystem::path& folder) override {
    return target_.folder_lock_holder(folder);
  }
  std::error_code temporary_folder(std::filesystem::path& folder) override {
    return target_.temporary_folder(folder);
  }
  std::error_code private_folders(std::vector<std::filesystem::path>& folders) override {
    return target_.private_folders(folders);
  }
  std::error_code journal_folder(std::filesystem::path& folder) override {
    return target_.journal_folder(folder);
  }
  std::error_code journal_folders(std::vector<std::filesystem::path>& folders) override {
    return target_.journal_folders(folders);
  }
  void sleep(double seconds) override { target_.sleep(seconds); }

 private:
  FileSystem& target_;
};

}  // namespace halvorn::platform
