// A host program built against the installed package. Linked to both modules, it starts with
// the installer's run over the host folder named by ROTAMOR_BUNDLE_DIR. It then loads the
// strategy module by name and calls Halvorn_Simulator, calls a linked progression rule, catches
// the module's error by its type, and takes the toggle function back out of the folder's
// scripts.js with the linked removal.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "installer/add_strategy.h"
#include "strategy/halvorn.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: halvorn_consumer HOST_DIR\n", stderr);
    return 2;
  }
#if defined(_WIN32)
  void* module = reinterpret_cast<void*>(LoadLibraryA(STRATEGY_MODULE));
  auto lookup = [&](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
  };
#else
  void* module = dlopen(STRATEGY_MODULE, RTLD_NOW);
  auto lookup = [&](const char* name) { return dlsym(module, name); };
#endif
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", STRATEGY_MODULE);
    return 1;
  }
  auto simulator = reinterpret_cast<halvorn::Halvorn_Simulator_fn>(lookup("Halvorn_Simulator"));
  if (simulator == nullptr) {
    std::fprintf(stderr, "no Halvorn_Simulator in %s\n", STRATEGY_MODULE);
    return 1;
  }
  // A goal of 0 is reached before the first spin.
  std::printf("Halvorn_Simulator: %s\n", simulator(1, 100, 0, 1000).c_str());
  std::printf("fibo(10): %llu\n", static_cast<unsigned long long>(fibo(10).value_or(0)));

  // The module's own error, caught by its type.
  auto process = reinterpret_cast<halvorn::process_data_fn>(lookup("process_data"));
  try {
    process(std::nullopt);
    std::printf("process_data: no error\n");
  } catch (const halvorn::Error& e) {
    std::printf("caught halvorn::Error: %s\n", e.what());
  }

  delete_blocks_from_js_file(std::filesystem::path(argv[1]) / "scripts.js",
                             {"function toggleHalvornOptions"});
  return 0;
}
