// The line-file reader and writer on any bytes. Invariants: reading a file gives the lines of
// split_lines; the lines hold every byte of the file apart from its line ends, which become
// one LF each (CR LF, lone CR, LF); only the last line may lack its LF; writing the lines and
// reading them back gives them again, and the written bytes are the lines with the platform's
// line end for every LF.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "installer/line_file.h"

namespace {

using halvorn::installer::kLineEnd;
using halvorn::installer::Lines;

// The file's text with each line end as one LF, written here without the installer's code.
std::string with_lf_line_ends(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

std::string joined(const Lines& lines, std::string_view line_end) {
  std::string out;
  for (const std::string& line : lines) {
    for (const char c : line) {
      if (c == '\n') {
        out += line_end;
      } else {
        out += c;
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = halvorn::fuzz::scratch_dir("line_file");
  const std::string bytes = halvorn::fuzz::as_text(data, size);
  halvorn::fuzz::write_bytes(dir / "original.txt", bytes);

  const Lines lines = halvorn::installer::read_line_file(dir / "original.txt");
  FUZZ_CHECK(lines == halvorn::installer::split_lines(bytes));
  FUZZ_CHECK(joined(lines, "\n") == with_lf_line_ends(bytes));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    FUZZ_CHECK(!line.empty());
    FUZZ_CHECK(line.find('\r') == std::string::npos);
    const std::size_t lf = line.find('\n');
    FUZZ_CHECK(lf == std::string::npos || lf == line.size() - 1);
    FUZZ_CHECK(lf != std::string::npos || i + 1 == lines.size());
  }

  // Written over the copy of the previous input, so replacing an existing file is covered too.
  halvorn::installer::write_line_file(dir / "copy.txt", lines);
  FUZZ_CHECK(halvorn::fuzz::read_bytes(dir / "copy.txt") == joined(lines, kLineEnd));
  FUZZ_CHECK(halvorn::installer::read_line_file(dir / "copy.txt") == lines);
  return 0;
}
