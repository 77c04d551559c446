// The "already installed" check over the lines of a file, for every line end the reader takes,
// and taking an insertion back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "installer/line_edits.h"
#include "installer/line_file.h"

namespace {

using halvorn::installer::insert_after_anchor;
using halvorn::installer::Insertion;
using halvorn::installer::joined;
using halvorn::installer::split_lines;
using halvorn::installer::stands_after_anchor;
using halvorn::installer::undo_insertion;

// `text` with every LF written as `line_end`.
std::string with_line_ends(std::string_view text, std::string_view line_end) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

// The file as the insertion leaves it, read back as the next run reads it.
std::string inserted(const std::string& before, Insertion insertion, const std::string& code,
                     const std::string& anchor) {
  const auto pieces = insert_after_anchor(split_lines(before), insertion, code, anchor);
  EXPECT_TRUE(pieces.has_value());
  std::string text;
  if (pieces) {
    for (const std::string& piece : *pieces) text += piece;
  }
  return text;
}

// Files before an insertion after the anchor T, LF standing for the line end under test.
struct InsertionCase {
  const char* what;
  Insertion insertion;
  const char* before;
};
constexpr InsertionCase kInsertionCases[] = {
    {"after line, anchor in the middle", Insertion::kAfterLine, "a\nT\nb\n"},
    {"after line, anchor last", Insertion::kAfterLine, "a\nT\n"},
    {"after two lines, one line follows", Insertion::kAfterTwoLines, "a\nT\n}\n"},
    {"after two lines, more lines follow", Insertion::kAfterTwoLines, "T\n</div>\nx\ny\n"},
    {"after two lines, anchor last", Insertion::kAfterTwoLines, "a\nT\n"},
    {"after three lines, three follow", Insertion::kAfterThreeLines, "T\n}\n});\n}\n"},
    {"after three lines, more follow", Insertion::kAfterThreeLines, "T\n1\n2\n3\n4\n"},
    {"after three lines, two follow", Insertion::kAfterThreeLines, "T\n1\n}\n"},
    {"after three lines, anchor last", Insertion::kAfterThreeLines, "a\nT\n"},
    {"the copied lines are empty", Insertion::kAfterThreeLines, "T\n\n\n\nz\n"},
    {"the text stands in the file already, elsewhere", Insertion::kAfterTwoLines,
     "\nX1\nX2\nT\nL\n"},
};

// Calls `check(before, line_end, last_line_end)` for every case with LF, CR LF and a lone CR,
// with and without a line end after the last line.
template <typename Check>
void for_every_file(Check check) {
  for (const InsertionCase& c : kInsertionCases) {
    for (const std::string_view line_end : {"\n", "\r\n", "\r"}) {
      for (const bool last_line_end : {true, false}) {
        std::string before = with_line_ends(c.before, line_end);
        if (!last_line_end) before.resize(before.size() - line_end.size());
        SCOPED_TRACE(std::string(c.what) + ", bytes: " + before);
        check(c, before, line_end, last_line_end);
      }
    }
  }
}

// After an insertion the check must find the text, whatever line ends the file had and
// whether or not its last line had one; before it, the check must not.
TEST(AlreadyInstalled, FoundAfterEveryInsertionWhateverTheLineEnds) {
  const std::string code = "\nX1\nX2\n";
  for_every_file(
      [&](const InsertionCase& c, const std::string& before, std::string_view line_end, bool) {
        EXPECT_FALSE(stands_after_anchor(split_lines(before), c.insertion, code, "T"));
        // The installer writes LF here; a host may save the file back with its own line ends.
        const std::string after = inserted(before, c.insertion, code, "T");
        EXPECT_TRUE(stands_after_anchor(split_lines(after), c.insertion, code, "T")) << after;
        EXPECT_TRUE(stands_after_anchor(split_lines(with_line_ends(after, line_end)), c.insertion,
                                        code, "T"));
      });
}

// A text that merely stands somewhere after the anchor, or only half of it, is not the
// inserted one.
TEST(AlreadyInstalled, NotFoundWhereTheTextIsNotWhereTheInsertionPutsIt) {
  struct Case {
    const char* what;
    Insertion insertion;
    const char* text;
  };
  const Case cases[] = {
      {"text one line further down", Insertion::kAfterLine, "T\nb\nX1\nX2\n"},
      {"text in front of the anchor", Insertion::kAfterLine, "\nX1\nX2\nT\n"},
      {"only the first line of the text", Insertion::kAfterLine, "T\nX1\nb\n"},
      {"copied line missing in front", Insertion::kAfterTwoLines, "T\nL\nQ\nX1\nX2\nL\n"},
      {"three lines follow but the text is after two", Insertion::kAfterThreeLines,
       "T\n1\n2\nX1\nX2\n3\n"},
      {"no anchor", Insertion::kAfterLine, "a\n\nX1\nX2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(stands_after_anchor(split_lines(c.text), c.insertion, "\nX1\nX2\n", "T"));
  }
}

// Taking an insertion back gives the text before it byte for byte (as the reader holds it: LF),
// also after two insertions, whatever the line ends. The one case no text can tell: an anchor
// line that ended the file without a line end comes back with one.
TEST(UndoInsertion, GivesBackTheTextBeforeEachInsertion) {
  const std::string code = "\nX1\nX2\n";
  for_every_file([&](const InsertionCase& c, const std::string& before, std::string_view line_end,
                     bool last_line_end) {
    const std::string held = joined(split_lines(before));
    // Only where the anchor line itself ended the file does its line end come back.
    const bool anchor_ended_file = !last_line_end && held.ends_with("T");
    const std::string want = anchor_ended_file ? held + "\n" : held;
    const std::string once = inserted(before, c.insertion, code, "T");
    EXPECT_EQ(undo_insertion(once, c.insertion, code, "T"), want) << once;
    // Read back as the next run reads it, with the host's line ends.
    EXPECT_EQ(
        undo_insertion(joined(split_lines(with_line_ends(once, line_end))), c.insertion, code, "T"),
        want);
    // Two insertions: the newer one, nearer the anchor, goes first.
    const std::string twice = inserted(once, c.insertion, code, "T");
    const auto undone = undo_insertion(twice, c.insertion, code, "T");
    EXPECT_EQ(undone, once) << twice;
    if (undone) {
      EXPECT_EQ(undo_insertion(*undone, c.insertion, code, "T"), want);
    }
    EXPECT_EQ(undo_insertion(held, c.insertion, code, "T"), std::nullopt)
        << "taken back where nothing was inserted";
  });
}

// A text that no longer stands as the insertion left it is not taken back.
TEST(UndoInsertion, NothingWhereTheTextIsNotAsTheInsertionLeftIt) {
  struct Case {
    const char* what;
    Insertion insertion;
    const char* text;
  };
  const Case cases[] = {
      {"text one line further down", Insertion::kAfterLine, "T\nb\nX1\nX2\n"},
      {"only the first line of the text", Insertion::kAfterLine, "T\nX1\nb\n"},
      {"a line of the text edited", Insertion::kAfterLine, "T\nX1\nX2 edited\nb\n"},
      {"copied line missing in front", Insertion::kAfterTwoLines, "T\nL\nQ\nX1\nX2\nL\n"},
      {"copied line missing after", Insertion::kAfterTwoLines, "T\nL\nX1\nX2\nQ\n"},
      {"copied line changed after", Insertion::kAfterTwoLines, "T\nL\nX1\nX2\nL2\n"},
      {"three lines copied, only two again", Insertion::kAfterThreeLines,
       "T\n1\n2\n3\nX1\nX2\n1\n2\nz\n"},
      {"text after two lines where three follow", Insertion::kAfterThreeLines,
       "T\nX1\nX2\n1\n2\n3\n"},
      {"no anchor", Insertion::kAfterLine, "a\n\nX1\nX2\n"},
      {"anchor only on the last line, no line end", Insertion::kAfterLine, "X1\nX2\nT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(undo_insertion(c.text, c.insertion, "\nX1\nX2\n", "T"), std::nullopt);
  }
}

}  // namespace
