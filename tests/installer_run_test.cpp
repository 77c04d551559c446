// The installer run over copies of the host fixture files, and how it finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/install.h"
#include "installer/line_file.h"
#include "installer/operations.h"
#include "installer/payloads.h"
#include "platform/library_loader.h"
#include "platform/platform.h"
#include "tests/support/installer_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::installer::install_into;
using halvorn::installer::Lines;
using halvorn::installer::read_line_file;
using halvorn::testing::platform_text;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;
using halvorn::testing::write_bytes;

const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

std::string install(const fs::path& base) {
  testing::internal::CaptureStdout();
  install_into(base);
  return testing::internal::GetCapturedStdout();
}

// Replaces the first occurrence of `from` in `file`, which must hold it.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = read_bytes(file);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_bytes(file, text);
}

// The lines of `text` joined again, each line end written as `line_end`.
std::string split_lines_joined(const std::string& text, const std::string& line_end) {
  std::string out;
  for (std::string line : halvorn::installer::split_lines(text)) {
    if (line.ends_with('\n')) {
      line.pop_back();
      line += line_end;
    }
    out += line;
  }
  return out;
}

class InstallerRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy(kHost / "index.html", dir_ / "index.html");
    fs::copy(kHost / "scripts.js", dir_ / "scripts.js");
  }
  Lines lines(const char* name) { return read_line_file(dir_ / name); }
  TempDir dir_;
};

TEST_F(InstallerRun, AddsTheFourTextsWhereTheHostFilesExpectThem) {
  EXPECT_EQ(install(dir_.path()), "");
  EXPECT_EQ(lines("index.html"), read_line_file(kInstalled / "index.html"));
  EXPECT_EQ(lines("scripts.js"), read_line_file(kInstalled / "scripts.js"));
}

TEST_F(InstallerRun, SecondRunFindsEveryTextAndAddsNothing) {
  install(dir_.path());
  const std::string html = read_bytes(dir_ / "index.html");
  const std::string js = read_bytes(dir_ / "scripts.js");
  const std::string out = install(dir_.path());
  EXPECT_EQ(read_bytes(dir_ / "index.html"), html);
  EXPECT_EQ(read_bytes(dir_ / "scripts.js"), js);
  const auto printed = halvorn::installer::split_lines(out);
  ASSERT_EQ(printed.size(), 4u) << out;
  for (const std::string& line : printed) {
    EXPECT_TRUE(line.starts_with("Strategy 'Halvorn' is already installed in '")) << line;
  }
  EXPECT_NE(printed[0].find("index.html"), std::string::npos);
  EXPECT_NE(printed[3].find("scripts.js"), std::string::npos);
}

// A host file may use any line end the reader takes and need not end with one; the script
// may even end with the closing brace of the function that holds anchor 4.
TEST_F(InstallerRun, SecondRunAddsNothingWhateverTheLineEnds) {
  const std::string js = read_bytes(kHost / "scripts.js");
  // The same script with the listener that calls the toggle function moved to the front, so
  // that the file ends with the brace closing the function of anchor 4.
  const Lines js_lines = halvorn::installer::split_lines(js);
  ASSERT_EQ(js_lines[24], "}\n");
  std::string js_ending_at_brace;
  auto take = [&](std::size_t first_line, std::size_t last_line) {  // 1-based, inclusive
    for (std::size_t i = first_line - 1; i < last_line; ++i) js_ending_at_brace += js_lines[i];
  };
  take(1, 9);
  take(36, 38);
  take(10, 25);
  for (const std::string& script : {js, js_ending_at_brace}) {
    for (const char* line_end : {"\n", "\r\n", "\r"}) {
      for (const bool last_line_end : {true, false}) {
        SCOPED_TRACE(std::string(last_line_end ? "with" : "without") +
                     " a last line end, line end of size " + std::to_string(std::strlen(line_end)) +
                     ", script of " + std::to_string(script.size()) + " bytes");
        for (const auto& [name, text] :
             {std::pair{"index.html", read_bytes(kHost / "index.html")}, {"scripts.js", script}}) {
          std::string bytes = split_lines_joined(text, line_end);
          if (!last_line_end) bytes.resize(bytes.size() - std::strlen(line_end));
          write_bytes(dir_ / name, bytes);
        }
        EXPECT_EQ(install(dir_.path()), "");
        const std::string html_once = read_bytes(dir_ / "index.html");
        const std::string js_once = read_bytes(dir_ / "scripts.js");
        const auto printed = halvorn::installer::split_lines(install(dir_.path()));
        EXPECT_EQ(printed.size(), 4u);
        for (const std::string& line : printed) {
          EXPECT_TRUE(line.starts_with("Strategy 'Halvorn' is already installed")) << line;
        }
        EXPECT_EQ(read_bytes(dir_ / "index.html"), html_once);
        EXPECT_EQ(read_bytes(dir_ / "scripts.js"), js_once);
      }
    }
  }
}

