/*
 * Opens a shared library by path and looks up its functions by name, turning a null handle or
 * address into an exception that names the file.
 */
#include "tools/rotamor-sim/loader.h"

#include "platform/library_loader.h"

namespace rotamor_sim {

namespace platform = halvorn::platform;

Library::Library(const std::filesystem::path& file, const std::string& what)
    : file_(file), what_(what) {
  handle_ = platform::load_library(file);
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load the " + what + " " + file.string() + ": " +
                             platform::last_error());
  }
}

// function() casts this address unchecked, so the caller's type must match the module's function.
void* Library::symbol(const char* name) const {
  void* address = platform::find_symbol(handle_, name);
  if (address == nullptr) {
    throw std::runtime_error("the " + what_ + " " + file_.string() + " has no function " + name);
  }
  return address;
}

std::filesystem::path program_dir() { return platform::executable_path().parent_path(); }

}  // namespace rotamor_sim
