// Loading a shared library by path and finding its functions by name, as the host does.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace rotamor_sim {

class Library {
 public:
  // Throws std::runtime_error naming `what`, the path and the loader's reason.
  Library(const std::filesystem::path& file, const std::string& what);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // The library stays loaded until the process ends: the host keeps its modules.

  template <class Fn>
  Fn function(const char* name) const {
    return reinterpret_cast<Fn>(symbol(name));
  }

 private:
  void* symbol(const char* name) const;
  void* handle_ = nullptr;
  std::filesystem::path file_;
  std::string what_;
};

// The folder that holds the running program.
std::filesystem::path program_dir();

}  // namespace rotamor_sim
