// Loads the built module at run time, as the host does, and finds entry points by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/sim/sim_host.h"
#include "platform/library_loader.h"
#include "strategy/halvorn.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using halvorn::platform::find_symbol;
using halvorn::platform::last_error;
using halvorn::platform::load_library;
using halvorn::platform::unload_library;

std::vector<fs::path> host_libraries() {
  std::vector<fs::path> paths;
  std::stringstream list(HALVORN_HOST_LIBS);
  for (std::string item; std::getline(list, item, ',');) paths.emplace_back(item);
  return paths;
}

TEST(ModuleLoad, EntryPointsAreFoundByName) {
  void* module = load_library(HALVORN_MODULE);
  ASSERT_NE(module, nullptr) << last_error();
  for (const char* name :
       {"Halvorn_Strategy", "Halvorn_Simulator", "Halvorn_Percentage", "Halvorn_Optimal_Base_Unit",
        "fibo", "martingale", "martingale_plus", "read_data_from_file", "process_data"}) {
    EXPECT_NE(find_symbol(module, name), nullptr) << name;
  }
  // Internals stay hidden, and so do the standard library's weak symbols.
  for (const char* internal :
       {"_ZN7halvorn16thread_generatorEv",
        "_ZN7halvorn12function_mapESt17basic_string_viewIcSt11char_traitsIcEE",
        "_ZTISt11_Mutex_baseILN9__gnu_cxx12_Lock_policyE2EE"}) {
    EXPECT_EQ(find_symbol(module, internal), nullptr) << internal;
  }

  auto simulator =
      reinterpret_cast<halvorn::Halvorn_Simulator_fn>(find_symbol(module, "Halvorn_Simulator"));
  ASSERT_NE(simulator, nullptr);
  EXPECT_EQ(simulator(1, 100, 0, 1000), "yes");
  auto optimal = reinterpret_cast<halvorn::Halvorn_Optimal_Base_Unit_fn>(
      find_symbol(module, "Halvorn_Optimal_Base_Unit"));
  ASSERT_NE(optimal, nullptr);
  testing::internal::CaptureStdout();
  const auto [unit, percentage] = optimal("Casino", "Table", "EUR", 100, 20, 100);
  testing::internal::GetCapturedStdout();
  EXPECT_GT(unit, 0);  // a candidate of the host's
  EXPECT_GE(percentage, 0);
  unload_library(module);
}

TEST(ModuleLoad, ABaseUnitBelowTheSmallestChipEndsTheRunWithAnErrorAndReportsNothing) {
  // 0.004 gives a stake of 0.07, 0.00 per number after rounding: the table's smallest chip is
  // 0.01, so nothing could be placed, and a run that went on would book stakes and wins that
  // never lay on the table.
  void* module = load_library(HALVORN_MODULE);
  ASSERT_NE(module, nullptr) << last_error();
  void* bot = load_library(host_libraries().at(0));  // the stand-in Rotamor, already loaded
  ASSERT_NE(bot, nullptr) << last_error();
  const auto configure =
      reinterpret_cast<rotamor_sim::configure_fn>(find_symbol(bot, "rotamor_sim_configure"));
  const auto summary =
      reinterpret_cast<rotamor_sim::summary_fn>(find_symbol(bot, "rotamor_sim_summary"));
  const auto strategy =
      reinterpret_cast<halvorn::Halvorn_Strategy_fn>(find_symbol(module, "Halvorn_Strategy"));
  ASSERT_TRUE(configure && summary && strategy);

  const halvorn::testing::TempDir dir("halvorn_tiny_unit_");
  rotamor_sim::Config config;
  config.data_dir = dir / "data";
  config.starting_balance = 100;
  configure(config);
  std::string error;
  try {
    strategy("Casino", "Table", "EUR", 0.004, 100, 5, 50,
             halvorn::Number(std::vector<std::string>{"FTW", "Martingale"}), "me@example.org", "v1",
             false);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("the stake per number (0.07 / 18) is 0.00, less than one cent"),
            std::string::npos)
      << error;
  const rotamor_sim::Summary after = summary();
  EXPECT_FALSE(after.record.has_value());  // no outcome, no record
  EXPECT_FALSE(after.email_file.has_value());
  EXPECT_EQ(after.table_balance, 100);
  EXPECT_FALSE(fs::exists(after.records_file));
  unload_library(bot);
  unload_library(module);
}

// Loads `module` and ends the process, saying on standard error what happened. Each load is
// tried in a process of its own: a host library loaded by an earlier attempt would otherwise
// stand in for a missing one (and Wine keeps what a failed load brought in).
[[noreturn]] void load_and_exit(const fs::path& module) {
  const bool loaded = load_library(module) != nullptr;
  std::fprintf(stderr, "%s\n", loaded ? "loaded" : ("not loaded: " + last_error()).c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(ModuleLoad, FailsWhenAHostLibraryIsMissing) {
  // A copy of the module in a folder of its own with all host libraries but `left_out`; with
  // none left out it loads, which shows the folder itself is sound.
  std::vector<fs::path> left_outs = host_libraries();
  left_outs.insert(left_outs.begin(), fs::path());
  for (const fs::path& left_out : left_outs) {
    const std::string name = left_out.empty() ? "all" : left_out.stem().string();
    const halvorn::testing::TempDir dir("halvorn_load_" + name + "_");
    fs::copy_file(HALVORN_MODULE, dir / fs::path(HALVORN_MODULE).filename());
    for (const fs::path& lib : host_libraries()) {
      if (lib != left_out) fs::copy_file(lib, dir / lib.filename());
    }
    const fs::path copy = dir / fs::path(HALVORN_MODULE).filename();
#if defined(_WIN32)
    // Windows does not name the missing DLL, only that a module was not found.
    const std::string failure = "not loaded: error 126";
#else
    const std::string failure = "not loaded: .*" + left_out.filename().string();
#endif
    EXPECT_EXIT(load_and_exit(copy), testing::ExitedWithCode(0),
                left_out.empty() ? "^loaded" : failure)
        << "without " << name;
  }
}

}  // namespace
