// The three anchored insertions, called as a host calls them, on small files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/operations.h"
#include "tests/support/installer_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::testing::FailingRename;
using halvorn::testing::platform_text;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;
using halvorn::testing::write_bytes;

using halvorn::installer::Insertion;
using Operation = void (*)(const fs::path&, const std::string&, const std::string&);

// Ties the free function, which takes no file system, to the enum value that insert_code needs for
// the same insertion. Both fields must stand for one operation, or the failing-replace test would
// run a different insertion from the one its trace names.
struct Named {
  const char* name;
  Operation operation;
  Insertion insertion;  // the same operation, for a call through a given file system
};
constexpr Named kAfterLine{"add_code_after_line", &add_code_after_line, Insertion::kAfterLine};
constexpr Named kAfterTwo{"add_code_after_two_lines", &add_code_after_two_lines,
                          Insertion::kAfterTwoLines};
constexpr Named kAfterThree{"add_code_after_three_lines", &add_code_after_three_lines,
                            Insertion::kAfterThreeLines};

// Calls `operation` and returns what it printed.
std::string run(Operation operation, const fs::path& file, const std::string& code,
                const std::string& anchor) {
  // gtest allows one stdout capture at a time, so calls of this helper must not be nested.
  testing::internal::CaptureStdout();
  operation(file, code, anchor);
  return testing::internal::GetCapturedStdout();
}

// The whole expected output, final line end included, because callers compare it for equality. An
// empty anchor leaves two quotes side by side.
std::string not_found(const std::string& anchor) {
  return "Target line '" + anchor + "' not found in file. Code not added.\n";
}

