// The end of a live run: what the host is handed to save and to e-mail, the run's duration
// and date, and the sender address setting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "strategy/live/stages.h"
#include "tests/support/live_fixture.h"
#include "tests/support/temp_files.h"

namespace halvorn::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class LiveReport : public LiveTest {
 protected:
  // A run that stops before its first round: its first stake, 2.25, would already cross the
  // loss line, and the balance never moves, so the outcome is "Tied".
  static Call tied_at_once() {
    Call c;
    c.base_unit = 0.125;          // stays as given
    c.initial_balance = 100.125;  // rounded to 100.12 (the tie goes to the even hundredth)
    c.goal = 0.125;               // rounded to 0.12
    c.max_loss = 1;
    return c;
  }
  void script_tied_at_once() {
    host.answers.is_light.then(false);
    host.answers.max_bets.then(std::vector<double>{1});  // 2.25 / 6 rounds to 0.38
    host.answers.format_time.then("0:00:59");
  }
};

TEST_F(LiveReport, EveryOutcomeIsSavedAndMailedWithTheRoundedAmounts) {
  script_tied_at_once();
  run(tied_at_once());
  EXPECT_THAT(
      log.events(),
      ElementsAre("is_light(C, T)", "max_bets(C, T)", "format_time(0)", "save_balance([0])",
                  "save_balance([100.12])",
                  "save_data([14/03/2026, C, Halvorn, 0.125, 100.12, 0.12, 100.12, Tied, "
                  "0:00:59])",
                  "env(HALVORN_FROM_ADDR)",
                  "send_email(C, T, player@example.org, Tied, EUR, 0.125, 100.12, 100.12, 0.12, "
                  "0:00:59, Halvorn, from_addr=support@halvorn.example)"));
}

TEST_F(LiveReport, TheSenderAddressIsASettingWithADefault) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, live::kDefaultSenderAddress},
      {"", live::kDefaultSenderAddress},
      {"reports@casino.example", "reports@casino.example"},
  };
  for (const auto& [configured, expected] : cases) {
    platform.environment.erase("HALVORN_FROM_ADDR");
    if (configured) platform.environment["HALVORN_FROM_ADDR"] = *configured;
    EXPECT_EQ(live::sender_address(platform), expected) << configured.value_or("(unset)");
  }
}

TEST_F(LiveReport, DurationIsCutToWholeSecondsAndTheDateIsTheEnds) {
  struct Case {
    const char* what;
    double start;
    double in_host;  // seconds the host keeps the first light check
    bool light;      // the table is light at first: 7 s of messages
    long long seconds;
    const char* date;
  };
  const double noon = FakePlatform::kDefaultStart;  // 14/03/2026 12:00:00.25
  const Case cases[] = {
      {"59.9 seconds", noon, 59.9, false, 59, "14/03/2026"},
      {"the light wait counts", noon, 0, true, 7, "14/03/2026"},
      {"across midnight", noon + 11 * 3600 + 59 * 60 + 55, 0, true, 7, "15/03/2026"},
  };
  for (const Case& c : cases) {
    log.clear();
    host.answers = {};
    platform.clock = c.start;
    bool first = true;
    host.on_call = [&](const std::string& op) {
      if (op == "is_light" && first) platform.clock += c.in_host;
      first = false;
    };
    if (c.light) host.answers.is_light.then(true);
    script_tied_at_once();
    run(tied_at_once());
    EXPECT_THAT(log.only({"format_time"}), ElementsAre(call("format_time", c.seconds))) << c.what;
    EXPECT_THAT(log.only({"save_data"})[0],
                ::testing::StartsWith(std::string("save_data([") + c.date))
        << c.what;
  }
}

TEST_F(LiveReport, TheWaitForTheFormIsNotCounted) {
  const TempDir appdata("halvorn_live_report_form_");
  fs::create_directories(appdata / "Brantle_Roulette");
  const fs::path form = appdata / "Brantle_Roulette" / "form_data.txt";
  std::ofstream(form).close();
  platform.environment["APPDATA"] = appdata.path().string();
  int reads = 0;
  const auto slow_user = [&](const fs::path& path) {
    platform.clock += 1000;  // the user takes their time to save the form
    if (++reads == 3) {
      std::ofstream(path) << R"({"option_menu_halvorn_your_option": "FTW",
                                 "option_menu_halvorn_your_progression": "Martingale"})";
    }
    return read_data_from_file(path);
  };
  host.answers.is_light.then(true);
  script_tied_at_once();
  Call c = tied_at_once();
  c.number = 0;
  run(c, slow_user);
  EXPECT_THAT(log.only({"format_time"}), ElementsAre("format_time(7)"));
}

}  // namespace
}  // namespace halvorn::testing
