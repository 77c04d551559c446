// What the stand-in writes: the call trace, the data folder, the e-mail and the chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/sim/chart.h"
#include "host/sim/data_folder.h"
#include "host/sim/trace.h"
#include "tests/support/temp_files.h"

namespace rotamor_sim {
namespace {

namespace fs = std::filesystem;

using halvorn::testing::read_bytes;

class SimOutput : public ::testing::Test {
 protected:
  halvorn::testing::TempDir dir_{"sim_output_"};
};

TEST_F(SimOutput, TraceLinesAreWholeAsSoonAsWritten) {
  {
    Trace trace(dir_ / "t.jsonl");
    trace.write("result_check", {"C", "T", 1});
    // Read while the trace is still open: the line is on disk already.
    EXPECT_EQ(read_bytes(dir_ / "t.jsonl"), "{\"op\":\"result_check\",\"args\":[\"C\",\"T\",1]}\n");
    trace.write("send_email", {"C", 0.125, std::vector<double>{1, 2.5}}, {{"from_addr", "a@b"}});
  }
  Trace reopened(dir_ / "t.jsonl");  // appends
  reopened.write("keep_alive", nlohmann::json::array());
  EXPECT_EQ(read_bytes(dir_ / "t.jsonl"),
            "{\"op\":\"result_check\",\"args\":[\"C\",\"T\",1]}\n"
            "{\"op\":\"send_email\",\"args\":[\"C\",0.125,[1.0,2.5]],\"named\":{\"from_addr\":"
            "\"a@b\"}}\n"
            "{\"op\":\"keep_alive\",\"args\":[]}\n");
  Trace none;
  none.write("ignored", {1});  // without a file nothing happens
}

TEST(SimFormatTime, HoursMinutesSeconds) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00:00"}, {59, "0:00:59"}, {61, "0:01:01"}, {3600, "1:00:00"}, {100000, "27:46:40"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_duration(seconds), text);
  EXPECT_THROW(format_duration(-1), std::invalid_argument);
}

Report sample_report() {
  return {"Demo Casino", "Table 1", "me@example.com",  "Won", "EUR", 0.125, 100, 110.5, 10,
          "0:00:42",     "Halvorn", "from@example.com"};
}

TEST(SimEmail, IsAnRfc5322MessageWithTheRunInItsBody) {
  const std::string mail = compose_email(sample_report(), 86400 * 365, "id-1@host.invalid");
  const std::string head = mail.substr(0, mail.find("\r\n\r\n"));
  EXPECT_NE(head.find("From: from@example.com\r\n"), std::string::npos);
  EXPECT_NE(head.find("To: me@example.com\r\n"), std::string::npos);
  EXPECT_NE(head.find("Date: Fri, 01 Jan 1971 00:00:00 +0000\r\n"), std::string::npos);
  EXPECT_NE(head.find("Message-ID: <id-1@host.invalid>\r\n"), std::string::npos);
  EXPECT_NE(head.find("Subject: Halvorn run Won at Demo Casino (Table 1)"), std::string::npos);
  const std::string body = mail.substr(head.size() + 4);
  for (const char* line :
       {"Outcome: Won\r\n", "Base unit: 0.125\r\n", "Starting balance: 100.00\r\n",
        "Final balance: 110.50\r\n", "Goal: 10.00\r\n", "Duration: 0:00:42\r\n"}) {
    EXPECT_NE(body.find(line), std::string::npos) << line;
  }
  // Every line ends in CRLF: no bare LF.
  for (std::size_t i = mail.find('\n'); i != std::string::npos; i = mail.find('\n', i + 1)) {
    ASSERT_EQ(mail[i - 1], '\r');
  }
}

TEST(SimEmail, RefusesHeaderInjectionAndEmptyAddresses) {
  // Header texts, then texts of the body: a lone CR or LF there would break the message's CR LF
  // line ends.
  const struct {
    std::string Report::*field;
    const char* value;
  } cases[] = {
      {&Report::to_addr, "me@example.com\r\nBcc: all@example.com"},
      {&Report::casino, "Casino\nX-Evil: 1"},
      {&Report::from_addr, ""},
      {&Report::currency, "Halvor\rn"},
      {&Report::total_time, "0:00:10\n"},
  };
  for (const auto& c : cases) {
    Report r = sample_report();
    r.*c.field = c.value;
    EXPECT_THROW(compose_email(r, 0, "x"), std::invalid_argument) << c.value;
  }
}

TEST_F(SimOutput, DataFolderAppendsOneLinePerCallAndNumbersTheMessages) {
  DataFolder data(dir_ / "data");
  data.save_series({0, 1, 2});
  data.save_series({100, 98.2, 101.8});
  data.save_record({"22/12/2026", "C", "Halvorn", 0.125, 100, 5, 105.4, "Won", "0:00:10"});
  EXPECT_EQ(read_bytes(data.series_file()), "[0.0,1.0,2.0]\n[100.0,98.2,101.8]\n");
  const auto record = nlohmann::json::parse(read_bytes(data.records_file()));
  EXPECT_EQ(record["base_unit"], 0.125);
  EXPECT_EQ(record["result"], "Won");
  EXPECT_EQ(record["date"], "22/12/2026");
  EXPECT_EQ(data.send(sample_report(), 0).filename(), "report-0001.eml");
  EXPECT_EQ(data.send(sample_report(), 0).filename(), "report-0002.eml");
  EXPECT_NE(read_bytes(data.outbox() / "report-0002.eml").find("To: me@example.com"),
            std::string::npos);
}

TEST_F(SimOutput, ChartMarksTheLinesTheStakeAndEveryPoint) {
  ChartData d;
  d.title = "Halvorn <&>";
  d.xs = {0, 1, 2, 3};
  d.balances = {100, 98.2, 94.6, 101.8};
  d.stake = 3.6;
  d.starting_balance = 100;
  d.goal_line = 105;
  d.loss_line = 50;
  const std::string svg = render_chart(d);
  for (const char* part :
       {"Halvorn &lt;&amp;&gt;", "stake 3.60", "start: 100.00", "goal: 105.00 (start + 5.00)",
        "loss line: 50.00 (start - 50.00)", "balance 101.80", "</svg>"}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }
  // Four points, all inside the plot (below the heading, above the x axis of a 480-high chart).
  const auto at = svg.find("points=\"") + 8;
  std::stringstream points(svg.substr(at, svg.find('"', at) - at));
  int count = 0;
  for (std::string pair; points >> pair; ++count) {
    const double y = std::stod(pair.substr(pair.find(',') + 1));
    EXPECT_GE(y, 80);
    EXPECT_LE(y, 422);
  }
  EXPECT_EQ(count, 4);

  d.stake = 0;
  d.final = true;
  write_chart(dir_ / "c.svg", d);
  const std::string written = read_bytes(dir_ / "c.svg");
  EXPECT_NE(written.find("no stake"), std::string::npos);
  EXPECT_NE(written.find("(run over)"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "c.svg.tmp"));
}

// The names in the folder, apart from `except`.
std::vector<std::string> names_in(const fs::path& dir, const std::string& except) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != except) names.push_back(entry.path().filename().string());
  }
  return names;
}

