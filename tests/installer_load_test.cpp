// Loads the built installer module at run time, as the host does, over copies of the host
// fixture files.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/add_strategy.h"
#include "tests/support/installer_files.h"

// A host program may itself export a symbol that the module also defines. This test program
// exports one (it is linked with its symbols exported), so every load below shows that the
// module still inserts its own text and still finds its own file, not the program's.
extern "C" ADD_STRATEGY_API const char code1[] = "\nthe loading program's own text\n";

namespace {

namespace fs = std::filesystem;
using halvorn::testing::read_bytes;
using halvorn::testing::TempDir;

const fs::path kModule = ADD_STRATEGY_MODULE;
const fs::path kHost = fs::path(HALVORN_FIXTURES) / "host";
const fs::path kInstalled = fs::path(HALVORN_FIXTURES) / "host_installed";
constexpr char kBundleDir[] = "ROTAMOR_BUNDLE_DIR";

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text = read_bytes(file);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void expect_same_lines(const fs::path& actual, const fs::path& expected) {
  const auto got = lines_of(actual);
  const auto want = lines_of(expected);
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
std::string load(const fs::path& module, void** handle) {
  testing::internal::CaptureStdout();
  *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string out = testing::internal::GetCapturedStdout();
  if (*handle == nullptr) ADD_FAILURE() << dlerror();
  return out;
}

TEST(InstallerLoad, EditsTheBundleFolderOnceAndLeavesTheModulesFolderAlone) {
  TempDir module_dir;
  TempDir bundle;
  copy_host_files(module_dir.path());
  copy_host_files(bundle.path());
  const fs::path module = copy_module(module_dir.path());
  setenv(kBundleDir, bundle.path().c_str(), 1);

  void* handle = nullptr;
  EXPECT_EQ(load(module, &handle), "");
  unsetenv(kBundleDir);
  ASSERT_NE(handle, nullptr);

  expect_same_lines(bundle / "index.html", kInstalled / "index.html");
  expect_same_lines(bundle / "scripts.js", kInstalled / "scripts.js");
  EXPECT_EQ(read_bytes(module_dir / "index.html"), read_bytes(kHost / "index.html"));
  EXPECT_EQ(read_bytes(module_dir / "scripts.js"), read_bytes(kHost / "scripts.js"));

  for (const char* name : {"add_code_after_line", "add_code_after_two_lines",
                           "add_code_after_three_lines", "delete_blocks_from_html_file",
                           "delete_blocks_from_js_file", "code1", "code2", "code3", "code4"}) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }
  EXPECT_EQ(dlsym(handle, "_ZN7halvorn9installer18run_installer_onceEv"), nullptr);
  EXPECT_STREQ(static_cast<const char*>(dlsym(handle, "code3")), "\ntoggleHalvornOptions();\n");

  // Loading the same module again in this process runs nothing.
  const std::string html = read_bytes(bundle / "index.html");
  dlclose(handle);
  setenv(kBundleDir, bundle.path().c_str(), 1);
  EXPECT_EQ(load(module, &handle), "");
  unsetenv(kBundleDir);
  EXPECT_EQ(read_bytes(bundle / "index.html"), html);
  if (handle) dlclose(handle);
}

TEST(InstallerLoad, WithoutABundleEditsTheFolderOfTheModule) {
  unsetenv(kBundleDir);
  TempDir module_dir;
  copy_host_files(module_dir.path());
  void* handle = nullptr;
  EXPECT_EQ(load(copy_module(module_dir.path()), &handle), "");
  expect_same_lines(module_dir / "index.html", kInstalled / "index.html");
  expect_same_lines(module_dir / "scripts.js", kInstalled / "scripts.js");
  if (handle) dlclose(handle);
}

// Two host processes in a row over the same folder, each loading the module once.
TEST(InstallerLoad, ALaterHostProcessFindsTheStrategyInstalled) {
  TempDir module_dir;
  TempDir bundle;
  copy_host_files(bundle.path());
  const fs::path module = copy_module(module_dir.path());

  auto host_process = [&] {
    testing::internal::CaptureStdout();
    const pid_t child = fork();
    if (child == 0) {
      setenv(kBundleDir, bundle.path().c_str(), 1);
      _exit(dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL) ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return testing::internal::GetCapturedStdout();
  };

  EXPECT_EQ(host_process(), "");
  const std::string html = read_bytes(bundle / "index.html");
  const std::string js = read_bytes(bundle / "scripts.js");
  const std::string second = host_process();
  EXPECT_EQ(read_bytes(bundle / "index.html"), html);
  EXPECT_EQ(read_bytes(bundle / "scripts.js"), js);
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 4) << second;
  EXPECT_EQ(second.rfind("Strategy 'Halvorn' is already installed in '" +
                             (bundle / "index.html").string() + "'",
                         0),
            0u)
      << second;
}

}  // namespace
