// Set-up of a live run: the refusal, the user's choices and the form file, the start values,
// the light wait and the statistics window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "strategy/error.h"
#include "strategy/live/stages.h"
#include "tests/support/live_fixture.h"
#include "tests/support/temp_files.h"

namespace halvorn::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Drives the set-up steps one at a time or through a whole run, against a fake host and platform
// that record their calls as text in one shared log. The tests check the resulting state and,
// through that log, which calls were made and in what order. FormFile builds on LiveSetUp with a
// temporary user folder reached through APPDATA, so that the form is read from and emptied on a
// real disk. The log grows for as long as a test runs, so loops that compare it pass by pass clear
// it first.
const std::string kBox = call("error_box", "Halvorn", live::kRefusalText);

class LiveSetUp : public LiveTest {};

TEST_F(LiveSetUp, RefusalShowsOneBoxPausesAndEndsTheProcessBeforeAnythingElse) {
  // The first pair matches on both names and the others on one, so the same three events must
  // appear whichever name causes the refusal.
  const std::pair<const char*, const char*> refused[] = {
      {"Stake_us", "Instant Roulette"},  // one box only: the casino is tested first
      {"Stake_us", "Any table"},
      {"Any casino", "Instant Roulette"},
  };
  for (const auto& [casino, table] : refused) {
    log.clear();
    Call c;
    c.casino = casino;
    c.table = table;
    c.number = 0;  // nothing of the form may be touched either
    // The fake exit_process throws ProcessExit in place of ending the test program, which lets the
    // status be read here; coming back normally means that the run went on past the refusal.
    try {
      run(c);
      ADD_FAILURE() << "the run returned";
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.status, 0);
    }
    EXPECT_THAT(log.events(), ElementsAre(kBox, "sleep(1)", "exit_process(0)"))
        << casino << " / " << table;
  }
}

// Calls the check on its own with near misses: lower case, a trailing space and a shorter name.
// The log is not cleared between pairs, so the single check after the loop covers all of them.
TEST_F(LiveSetUp, OnlyTheExactNamesAreRefused) {
  for (const auto& [casino, table] :
       {std::pair{"stake_us", "instant roulette"}, std::pair{"Stake_us ", "Instant Roulette "},
        std::pair{"Stake", "Roulette"}}) {
    Call c;
    c.casino = casino;
    c.table = table;
    live::refuse_unsupported(state(c), platform);
  }
  EXPECT_THAT(log.events(), IsEmpty());
}

// The real platform's box and exit, with only the pause made virtual.
class RealExitPlatform final : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  // Goes past the log to the real box, whose title and text the death test then looks for on
  // standard error.
  void error_box(std::string_view title, std::string_view text) override {
    platform::default_platform().error_box(title, text);
  }
  [[noreturn]] void exit_process(int status) override {
    platform::default_platform().exit_process(status);
    std::abort();  // not reached: the real exit does not return
  }
};

// Registered with atexit in the child process, so its text on standard error gives away an exit
// that ran the normal handlers.
void announce_clean_up() { std::fputs("clean-up ran\n", stderr); }

TEST_F(LiveSetUp, RefusalEndsTheRealProcessWithStatusZeroAndNoCleanUp) {
  // The threadsafe style starts the test program afresh for the child and runs this test again up
  // to EXPECT_EXIT, rather than carrying on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RealExitPlatform real(log);
  Call c;
  c.casino = "Stake_us";
  // Status 0 alone cannot tell a normal exit from one that skips the atexit handlers. The matcher
  // on the child's standard error does: the box text has to be there and the handler's line must
  // not be.
  EXPECT_EXIT(
      {
        std::atexit(announce_clean_up);
        live::live_run(host, host.graph_factory(), real, c.casino, c.table, c.currency, c.base_unit,
                       c.initial_balance, c.goal, c.max_loss, c.number, c.to_addr, c.version,
                       c.liveStats);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(HasSubstr("Halvorn: This strategy doesn't work on Live88 tables yet. \n"),
                       ::testing::Not(HasSubstr("clean-up ran"))));
}

class FormFile : public LiveSetUp {
 protected:
  void SetUp() override {
    platform.environment["APPDATA"] = halvorn::platform::path_to_utf8(appdata_ / "Roaming");
  }

  fs::path folder() const { return appdata_ / "Roaming" / "Brantle_Roulette"; }
  fs::path file() const { return folder() / "form_data.txt"; }
  // Binary mode keeps the line break in kForm as one byte on Windows too, which the later
  // comparison of content relies on. The stream is a temporary, so the file is closed and complete
  // when this returns.
  void write_form(const std::string& content) const {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << content;
  }
  std::string content() const { return read_bytes(file()); }
  // Runs the choices step alone on a fresh state. The number 0 sends take_choices to the form
  // file, and a test can pass its own reader to act between two reads.
  live::RunState taken(const live::FormReader& read = read_data_from_file) {
    live::RunState s;
    s.number = 0;
    live::take_choices(s, platform, read);
    return s;
  }

  // A user folder outside ASCII (the environment's text is UTF-8), made by the run itself.
  TempDir root_{"halvorn_live_Zo\xC3\xAB_"};
  // Must stay below root_: members are initialised in the order of declaration, and this path is
  // built from root_.
  fs::path appdata_ = root_ / "appdata";
};

// The extra key with a number as its value shows that other entries of the form do no harm.
const char* const kForm =
    R"({"option_menu_halvorn_your_option": "Go against",
        "option_menu_halvorn_your_progression": "Fibonacci", "other": 1})";

