/*
 * Checks the two steps that turn a form data file into the user's choices: read_data_from_file
 * takes a path to an optional JSON document, and process_data takes that document to
 * halvorn::FormChoices. File cases go through the fixture, which writes each content into a
 * temporary folder and hands back the path, while the ProcessData cases mostly parse or build
 * their JSON in memory. Bad input must surface as halvorn::Error, and several tests search its
 * message for the file path, the fault or excess length.
 */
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
  // Each call truncates and rewrites the same file, so a path from an earlier call then shows the
  // new content. The unnamed stream is destroyed at the end of its statement, which flushes and
  // closes the file before a test reads it. Binary mode keeps "\n" a single byte on Windows.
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
  // Confirms that the lock really blocks opening; otherwise the missing value below would prove
  // nothing.
  EXPECT_FALSE(std::ifstream(file).is_open());
  EXPECT_FALSE(read_data_from_file(file).has_value());
  // While this handle is open nothing else can open or delete the file, so it has to be closed
  // before the folder can be removed.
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
  // Keys match by exact case, and a missing key leaves only its own choice empty.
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
  // A lone newline makes the file one byte long, so it is parsed and refused, unlike the empty
  // file, which gives no value.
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

// `depth` arrays, one inside the other, around `inner`.
std::string nested_arrays(int depth, const std::string& inner = "") {
  // For example, depth 2 around "1" gives "[[1]]". The depth must not be negative, since the cast
  // would turn it into a huge count.
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST_F(FormData, RefusesDeepNestingAndNumbersOutOfRangeNamingTheFile) {
  struct Case {
    std::string content;
    const char* fault;
  };
  // The enclosing object counts as a level, so 64 arrays inside it make 65. 1e400 is beyond the
  // largest double, about 1.8e308, and is refused even under a key that process_data does not use.
  const Case cases[] = {
      // A document this deep once overflowed the stack.
      {nested_arrays(47000), "deeper than 64 levels"},
      {R"({"option_menu_halvorn_your_option": )" + nested_arrays(64) + "}",
       "deeper than 64 levels"},
      {R"({"option_menu_halvorn_your_option": 1e400})", "cannot be read as JSON"},
      {R"({"other": [-1e400]})", "cannot be read as JSON"},
  };
  for (const auto& c : cases) {
    const fs::path file = write(c.content);
    try {
      read_data_from_file(file);
      // Cut short because the deepest case is 94000 characters long. ADD_FAILURE does not return,
      // so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.content.substr(0, 80);
    } catch (const halvorn::Error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message.substr(0, 200);
      EXPECT_NE(message.find(c.fault), std::string::npos) << message.substr(0, 200);
    } catch (const std::exception& e) {
      // An exception of another type, such as the JSON library's own, fails this case without
      // ending the loop.
      ADD_FAILURE() << "not a halvorn::Error: " << e.what();
    }
  }
  // The limit itself is accepted: the object and 63 arrays inside it.
  const auto at_limit =
      read_data_from_file(write(R"({"x": )" + nested_arrays(63) + R"(, "a": 1e300})"));
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(process_data(at_limit), halvorn::FormChoices(std::nullopt, std::nullopt));
}

TEST_F(FormData, LongContentIsNotCopiedIntoTheMessage) {
  const std::string long_text(100000, 'x');
  // The text has no closing quote, so the parser's last token is all 100000 characters, which the
  // library's own parse error would quote.
  const fs::path file = write(R"({"a": ")" + long_text);
  try {
    read_data_from_file(file);
    ADD_FAILURE() << "an unterminated text was accepted";
  } catch (const halvorn::Error& e) {
    EXPECT_LT(std::string(e.what()).size(), 1000u) << std::string(e.what()).substr(0, 300);
  }
}

TEST(ProcessData, DescribesAWrongChoiceWithoutCopyingIt) {
  // Built in memory, so no parser limit applies; the message must still stay short. Built in
  // place, since copying a value this deep would itself recurse as deep.
  std::optional<nlohmann::json> data(std::in_place, nlohmann::json::object());
  nlohmann::json* inner = &(*data)["option_menu_halvorn_your_option"];
  // Each pass turns the current value into an array holding one null, then steps into that null.
  // No array grows after its first element, so the pointer stays valid.
  for (int i = 0; i < 47000; ++i) {
    *inner = nlohmann::json::array();
    inner->emplace_back();
    inner = &inner->back();
  }
  try {
    process_data(data);
    ADD_FAILURE() << "an array was accepted as a choice";
  } catch (const halvorn::Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("is not a text but an array"), std::string::npos)
        << message.substr(0, 200);
  }
}

TEST(ProcessData, RefusesWhatIsNotAnObjectOfTexts) {
  using nlohmann::json;
  // The result for an empty file is an error here, so a caller must check for a value before
  // passing it on.
  EXPECT_THROW(process_data(std::nullopt), halvorn::Error);
  // An explicit null is refused, whereas an absent key merely gives no choice.
  for (const char* document :
       {"[1, 2]", "\"FTW\"", "3", "null", R"({"option_menu_halvorn_your_option": 1})",
        R"({"option_menu_halvorn_your_progression": null})"}) {
    EXPECT_THROW(process_data(json::parse(document)), halvorn::Error) << document;
  }
}

}  // namespace