// The real file system, but the processes named here have ended.
struct EndedProcesses : halvorn::platform::FileSystemWrapper {
  explicit EndedProcesses(std::vector<std::uint64_t> ended_ids)
      : FileSystemWrapper(halvorn::platform::default_file_system()), ended(std::move(ended_ids)) {}
  bool process_running(std::uint64_t id) override {
    if (std::find(ended.begin(), ended.end(), id) != ended.end()) return false;
    return FileSystemWrapper::process_running(id);
  }
  std::vector<std::uint64_t> ended;
};

// A rewrite killed midway leaves its temporary file; the next run removes those of processes
// that have ended, in the folders it edits, and no other file.
TEST_F(InstallerRun, RemovesStaleTemporaryFilesOfEndedProcessesOnly) {
  const std::string ended = "4000001";
  const std::string running =
      std::to_string(halvorn::platform::default_file_system().current_process_id());
  const std::vector<std::string> stale = {
      ".index.html.halvorn-" + ended + "-0.tmp", ".scripts.js.halvorn-" + ended + "-17.tmp",
      ".notes.txt.halvorn-" + ended + "-3.tmp",  // of a removal on another file
  };
  const std::vector<std::string> kept = {
      ".index.html.halvorn-" + running + "-0.tmp",    // its process still runs
      "index.html.halvorn-" + ended + "-0.tmp",       // no leading dot
      ".index.html.halvorn-" + ended + "-0.tmp.bak",  // another ending
      ".index.html.halvorn-" + ended + ".tmp",        // no count
      ".index.html.halvorn-x" + ended + "-0.tmp",     // not a number
      ".index.html." + ended + "-0.tmp",              // no mark
      ".halvorn-" + ended + "-0.tmp",                 // no file name
      ".index.html.XXXXXX",                           // another program's temporary file
      ".gone.txt.halvorn-" + ended + "-5.tmp",        // its file is missing: the only copy
  };
  write_bytes(dir_ / "notes.txt", "notes");
  for (const std::string& name : stale) write_bytes(dir_ / name, "partial");
  for (const std::string& name : kept) write_bytes(dir_ / name, "someone's");
  // A folder under such a name is not a temporary file of ours.
  const std::string folder = ".folder.halvorn-" + ended + "-1.tmp";
  fs::create_directory(dir_ / folder);
  write_bytes(dir_ / folder / "inside", "kept");
  // Nor is the stale file of a folder that the run does not edit.
  fs::create_directory(dir_ / "other");
  write_bytes(dir_ / "other" / stale[0], "partial");

  EndedProcesses files({4000001});
  testing::internal::CaptureStdout();
  install_into(dir_.path(), files);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  std::vector<std::string> expected = kept;
  // The runs lock the folder itself and leave no file of their own.
  expected.insert(expected.end(), {folder, "index.html", "notes.txt", "other", "scripts.js"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.names(), expected);
  for (const std::string& name : kept) EXPECT_EQ(read_bytes(dir_ / name), "someone's");
  EXPECT_EQ(read_bytes(dir_ / folder / "inside"), "kept");
  EXPECT_EQ(read_bytes(dir_ / "other" / stale[0]), "partial");
  EXPECT_EQ(lines("index.html"), read_line_file(kInstalled / "index.html"));
}

#if !defined(_WIN32)
// A linked host file is rewritten in the folder of its target; stale files are looked for
// there too. A link under a stale name is not ours either.
TEST_F(InstallerRun, RemovesStaleTemporaryFilesBesideTheTargetOfALink) {
  TempDir real;
  fs::rename(dir_ / "scripts.js", real / "scripts.js");
  fs::create_symlink(real / "scripts.js", dir_ / "scripts.js");
  const std::string stale = ".scripts.js.halvorn-4000001-0.tmp";
  write_bytes(real / stale, "partial");
  write_bytes(real / "elsewhere", "kept");
  fs::create_symlink(real / "elsewhere", dir_ / ".link.halvorn-4000001-2.tmp");

  EndedProcesses files({4000001});
  testing::internal::CaptureStdout();
  install_into(dir_.path(), files);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(real.names(), (std::vector<std::string>{"elsewhere", "scripts.js"}));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".link.halvorn-4000001-2.tmp"));
  EXPECT_EQ(read_bytes(real / "elsewhere"), "kept");
  EXPECT_EQ(read_line_file(real / "scripts.js"), read_line_file(kInstalled / "scripts.js"));
}
#endif