TEST_F(FormFile, ChoicesComeFromTheFormWhichIsLeftEmpty) {
  write_form(kForm);
  const live::RunState s = taken();
  EXPECT_EQ(s.betting_rule, "Go against");
  EXPECT_EQ(s.progression, "Fibonacci");
  EXPECT_EQ(fs::file_size(file()), 0u);
  EXPECT_THAT(log.events(), ElementsAre("env(APPDATA)"));
}

TEST_F(FormFile, AnEmptyFormIsReadAgainUntilTheHostSavesItAndThatContentStays) {
  write_form("");
  int reads = 0;
  const live::RunState s = taken([&](const fs::path& path) {
    if (++reads == 4) std::ofstream(path, std::ios::binary) << kForm;  // the host saves
    return read_data_from_file(path);
  });
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(s.betting_rule, "Go against");
  EXPECT_EQ(s.progression, "Fibonacci");
  EXPECT_EQ(content(), kForm);        // emptied once only, before the re-reads
  EXPECT_EQ(log.count("sleep"), 0u);  // the poll has no pause
}

TEST_F(FormFile, TheFolderIsCreatedWithItsParentsAndAMissingFileIsAnError) {
  // No form was written, so the read fails; the folder is there afterwards because it is made
  // before the read.
  EXPECT_THROW(taken(), Error);
  EXPECT_TRUE(fs::is_directory(folder()));
}

TEST_F(FormFile, ChoicesGivenInTheCallTouchNeitherEnvironmentNorFiles) {
  Call c;
  c.number = std::vector<std::string>{"FTW", "Martingale", "extra"};
  live::RunState s = state(c);
  live::take_choices(s, platform, read_data_from_file);
  EXPECT_EQ(s.betting_rule, "FTW");
  EXPECT_EQ(s.progression, "Martingale");
  EXPECT_THAT(log.events(), IsEmpty());
  EXPECT_FALSE(fs::exists(appdata_));
}

TEST_F(FormFile, BadChoicesEndTheRunWithAClearError) {
  struct Case {
    const char* what;
    Number number;
    std::optional<std::string> form;     // written before the run when set
    std::optional<std::string> appdata;  // overrides APPDATA; "" unsets it
    const char* message;
    bool emptied;  // the form was emptied before the failure, and stays so
  };
  const TempDir scratch("halvorn_live_plain_");
  // A plain file given as APPDATA, below which no folder can be made. It lies outside appdata_,
  // which is removed at the start of each pass.
  const std::string not_a_folder = (scratch / "plain").string();
  std::ofstream(not_a_folder) << "x";
  const Case cases[] = {
      {"nonzero number", 7, std::nullopt, std::nullopt, "not 7", false},
      {"one text", std::vector<std::string>{"FTW"}, std::nullopt, std::nullopt, "holds 1", false},
      {"no text", std::vector<std::string>{}, std::nullopt, std::nullopt, "holds 0", false},
      {"APPDATA unset", 0, std::nullopt, "", "APPDATA is not set", false},
      {"folder blocked by a file", 0, std::nullopt, not_a_folder, "cannot create the data folder",
       false},
      {"unparsable form", 0, "\n", std::nullopt, "not one JSON document", false},
      // Refused by the reader before the run empties the form, which keeps its content.
      {"form nested too deeply", 0, std::string(47000, '[') + std::string(47000, ']'), std::nullopt,
       "deeper than 64 levels", false},
      {"number out of range", 0, R"({"option_menu_halvorn_your_option": 1e400})", std::nullopt,
       "cannot be read as JSON", false},
      {"form not an object", 0, "[1, 2]", std::nullopt, "not an object", true},
  };
  for (const Case& c : cases) {
    log.clear();
    // Each case starts with no folder and no form, and with the usual APPDATA, which an earlier
    // case may have erased or replaced.
    fs::remove_all(appdata_);
    platform.environment["APPDATA"] = halvorn::platform::path_to_utf8(appdata_ / "Roaming");
    if (c.appdata) {
      if (c.appdata->empty()) {
        platform.environment.erase("APPDATA");
      } else {
        platform.environment["APPDATA"] = *c.appdata;
      }
    }
    if (c.form) write_form(*c.form);
    Call call_;
    call_.number = c.number;
    try {
      run(call_);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
    EXPECT_EQ(log.count("is_light"), 0u) << c.what;  // ended before the host was asked
    // Without a form there is no file to measure and file_size would throw. The text "[1, 2]"
    // parses, so it is emptied before the object check refuses it, while the lone line break fails
    // to parse and stays.
    if (c.form) {
      EXPECT_EQ(fs::file_size(file()) == 0, c.emptied) << c.what;
    }
  }
  fs::remove(not_a_folder);
}

TEST_F(FormFile, AProgressionOutsideTheMapIsRefusedAfterTheFormAndBeforeTheHost) {
  struct Case {
    const char* form;
    const char* message;
  };
  // Names must match in full: a different case or a longer name around a known one is unknown, and
  // a form without the key gets a message of its own.
  const Case cases[] = {
      {R"({"option_menu_halvorn_your_option": "FTW",
           "option_menu_halvorn_your_progression": "martingale"})",
       "unknown progression \"martingale\""},
      {R"({"option_menu_halvorn_your_option": "FTW",
           "option_menu_halvorn_your_progression": "Super Martingale"})",
       "unknown progression \"Super Martingale\""},
      {R"({"option_menu_halvorn_your_option": "FTW"})", "holds no progression"},
  };
  for (const Case& c : cases) {
    log.clear();
    write_form(c.form);
    Call call_;
    call_.number = 0;
    try {
      run(call_);
      ADD_FAILURE() << c.form << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_THAT(log.events(), ElementsAre("env(APPDATA)"));  // no host call at all
    // These forms are valid objects, so they are read and emptied before the progression is
    // refused.
    EXPECT_EQ(fs::file_size(file()), 0u);
  }
}

