/*
 * Writes whole texts through the file seam, either to a name that must still be free or at the end
 * of a file. Both public functions open a handle and pass it to write_and_close, which closes it
 * on success and failure alike. Errors travel up as codes and become exceptions only in the public
 * functions.
 */
#include "host/sim/new_file.h"

#include <string>
#include <system_error>

namespace rotamor_sim {
namespace {

namespace platform = halvorn::platform;

// Writes all of `bytes`; the reason of the failure, or none.
std::error_code write_all(platform::FileSystem& files, platform::FileHandle file,
                          std::string_view bytes) {
  // A write may take fewer bytes than offered, so the loop goes on with the rest: 10 bytes with 4
  // taken leave 6. Empty input succeeds without a single write.
  while (!bytes.empty()) {
    std::size_t wrote = 0;
    if (std::error_code error = files.write(file, bytes.data(), bytes.size(), wrote)) return error;
    if (wrote == 0) return std::make_error_code(std::errc::io_error);  // would never end
    bytes.remove_prefix(wrote);
  }
  return {};
}

// Writes `bytes` to the open `file` and closes it; the first failure of the two, or none.
std::error_code write_and_close(platform::FileSystem& files, platform::FileHandle file,
                                std::string_view bytes) {
  const std::error_code written = write_all(files, file, bytes);
  const std::error_code closed = files.close(file);
  return written ? written : closed;
}

}  // namespace

bool write_new_file(const std::filesystem::path& path, std::string_view bytes,
                    platform::FileSystem& files) {
  platform::FileHandle file = platform::kNoFile;
  if (const std::error_code error = files.create_new(path, file)) {
    if (error == std::errc::file_exists) return false;
    throw std::system_error(error, "cannot create " + path.string());
  }
  if (const std::error_code error = write_and_close(files, file, bytes)) {
    // Removing the partial file keeps a later attempt at this name from being refused as already
    // existing.
    files.remove(path);
    throw std::system_error(error, "cannot write " + path.string());
  }
  return true;
}

void append_to_file(const std::filesystem::path& path, std::string_view bytes,
                    platform::FileSystem& files) {
  platform::FileHandle file = platform::kNoFile;
  std::error_code error = files.open_for_appending(path, file);
  if (!error) error = write_and_close(files, file, bytes);
  if (error) throw std::system_error(error, "cannot append to " + path.string());
}

}  // namespace rotamor_sim
