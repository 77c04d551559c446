// Loads the built installer module at run time, as the host does, over copies of the host
// fixture files. The folders have names outside ASCII, as a user's folder may, and the edited
// files must come back with the platform's line ends throughout (CR LF on Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/add_strategy.h"
#include "platform/library_loader.h"
#include "platform/platform.h"
#include "tests/support/installer_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

// A host program may itself export a symbol that the module also defines. This test program
// exports one (it is linked with its symbols exported), so every load below shows that the
// module still inserts its own text and still finds its own file, not the program's.
#if !defined(_WIN32)
extern "C" ADD_STRATEGY_API const char code1[] = "\nthe loading program's own text\n";
#endif

namespace {

namespace fs = std::filesystem;
using halvorn::platform::find_symbol;
using halvorn::platform::LibraryHandle;
using halvorn::platform::path_from_utf8;
using halvorn::testing::platform_text;
using halvorn::testing::read_bytes;
using halvorn::testing::set_bundle_dir;

const fs::path kModule = ADD_STRATEGY_MODULE;
const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";

// A folder of the test's own named `utf8_name`, inside a fresh temporary folder. A loaded
// module cannot be deleted on Windows and these stay loaded, so there the folder stays behind.
class TestDir {
 public:
  explicit TestDir(const std::string& utf8_name) : path_(root_ / path_from_utf8(utf8_name)) {
    fs::create_directories(path_);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  halvorn::testing::TempDir root_{"halvorn_installer_load_"};
  fs::path path_;
};

// The lines of `text`, each with its line end but the LF.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// `actual` holds the LF text of `expected` with every LF written as the platform's line end.
void expect_same_lines(const fs::path& actual, const fs::path& expected) {
  const auto got = lines_of(read_bytes(actual));
  const auto want = lines_of(platform_text(read_bytes(expected)));
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    EXPECT_EQ(i < got.size() ? got[i] : "<no line>", i < want.size() ? want[i] : "<no line>")
        << actual << " line " << i + 1;
  }
}

void copy_host_files(const fs::path& dir) {
  fs::copy(kHost / "index.html", dir / "index.html");
  fs::copy(kHost / "scripts.js", dir / "scripts.js");
}

// A copy of the module in `dir`, so that each test loads a module of its own.
fs::path copy_module(const fs::path& dir) {
  const fs::path copy = dir / kModule.filename();
  fs::copy_file(kModule, copy);
  return copy;
}

// Loads `module` and returns what the load printed.
std::string load(const fs::path& module, LibraryHandle* handle) {
  testing::internal::CaptureStdout();
  *handle = halvorn::platform::load_library(module);
  std::string out = testing::internal::GetCapturedStdout();
  if (*handle == nullptr) ADD_FAILURE() << halvorn::platform::last_error();
  return out;
}

TEST(InstallerLoad, EditsTheBundleFolderOnceAndLeavesTheModulesFolderAlone) {
  TestDir module_dir("module");
  TestDir bundle("_MEI Zoë Данные");
  copy_host_files(module_dir.path());
  copy_host_files(bundle.path());
  const fs::path module = copy_module(module_dir.path());
  set_bundle_dir(&bundle.path());

  LibraryHandle handle = nullptr;
  EXPECT_EQ(load(module, &handle), "");
  set_bundle_dir(nullptr);
  ASSERT_NE(handle, nullptr);

  expect_same_lines(bundle / "index.html", kInstalled / "index.html");
  expect_same_lines(bundle / "scripts.js", kInstalled / "scripts.js");
  EXPECT_EQ(read_bytes(module_dir / "index.html"), read_bytes(kHost / "index.html"));
  EXPECT_EQ(read_bytes(module_dir / "scripts.js"), read_bytes(kHost / "scripts.js"));

  for (const char* name : {"add_code_after_line", "add_code_after_two_lines",
                           "add_code_after_three_lines", "delete_blocks_from_html_file",
                           "delete_blocks_from_js_file", "code1", "code2", "code3", "code4"}) {
    EXPECT_NE(find_symbol(handle, name), nullptr) << name;
  }
  EXPECT_EQ(find_symbol(handle, "_ZN7halvorn9installer18run_installer_onceEv"), nullptr);
  EXPECT_STREQ(static_cast<const char*>(find_symbol(handle, "code3")),
               "\ntoggleHalvornOptions();\n");

  // Loading the same module again in this process runs nothing.
  const std::string html = read_bytes(bundle / "index.html");
  halvorn::platform::unload_library(handle);
  set_bundle_dir(&bundle.path());
  EXPECT_EQ(load(module, &handle), "");
  set_bundle_dir(nullptr);
  EXPECT_EQ(read_bytes(bundle / "index.html"), html);
  if (handle) halvorn::platform::unload_library(handle);
}

TEST(InstallerLoad, WithoutABundleEditsTheFolderOfTheModule) {
  set_bundle_dir(nullptr);
  TestDir module_dir("Zoë Данные");
  copy_host_files(module_dir.path());
  LibraryHandle handle = nullptr;
  EXPECT_EQ(load(copy_module(module_dir.path()), &handle), "");
  expect_same_lines(module_dir / "index.html", kInstalled / "index.html");
  expect_same_lines(module_dir / "scripts.js", kInstalled / "scripts.js");
  if (handle) halvorn::platform::unload_library(handle);
}

// Runs a host process of its own that loads `module`, and returns its exit status; what it
// prints goes to this process's standard output.
int host_process(const fs::path& module) {
  std::fflush(stdout);
#if defined(_WIN32)
  // cmd /c drops the outer quotes.
  const std::wstring command =
      L"\"\"" + fs::path(LOAD_MODULE_PROGRAM).wstring() + L"\" \"" + module.wstring() + L"\"\"";
  return _wsystem(command.c_str());
#else
  const std::string command =
      "'" + std::string(LOAD_MODULE_PROGRAM) + "' '" + module.string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Two host processes in a row over the same folder, each loading the module once.
TEST(InstallerLoad, ALaterHostProcessFindsTheStrategyInstalled) {
  TestDir module_dir("module");
  TestDir bundle("bundle");
  copy_host_files(bundle.path());
  const fs::path module = copy_module(module_dir.path());

  set_bundle_dir(&bundle.path());
  testing::internal::CaptureStdout();
  EXPECT_EQ(host_process(module), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string html = read_bytes(bundle / "index.html");
  const std::string js = read_bytes(bundle / "scripts.js");

  testing::internal::CaptureStdout();
  EXPECT_EQ(host_process(module), 0);
  const std::string second = testing::internal::GetCapturedStdout();
  set_bundle_dir(nullptr);
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 4) << second;
  EXPECT_EQ(second.rfind("Strategy 'Halvorn' is already installed in '" +
                             (bundle / "index.html").string() + "'",
                         0),
            0u)
      << second;
  EXPECT_EQ(read_bytes(bundle / "index.html"), html);
  EXPECT_EQ(read_bytes(bundle / "scripts.js"), js);
}

}  // namespace
