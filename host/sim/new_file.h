// Creating and appending to files of the data folder so that a name planted there (a link,
// dangling or not, or any other file) never receives what the stand-in writes. The files are
// readable and writable by their owner only.
//
// Every step goes through the file seam (`files`, the system's own unless a test gives one).
// Thread safety: none needed; the functions keep no state.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_system.h"

namespace rotamor_sim {

// Creates `path` exclusively and writes `bytes` to it. Returns false, touching nothing, when
// something of that name already exists. Throws std::system_error naming the file on any other
// failure, after removing the file it created.
bool write_new_file(
    const std::filesystem::path& path, std::string_view bytes,
    halvorn::platform::FileSystem& files = halvorn::platform::default_file_system());

// Appends `bytes` to the file at `path`, creating it when missing. A symbolic link of that name
// is refused, so appending never writes outside the folder. Throws std::system_error naming the
// file on failure.
void append_to_file(
    const std::filesystem::path& path, std::string_view bytes,
    halvorn::platform::FileSystem& files = halvorn::platform::default_file_system());

}  // namespace rotamor_sim