#ifndef _WIN32
// Names planted in the data folder, links that point outside it included, never receive what
// the stand-in writes: it takes the next free name instead.
TEST_F(SimOutput, PlantedLinksDoNotReceiveTheMessageOrTheChart) {
  DataFolder data(dir_ / "data");
  fs::create_directories(data.outbox());
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside / "mail.eml", data.outbox() / "report-0001.eml");  // dangling
  EXPECT_EQ(data.send(sample_report(), 0).filename(), "report-0002.eml");
  EXPECT_FALSE(fs::exists(outside / "mail.eml"));
  EXPECT_TRUE(fs::is_symlink(data.outbox() / "report-0001.eml"));
  // A file that runs append to cannot move: a link in its place is refused.
  fs::create_symlink(outside / "series.jsonl", data.series_file());
  EXPECT_THROW(data.save_series({1, 2}), std::runtime_error);
  EXPECT_FALSE(fs::exists(outside / "series.jsonl"));
  fs::remove(data.series_file());

  ChartData d;
  d.xs = {0, 1};
  d.balances = {100, 101};
  d.starting_balance = 100;
  const fs::path chart = data.dir() / "live_stats.svg";
  fs::create_symlink(outside / "chart.svg", data.dir() / "live_stats.svg.tmp");
  write_chart(chart, d);
  write_chart(chart, d);
  EXPECT_NE(read_bytes(chart).find("</svg>"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(outside));
  // Only the chart, the planted link and the outbox: no temporary stays behind.
  auto names = names_in(data.dir(), "outbox");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"live_stats.svg", "live_stats.svg.tmp"}));
}

// An outbox that is itself a link, to a folder or to nowhere, takes no message outside the
// data folder.
TEST_F(SimOutput, AnOutboxThatIsALinkReceivesNoMessage) {
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  for (const fs::path& points_to : {outside, outside / "missing"}) {
    SCOPED_TRACE(points_to.string());
    DataFolder data(dir_ / "data");
    fs::create_directories(data.dir());
    fs::create_directory_symlink(points_to, data.outbox());
    EXPECT_THROW(data.send(sample_report(), 0), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(data.outbox()));
    fs::remove(data.outbox());
  }
}
#endif

TEST_F(SimOutput, AChartThatCannotReplaceTheOldOneLeavesNoTemporary) {
  ChartData d;
  d.xs = {0};
  d.balances = {100};
  d.starting_balance = 100;
  // A folder of the chart's name that is not empty cannot be replaced by a file.
  fs::create_directories(dir_ / "live_stats.svg" / "inside");
  EXPECT_THROW(write_chart(dir_ / "live_stats.svg", d), std::runtime_error);
  EXPECT_EQ(names_in(dir_.path(), ""), std::vector<std::string>{"live_stats.svg"});
}

}  // namespace
}  // namespace rotamor_sim
