// load_module MODULE: a stand-in host process that only loads the shared library MODULE, as the
// host does at its start, then ends: with 0 when the library loaded, else with 1 and the reason
// on standard error. Tests run it to see what a load does in a process of its own.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/library_loader.h"

#if defined(_WIN32)
#include <shellapi.h>
#endif

int main(int argc, char** argv) {
  std::filesystem::path module;
#if defined(_WIN32)
  // The path as wide text: the narrow arguments are in the ANSI code page.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr && count == 2) module = wide[1];
  LocalFree(wide);
  (void)argv;
#else
  if (argc == 2) module = argv[1];
#endif
  if (argc != 2) {
    std::fputs("usage: load_module MODULE\n", stderr);
    return 2;
  }
  if (halvorn::platform::load_library(module) == nullptr) {
    std::fprintf(stderr, "load_module: %s\n", halvorn::platform::last_error().c_str());
    return 1;
  }
  std::fflush(stdout);
  return 0;
}
