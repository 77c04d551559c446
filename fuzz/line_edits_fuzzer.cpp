// The three insertions and the two removals on fuzzed content, anchor, text and markers.
//
// Input: fields separated by NUL bytes: the file's content, the anchor, the text to insert,
// then the start markers. Invariants: each edit equals a reference model written here from the
// rules, line by line as the rules state them; and an insertion of a block that starts at a
// marker line, removed again, gives back the content with the inserted text's opening line
// end left, which for an insertion right after an anchor line that has its line end is the
// content itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "installer/line_edits.h"
#include "installer/line_file.h"

namespace {

namespace installer = halvorn::installer;
using installer::Insertion;
using installer::Lines;

// ---- The reference model: the rules as stated, over the text of the file (LF line ends).

std::vector<std::string> model_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    line += c;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The edited text in two parts, what stands before the inserted text and what follows it; no
// value when no line contains the anchor.
struct Inserted {
  std::string before, after;
};

std::optional<Inserted> model_insert(const std::vector<std::string>& lines, Insertion insertion,
                                     const std::string& anchor) {
  Inserted out;
  bool found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (found) {
      out.after += line;
      continue;
    }
    if (line.find(anchor) == std::string::npos) {
      out.before += line;
      continue;
    }
    found = true;
    if (insertion == Insertion::kAfterLine) {
      while (!line.empty() && line.back() == '\n') line.pop_back();
    }
    out.before += line;
    if (insertion == Insertion::kAfterTwoLines && i + 1 < lines.size()) {
      out.before += lines[i + 1];
    }
    if (insertion == Insertion::kAfterThreeLines && i + 3 < lines.size()) {
      out.before += lines[i + 1] + lines[i + 2] + lines[i + 3];
    }
  }
  if (!found) return std::nullopt;
  return out;
}

long long count_of(const std::string& line, const std::string& text) {
  long long count = 0;
  std::size_t from = 0;
  while (!text.empty() && from + text.size() <= line.size()) {
    if (line.compare(from, text.size(), text) == 0) {
      ++count;
      from += text.size();
    } else {
      ++from;
    }
  }
  return count;
}

std::string model_remove(const std::vector<std::string>& lines,
                         const std::vector<std::string>& markers, const std::string& opening,
                         const std::string& closing) {
  std::string kept;
  bool in_block = false;
  long long counter = 0;
  for (const std::string& line : lines) {
    for (const std::string& marker : markers) {
      if (line.find(marker) != std::string::npos) {
        in_block = true;
        counter = 0;
        break;
      }
    }
    if (in_block) {
      counter += count_of(line, opening) - count_of(line, closing);
      if (counter <= 0) in_block = false;
    } else {
      kept += line;
    }
  }
  return kept;
}

// ---- Helpers over the installer's own types.

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

struct Counting {
  installer::BlockCounting installer_counting;
  std::string opening, closing;
  char neutral_for_opening;  // what replaces the first letter of each counted text in a body
  char neutral_for_closing;
};

// A block that the removal takes out whole: a marker line that opens one level, body lines
// that count nothing, and a line that closes it; or no value when the marker itself would
// change the count or cannot stand on one line.
std::optional<std::string> block_for(const std::string& marker, const std::string& body,
                                     const Counting& c) {
  if (marker.empty() || marker.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  std::string first = marker + c.opening + "\n";
  if (count_of(first, c.opening) - count_of(first, c.closing) != 1) return std::nullopt;
  std::string middle;
  for (char ch : body) {
    if (ch == c.opening[0]) ch = c.neutral_for_opening;
    if (ch == c.closing[0]) ch = c.neutral_for_closing;
    if (ch == '\r') ch = '\n';
    middle += ch;
  }
  if (!middle.empty() && middle.back() != '\n') middle += '\n';
  if (middle.find(marker) != std::string::npos) return std::nullopt;
  return first + middle + c.closing + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> f = halvorn::fuzz::fields(halvorn::fuzz::as_text(data, size));
  const std::string content = f[0];
  const std::string anchor = f.size() > 1 ? f[1] : "";
  const std::string code = f.size() > 2 ? f[2] : "";
  const std::vector<std::string> markers(f.begin() + std::min<std::size_t>(f.size(), 3), f.end());

  const Lines lines = installer::split_lines(content);
  const std::string text = joined(lines);
  const std::vector<std::string> reference_lines = model_lines(text);

  for (const Insertion insertion :
       {Insertion::kAfterLine, Insertion::kAfterTwoLines, Insertion::kAfterThreeLines}) {
    const auto pieces = installer::insert_after_anchor(lines, insertion, code, anchor);
    const auto model = model_insert(reference_lines, insertion, anchor);
    FUZZ_CHECK(pieces.has_value() == model.has_value());
    if (pieces) FUZZ_CHECK(joined(*pieces) == model->before + code + model->after);
  }

  const Counting countings[] = {
      {installer::kHtmlBlocks, "<div", "</div>", '[', '['},
      {installer::kScriptBlocks, "{", "}", '(', ')'},
  };
  for (const Counting& c : countings) {
    const Lines kept = installer::remove_blocks(lines, markers, c.installer_counting);
    FUZZ_CHECK(joined(kept) == model_remove(reference_lines, markers, c.opening, c.closing));

    // Insert a block, then remove it.
    if (markers.empty()) continue;
    const std::string& marker = markers[0];
    const auto block = block_for(marker, code, c);
    if (!block || text.find(marker) != std::string::npos) continue;
    const std::string inserted = "\n" + *block;
    for (const Insertion insertion :
         {Insertion::kAfterLine, Insertion::kAfterTwoLines, Insertion::kAfterThreeLines}) {
      const auto pieces = installer::insert_after_anchor(lines, insertion, inserted, anchor);
      if (!pieces) continue;
      const Lines back = installer::remove_blocks(installer::split_lines(joined(*pieces)), {marker},
                                                  c.installer_counting);
      const auto model = model_insert(reference_lines, insertion, anchor);
      FUZZ_CHECK(joined(back) == model->before + "\n" + model->after);
      if (insertion == Insertion::kAfterLine) {
        // The inserted text's own opening LF takes the place of the anchor line's line end.
        const bool anchor_line_ended = model->before.size() + model->after.size() < text.size();
        FUZZ_CHECK(anchor_line_ended ? back == lines : joined(back) == text + "\n");
      }
    }
  }
  return 0;
}