TEST_F(InstallerRun, OnlyTheMissingTextsAreAdded) {
  install(dir_.path());
  fs::copy(kHost / "scripts.js", dir_ / "scripts.js", fs::copy_options::overwrite_existing);
  const auto printed = halvorn::installer::split_lines(install(dir_.path()));
  EXPECT_EQ(printed.size(), 2u);  // the two texts of index.html
  EXPECT_EQ(lines("index.html"), read_line_file(kInstalled / "index.html"));
  EXPECT_EQ(lines("scripts.js"), read_line_file(kInstalled / "scripts.js"));
}

// An insertion that cannot be made reports itself and leaves its whole file as it was, the
// other insertion of that file included; the other file still gets both of its texts.
TEST_F(InstallerRun, AFailedInsertionLeavesItsFileWholeAndTheOtherFileStillGetsItsTexts) {
  const std::string anchor2 =
      std::string(40, ' ') +
      "<input type=\"number\" id=\"pellucid_center_input\" name=\"pellucid_center\" "
      "placeholder=\"Your lucky number\" min=\"1\" max=\"36\">";
  struct Case {
    const char* what;
    const char* file;
    std::string from, to;
    std::string message;  // the start of the first line printed
  };
  const Case cases[] = {
      {"option line without its trailing space", "index.html",
       "<option value=\"Orvieta\">Orvieta</option> \n",
       "<option value=\"Orvieta\">Orvieta</option>\n",
       "Target line '<option value=\"Orvieta\">Orvieta</option> ' not found in file."},
      {"input indented by 39 spaces", "index.html", anchor2, anchor2.substr(1),
       "Target line '" + anchor2 + "' not found in file."},
      {"no call of the other toggle function", "scripts.js", "    toggleTessarOptions();\n", "",
       "Target line 'toggleTessarOptions();' not found in file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy(kHost / "index.html", dir_ / "index.html", fs::copy_options::overwrite_existing);
    fs::copy(kHost / "scripts.js", dir_ / "scripts.js", fs::copy_options::overwrite_existing);
    edit(dir_ / c.file, c.from, c.to);
    const std::string before = read_bytes(dir_ / c.file);
    const std::string out = install(dir_.path());
    const auto printed = halvorn::installer::split_lines(out);
    ASSERT_EQ(printed.size(), 2u) << out;
    EXPECT_TRUE(printed[0].starts_with(c.message)) << out;
    EXPECT_EQ(printed[1], "'" + (dir_ / c.file).string() +
                              "' was left as it was: not every insertion could be made in it.\n");
    EXPECT_EQ(read_bytes(dir_ / c.file), before) << "part of the file's insertions went in";
    // The file that was not touched by the change got both of its texts.
    const char* other = std::string(c.file) == "index.html" ? "scripts.js" : "index.html";
    EXPECT_EQ(lines(other), read_line_file(kInstalled / other));
  }
}

TEST_F(InstallerRun, MissingIndexGivesTwoErrorsAndTheScriptStillGetsItsTexts) {
  fs::remove(dir_ / "index.html");
  const auto printed = halvorn::installer::split_lines(install(dir_.path()));
  ASSERT_EQ(printed.size(), 2u);
  for (const std::string& line : printed) {
    EXPECT_TRUE(line.starts_with("An error occurred: ")) << line;
  }
  EXPECT_FALSE(fs::exists(dir_ / "index.html"));
  EXPECT_EQ(lines("scripts.js"), read_line_file(kInstalled / "scripts.js"));
}

TEST_F(InstallerRun, ToggleAnchorOnTheLastLineLeavesTheFunctionOpen) {
  write_bytes(dir_ / "scripts.js",
              "toggleTessarOptions();\nif (x) {\n    pellucidInput.value = \"\";");
  EXPECT_EQ(install(dir_.path()), "");
  const Lines js = lines("scripts.js");
  ASSERT_GE(js.size(), 5u);
  EXPECT_EQ(js[0], "toggleTessarOptions();\n");
  EXPECT_EQ(js[1], "toggleHalvornOptions();\n");
  EXPECT_EQ(js[3], "    pellucidInput.value = \"\";\n");  // the text follows directly
  EXPECT_EQ(js[4], "function toggleHalvornOptions() {\n");
  EXPECT_EQ(js.back(), "\n");  // ends in the open else branch
}

std::string uninstall(const fs::path& base, halvorn::platform::FileSystem& files) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(halvorn::installer::uninstall_from(base, files).all_done());
  return testing::internal::GetCapturedStdout();
}

