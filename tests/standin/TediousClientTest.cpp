// The stand-in against tedious (npm), a TDS client no one here wrote: each scenario of
// node/standin-client.js runs against a fresh stand-in, and its timed event lines are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "ClientTools.h"
#include "StandinProcess.h"

namespace corvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One tab-separated output line of the script: ms is the arrival time read from the first field,
// kind and number the next two fields, and text everything after the third tab.
struct Event {
  double ms = 0;
  std::string kind, number, text;
};

struct Scenario {
  std::vector<Event> events;
  std::string output;
  // Returns the index of the first event of that kind whose text contains text, or -1 if there is
  // none; with the default empty text, any event of the kind matches, because find("") returns 0.
  int Find(const std::string& kind, const std::string& text = "") const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind == kind && events[i].text.find(text) != std::string::npos) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
};

const fs::path kScript = fs::path(CORVAN_TEDIOUS_DIR) / "standin-client.js";

Scenario RunScenario(const StandinProcess& server, const fs::path& work, const char* name) {
  // A missing install counts as a failure, not a skip; the empty Scenario makes every later Find
  // return -1, so the callers' checks fail as well.
  if (!fs::exists(fs::path(CORVAN_TEDIOUS_DIR) / "node_modules" / "tedious")) {
    ADD_FAILURE() << "tedious is not installed: run scripts/setup-node.sh";
    return {};
  }
  // The scenario name picks what the script does, and the server's port, user, password and the
  // work folder reach it only through these environment variables, within a 60 s limit.
  const ToolRun run =
      RunTool({"node", kScript.string(), name}, "", 60s,
              {"STANDIN_PORT=" + std::to_string(server.Port()), "STANDIN_USER=" + server.User(),
               "STANDIN_PASSWORD=" + server.Password(), "WORK_DIR=" + work.string()});
  Scenario s;
  s.output = run.Text();
  for (const TimedLine& line : run.lines) {
    std::istringstream in(line.text);
    Event e;
    std::string ms;
    // Lines with fewer than three tab-separated fields are left out of events but stay in output;
    // e.g. "812.5\tdone\t1\tmore" gives ms 812.5, kind done, number 1, text more, and a line with
    // no fourth field keeps text empty.
    if (std::getline(in, ms, '\t') && std::getline(in, e.kind, '\t') &&
        std::getline(in, e.number, '\t')) {
      std::getline(in, e.text);
      // atof gives 0 for a field that is not a number.
      e.ms = std::atof(ms.c_str());
      s.events.push_back(e);
    }
  }
  // EXPECT rather than ASSERT, so a non-zero exit still returns the parsed events for the caller's
  // own checks.
  EXPECT_EQ(run.exitCode, 0) << s.output;
  return s;
}

StandinOptions Demo(int64_t throttle = 0) {
  StandinOptions o;
  o.seedDemo = true;
  o.throttleBytesPerSecond = throttle;
  return o;
}

// Ten percentages, each before the closing 3014, the first one well before it.
void ExpectLiveProgress(const Scenario& s, const std::string& finished) {
  // The first info event containing the closing text marks the end that every percentage must
  // precede.
  const int end = s.Find("info", finished);
  ASSERT_GE(end, 0) << s.output;
  std::vector<int> percents;
  for (int i = 0; i < static_cast<int>(s.events.size()); ++i) {
    // Percentages are told apart by their message number 3211, not by their text.
    if (s.events[i].number == "3211") {
      percents.push_back(i);
      EXPECT_LT(i, end);
    }
  }
  ASSERT_EQ(percents.size(), 10u) << s.output;
  EXPECT_EQ(s.events[percents.front()].text, "10 percent processed.");
  EXPECT_EQ(s.events[percents.back()].text, "100 percent processed.");
  // ms differences are in milliseconds, so this asks for more than 1 s between the first
  // percentage and the closing message; all of them sent at the end would arrive together.
  EXPECT_GT(s.events[end].ms - s.events[percents.front()].ms, 1000.0) << s.output;
}

TEST(TediousClient, LogsInAndListsDatabases) {
  StandinProcess server(Demo());
  TempFolder work;
  const Scenario s = RunScenario(server, work.Path(), "list");
  std::vector<std::string> rows;
  for (const Event& e : s.events) {
    if (e.kind == "row") {
      rows.push_back(e.text);
    }
  }
  // Compared as a vector, so the order of the rows matters too.
  EXPECT_EQ(rows, (std::vector<std::string>{"master", "tempdb", "model", "msdb", "demo"}))
      << s.output;
  EXPECT_GE(s.Find("info", "Changed database context to 'master'."), 0) << s.output;
}

