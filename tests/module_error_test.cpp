// A host catches the strategy module's own failures by their type, halvorn::Error of the public
// header, across the module boundary: the module is loaded by name and its operations called
// through the addresses found, as a host does, and the host's catch clause must match what the
// module threw.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/library_loader.h"
#include "strategy/halvorn.h"
#include "tests/support/temp_files.h"

namespace {

using halvorn::platform::find_symbol;
using halvorn::platform::last_error;
using halvorn::platform::load_library;

template <class Fn>
Fn lookup(void* module, const char* name) {
  return reinterpret_cast<Fn>(find_symbol(module, name));
}

TEST(ModuleError, HostCatchesTheModulesErrorByType) {
  void* module = load_library(HALVORN_MODULE);
  ASSERT_NE(module, nullptr) << last_error();
  const auto process = lookup<halvorn::process_data_fn>(module, "process_data");
  const auto read = lookup<halvorn::read_data_from_file_fn>(module, "read_data_from_file");
  ASSERT_NE(process, nullptr);
  ASSERT_NE(read, nullptr);

  auto caught_as_error = [](auto call) -> std::optional<std::string> {
    try {
      call();
    } catch (const halvorn::Error& e) {
      return e.what();
    } catch (...) {
      return std::nullopt;  // thrown, but not caught by its type
    }
    ADD_FAILURE() << "nothing was thrown";
    return std::nullopt;
  };
  const auto no_document = caught_as_error([&] { process(std::nullopt); });
  ASSERT_TRUE(no_document.has_value());
  EXPECT_NE(no_document->find("no document"), std::string::npos) << *no_document;

  const halvorn::testing::TempDir dir;
  const auto missing = caught_as_error([&] { read(dir / "no_form_data.txt"); });
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("no_form_data.txt"), std::string::npos) << *missing;

  // It is a std::runtime_error too, for a host that catches the standard types only.
  EXPECT_THROW(process(std::nullopt), std::runtime_error);
}

}  // namespace