// Install, then uninstall: the host's files come back byte for byte (in the platform's line
// ends, the ones every rewrite writes), whatever line ends they had and whether or not they
// ended with one; the installed fixture comes back as the host fixture.
TEST_F(InstallerRun, UninstallAfterInstallGivesBackEveryByte) {
  auto& files = halvorn::platform::default_file_system();
  for (const char* line_end : {"\n", "\r\n", "\r"}) {
    for (const bool last_line_end : {true, false}) {
      SCOPED_TRACE(std::string(last_line_end ? "with" : "without") +
                   " a last line end, line end of size " + std::to_string(std::strlen(line_end)));
      std::string original[2];
      int i = 0;
      for (const char* name : {"index.html", "scripts.js"}) {
        std::string bytes = split_lines_joined(read_bytes(kHost / name), line_end);
        if (!last_line_end) bytes.resize(bytes.size() - std::strlen(line_end));
        write_bytes(dir_ / name, bytes);
        original[i++] = platform_text(split_lines_joined(bytes, "\n"));
      }
      EXPECT_EQ(install(dir_.path()), "");
      const auto printed = halvorn::installer::split_lines(uninstall(dir_.path(), files));
      ASSERT_EQ(printed.size(), 2u);
      EXPECT_TRUE(printed[0].ends_with("index.html: strategy removed\n")) << printed[0];
      EXPECT_TRUE(printed[1].ends_with("scripts.js: strategy removed\n")) << printed[1];
      EXPECT_EQ(read_bytes(dir_ / "index.html"), original[0]);
      EXPECT_EQ(read_bytes(dir_ / "scripts.js"), original[1]);
    }
  }
  for (const char* name : {"index.html", "scripts.js"}) {
    fs::remove(dir_ / name);
    fs::copy_file(kInstalled / name, dir_ / name);
  }
  uninstall(dir_.path(), files);
  for (const char* name : {"index.html", "scripts.js"}) {
    EXPECT_EQ(read_bytes(dir_ / name), platform_text(read_bytes(kHost / name))) << name;
  }
  // Taken out once more, nothing is found, and nothing is rewritten.
  const std::string again = uninstall(dir_.path(), files);
  EXPECT_NE(again.find("index.html: no strategy found, unchanged"), std::string::npos) << again;
  EXPECT_NE(again.find("nothing changed"), std::string::npos) << again;
}