TEST(Insertion, TableOfAnchorCases) {
  struct Case {
    const char* what;
    Named operation;
    const char* before;
    const char* code;
    const char* anchor;
    // Only this column goes through platform_text; `before` is written byte for byte, so a row can
    // feed in CR LF or a lone CR on any platform.
    const char* after;  // LF for the platform's line end
  };
  // How the operations differ: the first drops the anchor line's end and appends the code, so T
  // and "X\n" give "TX\n". The others keep that end, write a copy of the next one or three lines,
  // then the code, then the original lines. With three, T is followed by L2 L3 L4, X, and L2 L3 L4
  // again. If fewer lines follow than are to be copied, none is, and the code comes straight after
  // the anchor line.
  const Case cases[] = {
      // The three operations on L1, T, L2 .. L5.
      {"no line copied, anchor loses its line end", kAfterLine, "L1\nT\nL2\nL3\nL4\nL5\n", "X\n",
       "T", "L1\nTX\nL2\nL3\nL4\nL5\n"},
      {"one line copied", kAfterTwo, "L1\nT\nL2\nL3\nL4\nL5\n", "X\n", "T",
       "L1\nT\nL2\nX\nL2\nL3\nL4\nL5\n"},
      {"three lines copied", kAfterThree, "L1\nT\nL2\nL3\nL4\nL5\n", "X\n", "T",
       "L1\nT\nL2\nL3\nL4\nX\nL2\nL3\nL4\nL5\n"},
      {"text with a leading LF goes on its own line", kAfterLine, "a\nT\nb\n", "\nX\n", "T",
       "a\nT\nX\nb\n"},
      {"only the first anchor line", kAfterLine, "xTx\nT\n", "\nX\n", "T", "xTx\nX\nT\n"},
      {"anchor is a substring test, case-sensitive", kAfterLine, "t\nmy T here\n", "\nX\n", "T",
       "t\nmy T here\nX\n"},
      {"leading spaces of the anchor must be there", kAfterLine, " T\n  T\n", "\nX\n", "  T",
       " T\n  T\nX\n"},
      {"empty anchor matches the first line", kAfterLine, "a\nb\n", "\nX\n", "", "a\nX\nb\n"},
      {"last line without line end keeps its text", kAfterLine, "a\nT", "\nX", "T", "a\nT\nX"},
      {"anchor on the last line: nothing to copy", kAfterTwo, "a\nT\n", "\nX\n", "T",
       "a\nT\n\nX\n"},
      {"no line follows: nothing copied", kAfterThree, "a\nT\n", "X\n", "T", "a\nT\nX\n"},
      {"one line follows: nothing copied", kAfterThree, "T\n1\n", "X\n", "T", "T\nX\n1\n"},
      {"two lines follow: nothing copied", kAfterThree, "T\n1\n2", "X\n", "T", "T\nX\n1\n2"},
      {"three lines follow, last without LF", kAfterThree, "T\n1\n2\n3", "X\n", "T",
       "T\n1\n2\n3X\n1\n2\n3"},
      {"CR LF and lone CR come back as the platform's", kAfterTwo, "T\r\nn\rrest\r\n", "X\n", "T",
       "T\nn\nX\nn\nrest\n"},
      {"the anchor may span the line end", kAfterLine, "aT\nb\n", "X", "T\n", "aTXb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation.name) + ": " + c.what);
    TempDir dir;
    const fs::path file = dir / "file.txt";
    write_bytes(file, c.before);
    // A successful insertion prints nothing, so any message fails the row.
    EXPECT_EQ(run(c.operation.operation, file, c.code, c.anchor), "");
    EXPECT_EQ(read_bytes(file), platform_text(c.after));
    // The folder starts empty, so a leftover temporary file would show up here.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"file.txt"});
  }
}

TEST(Insertion, AnchorInNoLineLeavesTheFileUntouched) {
  // The first row mixes CR LF and LF, so writing it back with one kind of line end would change
  // its bytes on every platform. An empty file has no lines, so even the empty anchor, which
  // otherwise matches the first line, finds nothing.
  const struct {
    const char* what;
    const char* bytes;
    const char* anchor;
  } cases[] = {
      {"no such line", "a\r\nb\n", "c"},
      {"empty file", "", "a"},
      {"empty file, empty anchor", "", ""},
      {"a trailing space the line lacks", "<option>Orvieta</option>\n", "</option> "},
      {"letter case differs", "toggle();\n", "Toggle();"},
  };
  for (const auto& c : cases) {
    for (const Named& op : {kAfterLine, kAfterTwo, kAfterThree}) {
      SCOPED_TRACE(std::string(op.name) + ": " + c.what);
      TempDir dir;
      const fs::path file = dir / "file.txt";
      write_bytes(file, c.bytes);
      // Whole seconds: Windows keeps file times more coarsely than the clock counts.
      const fs::file_time_type long_ago = std::chrono::floor<std::chrono::seconds>(
          fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
      // Must come after write_bytes, which would set a fresh time. The old date exposes a rewrite
      // even if it put back identical bytes.
      fs::last_write_time(file, long_ago);
      EXPECT_EQ(run(op.operation, file, "X\n", c.anchor), not_found(c.anchor));
      EXPECT_EQ(read_bytes(file), c.bytes);
      EXPECT_EQ(fs::last_write_time(file), long_ago);
    }
  }
}

TEST(Insertion, EachCallInsertsAgainNearerTheAnchor) {
  TempDir dir;
  const fs::path file = dir / "file.txt";
  write_bytes(file, "T\nnext\nend\n");
  // After this call the file reads T, next, an empty line, old, next, end. The second call again
  // copies the "next" right below T and puts its code there, pushing the older block down.
  run(&add_code_after_two_lines, file, "\nold\n", "T");
  run(&add_code_after_two_lines, file, "\nnew\n", "T");
  // The line after the anchor stands before the newer copy, between the copies and after the
  // older one.
  EXPECT_EQ(read_bytes(file), platform_text("T\nnext\n\nnew\nnext\n\nold\nnext\nend\n"));

  write_bytes(file, "a\nT\nb\n");
  run(&add_code_after_line, file, "\nX\n", "T");
  // Code that is already present is not detected, so the same call twice gives two X lines.
  run(&add_code_after_line, file, "\nX\n", "T");
  EXPECT_EQ(read_bytes(file), platform_text("a\nT\nX\nX\nb\n"));
}

TEST(Insertion, FailuresArePrintedAndTheFileStaysAsItWas) {
  for (const Named& op : {kAfterLine, kAfterTwo, kAfterThree}) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    const std::string missing = run(op.operation, dir / "absent.html", "X", "T");
    EXPECT_TRUE(missing.starts_with("An error occurred: ")) << missing;
    EXPECT_NE(missing.find("absent.html"), std::string::npos) << missing;
    // The first line end found is also the last character, so the report is exactly one line.
    EXPECT_TRUE(missing.ends_with("\n") && missing.find('\n') == missing.size() - 1) << missing;
    EXPECT_TRUE(dir.names().empty()) << "created the missing file";

    const fs::path file = dir / "index.html";
    // Three lines follow the anchor, enough for the longest copy. The CR LF ends would be lost in
    // a completed rewrite where the platform's line end is LF.
    write_bytes(file, "T\r\nrest\r\nmore\r\nend\r\n");
    FailingRename failing;
    testing::internal::CaptureStdout();
    // Called directly because the function pointers have no parameter for a file system.
    halvorn::installer::insert_code(failing, file, op.insertion, "X\n", "T");
    const std::string failed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed.starts_with("An error occurred: cannot replace")) << failed;
    EXPECT_EQ(read_bytes(file), "T\r\nrest\r\nmore\r\nend\r\n");
    // The new content's temporary file must be gone after the failed replace, leaving the host
    // file alone in the folder.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"index.html"});
  }
}

}  // namespace