// tedious reports each statement's result where it ends: one `done` per statement, after that
// statement's rows and before the next statement's columns.
TEST(TediousClient, SeesOneResultPerStatement) {
  StandinProcess server(Demo());
  TempFolder work;
  const Scenario s = RunScenario(server, work.Path(), "statements");
  std::vector<std::string> seen;
  for (const Event& e : s.events) {
    // columns and requesterror are kept by kind alone; the others keep number and text as well, so
    // a row with an empty number reads "row  demo" with two spaces.
    if (e.kind == "columns" || e.kind == "requesterror") {
      seen.push_back(e.kind);
    } else if (e.kind == "row" || e.kind == "done" || e.kind == "error") {
      seen.push_back(e.kind + " " + e.number + " " + e.text);
    }
  }
  // The failed BACKUP sends 3201 and then 3013, its done has an empty count, and the batch after
  // it still runs; requesterror comes only after the last done.
  const std::vector<std::string> expected = {
      "columns",
      "row  demo",
      "done 1 more",
      "columns",
      "row  master",
      "done 1 more",
      "columns",
      "row  msdb",
      "done 1 last",
      "error 3201 Cannot open backup device '/no/such/folder/x.bak'. Operating system error "
      "3(The system cannot find the path specified.).",
      "error 3013 BACKUP DATABASE is terminating abnormally.",
      "done  more",
      "columns",
      "row  demo",
      "done 1 last",
      "requesterror",
  };
  EXPECT_EQ(seen, expected) << s.output;
}

// At this pace the first percentage comes 3.6 s before the end, which leaves a stall of the
// machine 2.6 s before the 1 s the check asks for is lost.
TEST(TediousClient, BacksUpAndRestoresWithLiveProgress) {
  // 2 << 20 is 2 MiB per second, so the 8 MB demo takes about four seconds to copy.
  StandinProcess server(Demo(2 << 20));
  TempFolder work;
  Scenario s = RunScenario(server, work.Path(), "backup");
  ExpectLiveProgress(s, "BACKUP DATABASE successfully processed 1024 pages in ");
  // These 256 log pages and the data file's 768 make up the 1024 pages of the closing message.
  EXPECT_GE(s.Find("info", "Processed 256 pages for database 'demo', file 'demo_Log' on file 1."),
            0);
  EXPECT_LT(s.Find("requesterror"), 0) << s.output;
  ASSERT_TRUE(fs::exists(work.Path() / "20261215_demo.bak"));

  // The restore uses the same server and work folder, so it reads the backup just written.
  s = RunScenario(server, work.Path(), "restore");
  ExpectLiveProgress(s, "RESTORE DATABASE successfully processed 1024 pages in ");
  EXPECT_LT(s.Find("requesterror"), 0) << s.output;
  // The row text joins name and filename with |, and the data file path uses a backslash after the
  // work folder.
  EXPECT_GE(s.Find("row", "demo|" + work.Path().string() + "\\demo_data.mdf"), 0) << s.output;
}