// Files that received every text twice (from runs that did not look for an earlier insertion)
// come back too: each copy is taken back in turn.
TEST_F(InstallerRun, UninstallTakesBackEveryCopy) {
  using halvorn::installer::Insertion;
  namespace payloads = halvorn::installer;
  const struct {
    const char* file;
    Insertion insertion;
    const char* code;
    const char* anchor;
  } steps[] = {
      {"index.html", Insertion::kAfterLine, code1, payloads::kStrategyOptionAnchor},
      {"index.html", Insertion::kAfterTwoLines, code2, payloads::kLuckyNumberInputAnchor},
      {"scripts.js", Insertion::kAfterLine, code3, payloads::kOtherToggleCallAnchor},
      {"scripts.js", Insertion::kAfterThreeLines, code4, payloads::kLuckyNumberResetAnchor},
  };
  auto& files = halvorn::platform::default_file_system();
  for (int copy = 0; copy < 2; ++copy) {
    for (const auto& step : steps) {
      EXPECT_TRUE(
          payloads::insert_code(files, dir_ / step.file, step.insertion, step.code, step.anchor));
    }
  }
  const std::string js = read_bytes(dir_ / "scripts.js");
  ASSERT_NE(js.find("function toggleHalvornOptions"), js.rfind("function toggleHalvornOptions"));
  uninstall(dir_.path(), files);
  for (const char* name : {"index.html", "scripts.js"}) {
    EXPECT_EQ(read_bytes(dir_ / name), platform_text(read_bytes(kHost / name))) << name;
  }
}

// Uninstall sweeps the stale temporary files of the folder it edits, as install does.
TEST_F(InstallerRun, UninstallRemovesStaleTemporaryFilesToo) {
  for (const char* name : {"index.html", "scripts.js"}) {
    fs::remove(dir_ / name);
    fs::copy_file(kInstalled / name, dir_ / name);
  }
  const std::string stale = ".index.html.halvorn-4000001-0.tmp";
  const std::string running =
      ".scripts.js.halvorn-" +
      std::to_string(halvorn::platform::default_file_system().current_process_id()) + "-0.tmp";
  write_bytes(dir_ / stale, "partial");
  write_bytes(dir_ / running, "in flight");
  EndedProcesses files({4000001});
  uninstall(dir_.path(), files);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{running, "index.html", "scripts.js"}));
}

// A file that cannot be rewritten is reported, left as it was, and not counted as done; the
// other one is still taken out.
TEST_F(InstallerRun, UninstallReportsTheFileItCouldNotRewrite) {
  for (const char* name : {"index.html", "scripts.js"}) {
    fs::remove(dir_ / name);
    fs::copy_file(kInstalled / name, dir_ / name);
  }
  struct FailingScriptRename : halvorn::platform::FileSystemWrapper {
    FailingScriptRename() : FileSystemWrapper(halvorn::platform::default_file_system()) {}
    std::error_code replace(const fs::path& from, const fs::path& to) override {
      if (to.filename() == "scripts.js") return std::make_error_code(std::errc::io_error);
      return FileSystemWrapper::replace(from, to);
    }
  } files;
  testing::internal::CaptureStdout();
  const auto outcome = halvorn::installer::uninstall_from(dir_.path(), files);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(outcome.files[0].done && outcome.files[0].changed);
  EXPECT_FALSE(outcome.files[1].done || outcome.files[1].changed);
  EXPECT_NE(out.find("scripts.js: An error occurred: cannot replace"), std::string::npos) << out;
  EXPECT_EQ(read_bytes(dir_ / "index.html"), platform_text(read_bytes(kHost / "index.html")));
  EXPECT_EQ(read_bytes(dir_ / "scripts.js"), read_bytes(kInstalled / "scripts.js"));
}

TEST(BasePath, BundleFolderWhenNamedElseTheFolderOfTheOwnFile) {
  using halvorn::installer::locate_base_path;
  using halvorn::testing::set_bundle_dir;
  const fs::path unpacked =
      fs::temp_directory_path() / halvorn::platform::path_from_utf8("_MEI \xC3\x9Cnpacked");
  set_bundle_dir(&unpacked);
  EXPECT_EQ(locate_base_path(), unpacked);
  // Linked into this test program, the code's own file is the program.
  const fs::path program = fs::canonical(halvorn::platform::executable_path().parent_path());
  const fs::path empty;
  set_bundle_dir(&empty);
  EXPECT_EQ(fs::canonical(locate_base_path()), program);
  set_bundle_dir(nullptr);
  EXPECT_EQ(fs::canonical(locate_base_path()), program);
}

}  // namespace
