// The installer run and the search for the host's files.
#include "installer/install.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "installer/add_strategy.h"
#include "installer/line_edits.h"
#include "installer/line_file.h"
#include "installer/payloads.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <dlfcn.h>
#endif

namespace halvorn::installer {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> bundle_dir() {
#if defined(_WIN32)
  // The process environment, not the C runtime's copy of it, which misses what the host sets
  // through SetEnvironmentVariableW after its start.
  const std::wstring name(kBundleDirVariable, kBundleDirVariable + sizeof kBundleDirVariable - 1);
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got =
        GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (got == 0) return std::nullopt;  // not set, or empty
    if (got < value.size()) {
      value.resize(got);
      break;
    }
    value.resize(got);  // `got` is the size needed, with the terminator
  }
#else
  const char* value = std::getenv(kBundleDirVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
#endif
  return fs::absolute(fs::path(value));
}

// The file this code was loaded from: the module, or a program that links this code.
fs::path own_file() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&code1), &module)) {
    throw std::runtime_error("cannot find the module that holds the installer (error " +
                             std::to_string(GetLastError()) + ")");
  }
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      throw std::runtime_error("cannot read the file name of the installer module (error " +
                               std::to_string(GetLastError()) + ")");
    }
    if (length < name.size()) return fs::path(std::wstring(name.data(), length));
    name.resize(name.size() * 2);
  }
#else
  Dl_info info{};
  if (dladdr(code1, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    throw std::runtime_error("cannot find the file of the installer module");
  }
  return fs::path(info.dli_fname);
#endif
}

struct Step {
  const char* file_name;
  Insertion insertion;
  const char* code;
  const char* anchor;
};

// Order matters: each insertion reads its file as the one before left it.
constexpr Step kSteps[] = {
    {"index.html", Insertion::kAfterLine, code1, kStrategyOptionAnchor},
    {"index.html", Insertion::kAfterTwoLines, code2, kLuckyNumberInputAnchor},
    {"scripts.js", Insertion::kAfterLine, code3, kOtherToggleCallAnchor},
    {"scripts.js", Insertion::kAfterThreeLines, code4, kLuckyNumberResetAnchor},
};

void insert(const fs::path& file, const Step& step) {
  switch (step.insertion) {
    case Insertion::kAfterLine:
      add_code_after_line(file, step.code, step.anchor);
      return;
    case Insertion::kAfterTwoLines:
      add_code_after_two_lines(file, step.code, step.anchor);
      return;
    case Insertion::kAfterThreeLines:
      add_code_after_three_lines(file, step.code, step.anchor);
      return;
  }
}

bool already_inserted(const fs::path& file, const Step& step) {
  try {
    return stands_after_anchor(read_line_file(file), step.insertion, step.code, step.anchor);
  } catch (const std::exception&) {
    return false;  // the insertion meets the same failure and reports it
  }
}

}  // namespace

fs::path locate_base_path() {
  if (auto dir = bundle_dir()) return *dir;
  return fs::absolute(own_file()).parent_path();
}

void install_into(const fs::path& base_path) {
  for (const Step& step : kSteps) {
    const fs::path file = base_path / step.file_name;
    if (already_inserted(file, step)) {
      std::cout << "Strategy 'Halvorn' is already installed in '" << platform::path_to_utf8(file)
                << "' after '" << step.anchor << "'. Code not added again." << std::endl;
      continue;
    }
    insert(file, step);
  }
}

bool run_installer_once() noexcept {
  static std::atomic<bool> ran{false};
  if (ran.exchange(true)) return true;
  try {
    fs::path base_path;
    try {
      base_path = locate_base_path();
    } catch (const std::exception& e) {
      std::cout << "An error occurred: cannot find the host's files: " << e.what() << std::endl;
      return false;
    }
    install_into(base_path);
  } catch (...) {
    // Only running out of memory or a broken standard output gets here; the host must still
    // be able to load the module.
  }
  return true;
}

}  // namespace halvorn::installer
