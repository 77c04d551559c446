// Anchored insertion and block removal over the lines of a file.
#include "installer/line_edits.h"

#include <cstddef>

namespace halvorn::installer {
namespace {

// How many lines after the anchor line at `anchor` the insertion copies.
std::size_t lines_copied(const Lines& lines, std::size_t anchor, Insertion insertion) {
  const std::size_t following = lines.size() - anchor - 1;
  switch (insertion) {
    case Insertion::kAfterLine: return 0;
    case Insertion::kAfterTwoLines: return following >= 1 ? 1 : 0;
    case Insertion::kAfterThreeLines: return following >= 3 ? 3 : 0;
  }
  return 0;
}

std::optional<std::size_t> first_line_holding(const Lines& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return std::nullopt;
}

// Occurrences of `text` in `line`, counted left to right without overlap.
long long occurrences(std::string_view line, std::string_view text) {
  if (text.empty()) return 0;
  long long count = 0;
  for (std::size_t at = line.find(text); at != std::string_view::npos;
       at = line.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

bool holds_any(const std::string& line, const std::vector<std::string>& markers) {
  for (const std::string& marker : markers) {
    if (line.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> insert_after_anchor(const Lines& lines, Insertion insertion,
                                                            const std::string& code_to_add,
                                                            const std::string& target_line) {
  const std::optional<std::size_t> anchor = first_line_holding(lines, target_line);
  if (!anchor) return std::nullopt;

  std::vector<std::string> pieces(lines.begin(), lines.begin() + *anchor + 1);
  if (insertion == Insertion::kAfterLine) {
    // Read lines hold at most one line end, an LF at the very end.
    std::string& anchor_line = pieces.back();
    if (!anchor_line.empty() && anchor_line.back() == '\n') anchor_line.pop_back();
  }
  const std::size_t copied = lines_copied(lines, *anchor, insertion);
  pieces.insert(pieces.end(), lines.begin() + *anchor + 1, lines.begin() + *anchor + 1 + copied);
  pieces.push_back(code_to_add);
  pieces.insert(pieces.end(), lines.begin() + *anchor + 1, lines.end());
  return pieces;
}

bool stands_after_anchor(const Lines& lines, Insertion insertion, const std::string& code_to_add,
                         const std::string& target_line) {
  const std::optional<std::size_t> anchor = first_line_holding(lines, target_line);
  if (!anchor) return false;

  // The text from the end of the anchor line's own text on, its line end included.
  std::string after_anchor_text = lines[*anchor];
  if (after_anchor_text.ends_with('\n')) {
    after_anchor_text.erase(0, after_anchor_text.size() - 1);
  } else {
    after_anchor_text.clear();
  }
  for (std::size_t i = *anchor + 1; i < lines.size(); ++i) after_anchor_text += lines[i];

  // What stood between the anchor's text and the inserted text, if the insertion was made:
  // nothing (the anchor line lost its line end), or the anchor's line end followed by the
  // copied lines, or by none where too few lines followed. Where the last of these was the
  // file's last line and had no line end, the inserted text's leading LF now ends it, so the
  // reader sees one LF fewer than the two texts hold when joined.
  auto stands_after = [&](const std::string& between) {
    if (after_anchor_text.starts_with(between + code_to_add)) return true;
    return between.ends_with('\n') && code_to_add.starts_with('\n') &&
           after_anchor_text.starts_with(between + code_to_add.substr(1));
  };
  if (insertion == Insertion::kAfterLine) return stands_after("");
  if (stands_after("\n")) return true;
  const std::size_t copied = lines_copied(lines, *anchor, insertion);
  if (copied == 0) return false;
  std::string between = "\n";
  for (std::size_t i = *anchor + 1; i <= *anchor + copied; ++i) between += lines[i];
  return stands_after(between);
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

std::optional<std::string> undo_insertion(std::string_view text, Insertion insertion,
                                          const std::string& code_to_add,
                                          const std::string& target_line) {
  if (!code_to_add.starts_with('\n')) return std::nullopt;
  // The end of the first line holding the anchor, its LF included. Once anything was inserted
  // after it, that line ends with an LF: its own, or the inserted text's first one.
  std::size_t start = 0;
  std::size_t after_anchor = std::string_view::npos;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.find(target_line) != std::string_view::npos) {
      if (end == std::string_view::npos) return std::nullopt;
      after_anchor = end + 1;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (after_anchor == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(after_anchor);
  auto without = [&](std::size_t length) {
    std::string undone(text.substr(0, after_anchor));
    undone += rest.substr(length);
    return undone;
  };
  // The anchor line gave its line end up, and the text's leading LF ends it now.
  const std::string_view body = std::string_view(code_to_add).substr(1);
  if (insertion == Insertion::kAfterLine) {
    if (!rest.starts_with(body)) return std::nullopt;
    return without(body.size());
  }
  // The copied lines stand before the text and again after it. Where the last of them ended
  // the file without a line end, the text's leading LF ends its first copy.
  const std::size_t copies = insertion == Insertion::kAfterTwoLines ? 1 : 3;
  std::size_t copied_end = 0;
  for (std::size_t i = 0; i < copies && copied_end != std::string_view::npos; ++i) {
    const std::size_t end = rest.find('\n', copied_end);
    copied_end = end == std::string_view::npos ? end : end + 1;
  }
  if (copied_end != std::string_view::npos) {
    for (const std::size_t length : {copied_end, copied_end - 1}) {
      const std::string_view copied = rest.substr(0, length);
      const std::string_view after_copy = rest.substr(length);
      if (after_copy.starts_with(code_to_add) &&
          after_copy.substr(code_to_add.size()).starts_with(copied) &&
          (length == copied_end || after_copy.size() == code_to_add.size() + copied.size())) {
        return without(copied.size() + code_to_add.size());
      }
    }
  }
  // Too few lines followed the anchor to be copied: the text stands right after it, and what
  // follows it is fewer lines than would have been copied. An anchor line that ended the file
  // without a line end now ends with the text's leading LF, and nothing follows the text.
  if (rest == body) return without(body.size());
  if (rest.starts_with(code_to_add)) {
    const std::string_view after = rest.substr(code_to_add.size());
    std::size_t lines_after = 0;
    for (std::size_t at = 0; at < after.size(); ++lines_after) {
      const std::size_t end = after.find('\n', at);
      at = end == std::string_view::npos ? after.size() : end + 1;
    }
    if (lines_after < copies) return without(code_to_add.size());
  }
  return std::nullopt;
}

Lines remove_blocks(const Lines& lines, const std::vector<std::string>& start_markers,
                    BlockCounting counting) {
  Lines kept;
  bool in_block = false;
  long long open = 0;  // below zero when a line closes more than it opens, which also ends it
  for (const std::string& line : lines) {
    if (holds_any(line, start_markers)) {
      in_block = true;
      open = 0;
    }
    if (in_block) {
      open += occurrences(line, counting.opening) - occurrences(line, counting.closing);
      if (open <= 0) in_block = false;
    } else {
      kept.push_back(line);
    }
  }
  return kept;
}

}  // namespace halvorn::installer
