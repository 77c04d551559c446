// Loads the built module at run time, as the host does, and finds entry points by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "strategy/halvorn.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> host_libraries() {
  std::vector<fs::path> paths;
  std::stringstream list(HALVORN_HOST_LIBS);
  for (std::string item; std::getline(list, item, ',');) paths.emplace_back(item);
  return paths;
}

TEST(ModuleLoad, EntryPointsAreFoundByName) {
  void* module = dlopen(HALVORN_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (const char* name :
       {"Halvorn_Strategy", "Halvorn_Simulator", "Halvorn_Percentage", "Halvorn_Optimal_Base_Unit",
        "fibo", "martingale", "martingale_plus", "read_data_from_file", "process_data"}) {
    EXPECT_NE(dlsym(module, name), nullptr) << name;
  }
  // Internals stay hidden, and so do the standard library's weak symbols.
  for (const char* internal :
       {"_ZN7halvorn16thread_generatorEv",
        "_ZN7halvorn12function_mapESt17basic_string_viewIcSt11char_traitsIcEE",
        "_ZTISt11_Mutex_baseILN9__gnu_cxx12_Lock_policyE2EE"}) {
    EXPECT_EQ(dlsym(module, internal), nullptr) << internal;
  }

  auto simulator =
      reinterpret_cast<halvorn::Halvorn_Simulator_fn>(dlsym(module, "Halvorn_Simulator"));
  ASSERT_NE(simulator, nullptr);
  EXPECT_EQ(simulator(1, 100, 0, 1000), "yes");
  auto optimal = reinterpret_cast<halvorn::Halvorn_Optimal_Base_Unit_fn>(
      dlsym(module, "Halvorn_Optimal_Base_Unit"));
  ASSERT_NE(optimal, nullptr);
  testing::internal::CaptureStdout();
  const auto [unit, percentage] = optimal("Casino", "Table", "EUR", 100, 20, 100);
  testing::internal::GetCapturedStdout();
  EXPECT_GT(unit, 0);  // a candidate of the host's
  EXPECT_GE(percentage, 0);
  dlclose(module);
}

TEST(ModuleLoad, FailsWhenAHostLibraryIsMissing) {
  for (const fs::path& left_out : host_libraries()) {
    const fs::path dir = fs::temp_directory_path() / ("halvorn_load_" + left_out.stem().string());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(HALVORN_MODULE, dir / fs::path(HALVORN_MODULE).filename());
    for (const fs::path& lib : host_libraries()) {
      if (lib != left_out) fs::copy_file(lib, dir / lib.filename());
    }
    const fs::path copy = dir / fs::path(HALVORN_MODULE).filename();
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(module, nullptr) << "loaded without " << left_out.filename();
    if (module) {
      dlclose(module);
    } else {
      EXPECT_NE(std::string(dlerror()).find(left_out.filename().string()), std::string::npos);
    }
    fs::remove_all(dir);
  }
}

}  // namespace
