// The two block removals, called as a host calls them, on small files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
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

using Removal = void (*)(const fs::path&, const std::vector<std::string>&);

// Each row writes its text to a fresh file, runs one removal on it and compares the whole result
// byte for byte. The rows pin down how a block is measured: it starts at a line containing a
// marker, a running count of openings less closings is kept line by line, and the block ends with
// the first line that leaves the count at zero or below. A count that never gets there takes the
// rest of the file.
TEST(BlockRemoval, TableOfBlockCases) {
  struct Case {
    const char* what;
    Removal removal;
    const char* before;
    std::vector<std::string> markers;
    const char* after;  // LF for the platform's line end
  };
  // The two removals differ in what they count: div tags for the page, braces for the script. A
  // row has to name the right one, since braces mean nothing to the first and tags nothing to the
  // second.
  const auto html = &delete_blocks_from_html_file;
  const auto js = &delete_blocks_from_js_file;
  // Worked example, the outer/inner row: the outer line brings the count to 1, the inner line
  // matches too and sets it to 1 again instead of 2, so the first closing tag ends the block and
  // the other two stay in the file.
  const Case cases[] = {
      {"no marker line: same lines, rewritten", html, "a\r\n<div>\rb", {"zzz"}, "a\n<div>\nb"},
      {"no markers at all", js, "f() {\n}\n", {}, "f() {\n}\n"},
      {"empty marker drops every line", html, "a\n<div>\nb\n", {""}, ""},
      {"one-line element is a block of one line",
       html,
       "a\n<div id=\"m\"><p>x</p></div>\n<div>next</div>\n",
       {"id=\"m\""},
       "a\n<div>next</div>\n"},
      {"marker line without any div", html, "a\n<p id=\"m\">x</p>\nb\n", {"id=\"m\""}, "a\nb\n"},
      {"block closed three lines on",
       html,
       "top\n<div id=\"m\">\n  <p>1</p>\n  <p>2</p>\n</div>\nafter\n",
       {"id=\"m\""},
       "top\nafter\n"},
      {"nested elements inside the block",
       html,
       "<div id=\"m\">\n<div>\n</div>\n</div>\nafter\n",
       {"m"},
       "after\n"},
      {"second marker inside a block restarts the count",
       html,
       "<div id=\"outer\">\n<div id=\"inner\">\nx\n</div>\n</div>\n</div>\nkept\n",
       {"outer", "inner"},
       "</div>\n</div>\nkept\n"},
      {"a longer tag name starting with div opens",
       html,
       "<div id=\"m\">\n<divider>\n</div>\n</div>\nafter\n",
       {"id=\"m\""},
       "after\n"},
      {"more closings than openings end the block",
       html,
       "<p id=\"m\"></div></div>\nnext\n",
       {"id=\"m\""},
       "next\n"},
      {"a block never closed runs to the end",
       html,
       "a\n<div id=\"m\">\n<div>\n</div>\n",
       {"id=\"m\""},
       "a\n"},
      {"several blocks, lines between them stay",
       html,
       "<div class=\"x\">\n</div>\nmid\n<div class=\"y\">\n</div>\nend\n",
       {"x", "y"},
       "mid\nend\n"},
      {"marker test is case-sensitive",
       html,
       "<div ID=\"m\">\n</div>\n",
       {"id=\"m\""},
       "<div ID=\"m\">\n</div>\n"},
      {"whole function and nothing after it",
       js,
       "var a = 1;\nfunction f() {\n    if (a) {\n        a = 2;\n    }\n}\nvar b = 2;\n",
       {"function f()"},
       "var a = 1;\nvar b = 2;\n"},
      {"braces in strings and comments count",
       js,
       "function f() {\n    var s = \"{\";\n}\n}\nafter\n",
       {"function f()"},
       "after\n"},
      {"script block never closed", js, "keep\nfunction f() {\nbody\n", {"function f"}, "keep\n"},
      {"a script marker line without braces is one line",
       js,
       "a\ncall();\nb\n",
       {"call"},
       "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir / "page";
    write_bytes(file, c.before);
    testing::internal::CaptureStdout();
    c.removal(file, c.markers);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Comparing raw bytes also checks the line ends: in the first row a CRLF and a lone CR both
    // come back as the platform's line end, and the last line still has none.
    EXPECT_EQ(read_bytes(file), platform_text(c.after));
    // A temporary file left beside the page by the rewrite would show up here.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"page"});
  }
}

TEST(BlockRemoval, FailuresGoToTheCallerAndLeaveTheFileWhole) {
  // The public removals take no file system, so the second half calls delete_blocks with the
  // matching counting to be able to make the rename fail.
  const struct {
    Removal removal;
    halvorn::installer::BlockCounting counting;
  } removals[] = {{&delete_blocks_from_html_file, halvorn::installer::kHtmlBlocks},
                  {&delete_blocks_from_js_file, halvorn::installer::kScriptBlocks}};
  for (const auto& [removal, counting] : removals) {
    TempDir dir;
    EXPECT_THROW(removal(dir / "absent", {"x"}), std::system_error);
    EXPECT_TRUE(dir.names().empty()) << "created the missing file";

    const fs::path file = dir / "page";
    // The first line matches the marker under both countings, so there is something to remove: one
    // line when divs are counted, two when braces are.
    write_bytes(file, "x {\r\n}\r\nkept\r\n");
    FailingRename failing;
    EXPECT_THROW(halvorn::installer::delete_blocks(failing, file, {"x"}, counting),
                 std::system_error);
    // The CRLF ends must survive as well, which shows that the original was not rewritten in part.
    EXPECT_EQ(read_bytes(file), "x {\r\n}\r\nkept\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"page"});
  }
}

}  // namespace