// tedious reads RESTORE FILELISTONLY's full result set with the documented types (its names
// for them; lengths of nvarchar in bytes) and values.
TEST(TediousClient, ReadsTheFileListWithItsTypes) {
  StandinProcess server(Demo());
  TempFolder work;
  // The file list needs a backup to read, so one is made first and its events are dropped.
  RunScenario(server, work.Path(), "backup");
  const Scenario s = RunScenario(server, work.Path(), "filelist");
  std::vector<std::string> columns, rows;
  for (const Event& e : s.events) {
    if (e.kind == "column") {
      columns.push_back(e.text);
    } else if (e.kind == "row") {
      rows.push_back(e.text);
    }
  }
  // Each column reads as name, type with length or precision and scale, and a trailing NULL for a
  // nullable column.
  EXPECT_EQ(columns, (std::vector<std::string>{
                         "LogicalName NVarChar(256)",
                         "PhysicalName NVarChar(520)",
                         "Type Char(1)",
                         "FileGroupName NVarChar(256) NULL",
                         "Size NumericN(20,0)",
                         "MaxSize NumericN(20,0)",
                         "FileID IntN(8)",
                         "CreateLSN NumericN(25,0)",
                         "DropLSN NumericN(25,0) NULL",
                         "UniqueID UniqueIdentifier(16)",
                         "ReadOnlyLSN NumericN(25,0) NULL",
                         "ReadWriteLSN NumericN(25,0) NULL",
                         "BackupSizeInBytes IntN(8)",
                         "SourceBlockSize IntN(4)",
                         "FileGroupID IntN(4)",
                         "LogGroupGUID UniqueIdentifier(16) NULL",
                         "DifferentialBaseLSN NumericN(25,0) NULL",
                         "DifferentialBaseGUID UniqueIdentifier(16) NULL",
                         "IsReadOnly BitN(1)",
                         "IsPresent BitN(1)",
                         "TDEThumbprint VarBinary(32) NULL",
                         "SnapshotURL NVarChar(720) NULL",
                     }))
      << s.output;
  ASSERT_EQ(rows.size(), 2u) << s.output;
  // NULL reads as an empty value; the unique id (tenth) is checked by the session test.
  const std::string guid = R"([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})";
  // Fields are joined by |, and an empty field is a NULL; Size and BackupSizeInBytes are both
  // 6291456 (6 << 20), the size of the restored mdf.
  EXPECT_TRUE(std::regex_match(
      rows[0],
      std::regex(R"(demo_data\|demo_data\.mdf\|D\|PRIMARY\|6291456\|35184372080640\|1\|0\|\|)" +
                 guid + R"(\|0\|0\|6291456\|512\|1\|\|\|\|false\|true\|\|)")))
      << rows[0];
  // The log file has no filegroup (empty name, FileGroupID 0) and a size of 2097152, which is 2
  // MiB.
  EXPECT_TRUE(std::regex_match(
      rows[1], std::regex(R"(demo_Log\|demo_Log\.ldf\|L\|\|2097152\|2199023255552\|2\|0\|\|)" +
                          guid + R"(\|0\|0\|2097152\|512\|0\|\|\|\|false\|true\|\|)")))
      << rows[1];
}

TEST(TediousClient, BadLoginAndBadPathGetTheServersTexts) {
  StandinProcess server(Demo());
  TempFolder work;
  Scenario s = RunScenario(server, work.Path(), "badlogin");
  const int login = s.Find("loginerror");
  ASSERT_GE(login, 0) << s.output;
  // For a login failure the number field carries tedious' own code, ELOGIN, rather than a server
  // message number.
  EXPECT_EQ(s.events[login].number, "ELOGIN");
  EXPECT_EQ(s.events[login].text, "Login failed for user '" + server.User() + "'.");

  s = RunScenario(server, work.Path(), "badpath");
  const int device = s.Find("error", "Cannot open backup device");
  ASSERT_GE(device, 0) << s.output;
  EXPECT_EQ(s.events[device].number, "3201");
  EXPECT_EQ(s.events[device].text,
            "Cannot open backup device '/no/such/folder/x.bak'. Operating system error 3(The "
            "system cannot find the path specified.).");
  EXPECT_GE(s.Find("error", "BACKUP DATABASE is terminating abnormally."), 0);
  EXPECT_GE(s.Find("requesterror"), 0);
}

// The scenario cancels at the first progress message, which comes after half a second at this
// pace; the rest of the copy would take a minute.
TEST(TediousClient, CancelAbortsTheBackup) {
  // 128 << 10 is 131072 bytes per second, so the 8 MB copy would take about 64 s.
  StandinProcess server(Demo(128 << 10));
  TempFolder work;
  const Scenario s = RunScenario(server, work.Path(), "cancel");
  const int cancelled = s.Find("requesterror");
  ASSERT_GE(cancelled, 0) << s.output;
  EXPECT_EQ(s.events[cancelled].number, "ECANCEL");
  EXPECT_LT(s.Find("info", "successfully processed"), 0) << s.output;
  // A cancelled backup leaves no file behind.
  EXPECT_FALSE(fs::exists(work.Path() / "20261215_demo.bak"));
  // The connection goes on after the cancel.
  EXPECT_GE(s.Find("row", "msdb"), 0) << s.output;
  // The server's own log must record that an attention ended the backup.
  EXPECT_NE(server.Log().find("cancelled by an attention"), std::string::npos);
}

}  // namespace
}  // namespace corvan::test
