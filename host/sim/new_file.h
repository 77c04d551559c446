// Creating a file that must not exist yet, so that a name planted in the data folder (a link,
// dangling or not, or any other file) never receives what the stand-in writes.
//
// Thread safety: none needed; the function keeps no state.
#pragma once

#include <filesystem>
#include <string_view>

namespace rotamor_sim {

// Creates `path` exclusively and writes `bytes` to it. Returns false, touching nothing, when
// something of that name already exists. Throws std::system_error naming the file on any other
// failure, after removing the file it created.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace rotamor_sim
