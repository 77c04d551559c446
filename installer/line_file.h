// Reading and writing the host's text files as lines, the one way all installer edits share.
//
// A file is read whole as bytes (the platform's encoding is passed through untouched); CR LF, a
// lone CR and LF each end a line and are held as one LF. Each line keeps its LF, so the last
// line is the only one that may have none. Writing turns every LF into the platform's line end
// and replaces the file atomically: a temporary file in the same folder receives the content,
// is flushed to disk and is renamed over the old file. The temporary file takes over the old
// file's permission bits, and a symbolic link is followed, so that the link stays and its
// target is replaced. A file that may not be written is not replaced, even where its folder
// may be written.
//
// Failures throw std::system_error naming the file; after a failed write the old file is whole
// and no temporary file is left.
//
// Thread safety: the functions keep no state, apart from the replacement step that tests swap
// with `set_replace_step` before any other thread uses this code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::installer {

using Lines = std::vector<std::string>;

// The line end written for every LF.
#if defined(_WIN32)
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// Splits text into lines as described above.
Lines split_lines(std::string_view text);

// The lines of the file at `path`.
Lines read_line_file(const std::filesystem::path& path);

// Replaces the file at `path` by `pieces` written in order, each LF as kLineEnd. The file need
// not exist before.
void write_line_file(const std::filesystem::path& path, const std::vector<std::string>& pieces);

// The last step of a rewrite: moves the finished temporary file over the target. It throws
// std::system_error on failure and then leaves both files as they were.
using ReplaceStep = void (*)(const std::filesystem::path& temporary,
                             const std::filesystem::path& target);
// Installs `step` (the real rename for nullptr) and returns the one it replaces. Tests use it
// to make the rename fail, which an unprivileged fault cannot reach once the file was read.
ReplaceStep set_replace_step(ReplaceStep step);

}  // namespace halvorn::installer