TEST_F(LiveSetUp, StartValuesAreRoundedAndTheRuleIsLookedUp) {
  Call c;
  c.base_unit = 0.1;
  c.initial_balance = 100.125;  // an exact tie: to the even hundredth
  c.goal = 2.675;               // stored below the tie
  c.max_loss = 50.004;
  c.number = std::vector<std::string>{"FTW", "Fibonacci"};
  live::RunState s = state(c);
  platform.clock = 1000.5;
  live::prepare(s, platform);
  EXPECT_EQ(s.start, 1000.5);
  EXPECT_EQ(s.progression_rule, &fibo);
  EXPECT_EQ(s.initial_balance, 100.12);
  EXPECT_EQ(s.balance, 100.12);
  EXPECT_EQ(s.last_balance, 100.12);
  EXPECT_EQ(s.goal, 2.67);
  EXPECT_EQ(s.max_loss, 50.0);
  EXPECT_EQ(s.bet_amount, 1.8);  // 18 * 0.1 is 1.8000000000000003 before rounding
  EXPECT_EQ(s.base_unit, 0.1);
  EXPECT_EQ(s.counter, 1);
  EXPECT_TRUE(s.just_start);
  EXPECT_TRUE(s.can_I_scan);
  EXPECT_EQ(s.spin, 1);
}

TEST_F(LiveSetUp, LightWaitMutesOnceAndSpeaksTwiceSevenSecondsApart) {
  struct Case {
    // The answers is_light gives in turn. Each list ends in false, which is what ends the wait.
    std::vector<bool> light;
    std::vector<std::string> expected;
  };
  const std::string light = call("is_light", "C", "T");
  const std::string mute = call("mute", "C", "T");
  // Only the first true answer brings the mute and the two messages; each later one just asks
  // again. Three true answers and a false thus give four light checks but one mute.
  const Case cases[] = {
      {{false}, {light}},
      {{true, false}, {light, mute, "speak_message()", "sleep(7)", "speak_message()", light}},
      {{true, true, true, false},
       {light, mute, "speak_message()", "sleep(7)", "speak_message()", light, light, light}},
  };
  for (const Case& c : cases) {
    log.clear();
    for (bool answer : c.light) host.answers.is_light.then(answer);
    live::RunState s = state();
    live::wait_while_light(s, host, platform);
    EXPECT_EQ(log.events(), c.expected);
    // More than one answer means that the first was true, so the host was muted.
    EXPECT_EQ(s.mute_called, c.light.size() > 1);
  }
}

TEST_F(LiveSetUp, StatisticsWindowStartsFromItsOwnFirstPoint) {
  for (bool live_stats : {true, false}) {
    log.clear();
    Call c;
    c.liveStats = live_stats;
    c.initial_balance = 100.12;
    live::RunState s = state(c);
    live::open_statistics(s, host.graph_factory());
    if (live_stats) {
      EXPECT_THAT(
          log.events(),
          ElementsAre("LiveGraph(Live Stats, Halvorn, assets/Rotamor_logo.ico, 100.12)",
                      "graph.update_graph(Halvorn, [0], [100.12], 0)", "graph.keep_alive()"));
      EXPECT_NE(s.live_graph, nullptr);
    } else {
      EXPECT_THAT(log.events(), IsEmpty());
      EXPECT_EQ(s.live_graph, nullptr);
    }
    // The first point goes to the graph alone; the run's own series must still be empty after the
    // window opens.
    EXPECT_THAT(s.spins, IsEmpty());
    EXPECT_THAT(s.balances, IsEmpty());
  }
}

}  // namespace
}  // namespace halvorn::testing
