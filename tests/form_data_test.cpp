#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "strategy/error.h"
#include "strategy/halvorn.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;

class FormData : public testing::Test {
 protected:
  fs::path write(const std::string& content) {
    const fs::path file = dir_ / "form_data.txt";
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  halvorn::testing::TempDir dir_{"halvorn_form_"};
};

TEST_F(FormData, EmptyFileGivesNoValueWithoutBeingOpened) {
  const fs::path file = write("");
  // Unreadable: opening would fail, so no value proves the file was not opened.
#ifdef _WIN32
  // Permissions only make a file read-only here; a handle that shares nothing locks it.
  HANDLE lock = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(std::ifstream(file).is_open());
  EXPECT_FALSE(read_data_from_file(file).has_value());
  CloseHandle(lock);
#else
  fs::permissions(file, fs::perms::none);
  EXPECT_FALSE(read_data_from_file(file).has_value());
#endif
#ifdef __linux__
  // Files under /proc report 0 bytes but have content: only the size decides.
  EXPECT_FALSE(read_data_from_file("/proc/self/status").has_value());
#endif
}

TEST_F(FormData, ReadsTheTwoChoices) {
  const auto data = read_data_from_file(
      write("{\"option_menu_halvorn_your_option\": \"FTW\", "
            "\"option_menu_halvorn_your_progression\": \"Fibonacci\", \"other\": 3}\n"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(process_data(data), halvorn::FormChoices("FTW", "Fibonacci"));
}

TEST(ProcessData, AbsentAndMiscasedKeysGiveNoValue) {
  using nlohmann::json;
  struct Case {
    const char* document;
    halvorn::FormChoices expected;
  };
  const Case cases[] = {
      {R"({"option_menu_halvorn_your_option": "Go against"})", {"Go against", std::nullopt}},
      {R"({"option_menu_halvorn_your_progression": "Martingale Plus"})",
       {std::nullopt, "Martingale Plus"}},
      {R"({})", {std::nullopt, std::nullopt}},
      {R"({"Option_menu_halvorn_your_option": "FTW", "OPTION_MENU_HALVORN_YOUR_PROGRESSION": "x"})",
       {std::nullopt, std::nullopt}},
      {R"({"option_menu_halvorn_your_option": "ftw"})", {"ftw", std::nullopt}},  // unchecked
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_data(json::parse(c.document)), c.expected) << c.document;
  }
}

TEST_F(FormData, ErrorsNameTheFileAndTheFault) {
  struct Case {
    std::string content;
    const char* fault;
  };
  const Case cases[] = {
      {"\n", "not one JSON document"},
      {"{\"a\": 1", "not one JSON document"},
      {"{} {}", "not one JSON document"},
  };
  for (const auto& c : cases) {
    const fs::path file = write(c.content);
    try {
      read_data_from_file(file);
      ADD_FAILURE() << "no error for " << c.content;
    } catch (const halvorn::Error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
  const fs::path missing = dir_ / "missing.txt";
  try {
    read_data_from_file(missing);
    ADD_FAILURE() << "no error for a missing file";
  } catch (const halvorn::Error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
}

TEST(ProcessData, RefusesWhatIsNotAnObjectOfTexts) {
  using nlohmann::json;
  EXPECT_THROW(process_data(std::nullopt), halvorn::Error);
  for (const char* document :
       {"[1, 2]", "\"FTW\"", "3", "null", R"({"option_menu_halvorn_your_option": 1})",
        R"({"option_menu_halvorn_your_progression": null})"}) {
    EXPECT_THROW(process_data(json::parse(document)), halvorn::Error) << document;
  }
}

}  // namespace
