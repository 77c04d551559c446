// rotamor-sim: a stand-in host program. It loads the strategy module at run time by path, as
// the real host does, and calls its entry points by name.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/library_loader.h"
#include "strategy/halvorn.h"

namespace {

namespace fs = std::filesystem;

// --name value pairs after the command.
std::map<std::string, std::string> options(int argc, char** argv, int first) {
  std::map<std::string, std::string> out;
  for (int i = first; i < argc; i += 2) {
    const std::string key = argv[i];
    if (key.rfind("--", 0) != 0 || i + 1 >= argc) {
      throw std::invalid_argument("expected --name value, got '" + key + "'");
    }
    out[key.substr(2)] = argv[i + 1];
  }
  return out;
}

double number(const std::map<std::string, std::string>& opts, const std::string& key) {
  const auto it = opts.find(key);
  if (it == opts.end()) throw std::invalid_argument("missing --" + key);
  std::size_t used = 0;
  const double value = std::stod(it->second, &used);
  if (used != it->second.size()) throw std::invalid_argument("--" + key + " is not a number");
  return value;
}

std::string text(const std::map<std::string, std::string>& opts, const std::string& key,
                 const std::string& fallback) {
  const auto it = opts.find(key);
  return it == opts.end() ? fallback : it->second;
}

template <class Fn>
Fn entry(halvorn::platform::LibraryHandle module, const char* name) {
  void* address = halvorn::platform::find_symbol(module, name);
  if (address == nullptr) throw std::runtime_error(std::string("no entry point ") + name);
  return reinterpret_cast<Fn>(address);
}

int usage() {
  std::fputs(
      "usage: rotamor-sim percentage --base-unit X --balance X --goal X --max-loss X\n"
      "       rotamor-sim optimal [--casino C] [--table T] [--currency C] --balance X --goal X "
      "--max-loss X\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  try {
    namespace platform = halvorn::platform;
    const fs::path self = platform::executable_path().parent_path();
    const platform::LibraryHandle module =
        platform::load_library(self / platform::library_file_name("Halvorn"));
    if (module == nullptr) throw std::runtime_error(platform::last_error());
    const std::string command = argv[1];
    const auto opts = options(argc, argv, 2);
    if (command == "percentage") {
      auto percentage = entry<halvorn::Halvorn_Percentage_fn>(module, "Halvorn_Percentage");
      const double p = percentage(number(opts, "base-unit"), number(opts, "balance"),
                                  number(opts, "goal"), number(opts, "max-loss"));
      std::printf("success percentage: %.1f\n", p);
    } else if (command == "optimal") {
      auto optimal =
          entry<halvorn::Halvorn_Optimal_Base_Unit_fn>(module, "Halvorn_Optimal_Base_Unit");
      const auto [unit, p] =
          optimal(text(opts, "casino", "Demo Casino"), text(opts, "table", "Demo Table"),
                  text(opts, "currency", "EUR"), number(opts, "balance"), number(opts, "goal"),
                  number(opts, "max-loss"));
      std::printf("optimal base unit: %g (success percentage %.1f)\n", unit, p);
    } else {
      return usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rotamor-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
