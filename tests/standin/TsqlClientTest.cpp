// The stand-in against FreeTDS's own command-line clients tsql and bsqldb (Debian
// freetds-bin): clients that no one here wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "ClientTools.h"
#include "StandinProcess.h"
#include "WaitUntil.h"

namespace corvan::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

ToolRun Tsql(const StandinProcess& server, const std::string& user, const std::string& password,
             const std::string& script) {
  return RunTool({"tsql", "-H", server.Host(), "-p", std::to_string(server.Port()), "-U", user,
                  "-P", password},
                 script, 60s);
}

TEST(TsqlClient, LogsInAndListsDatabases) {
  StandinOptions options;
  options.seedDemo = true;
  StandinProcess server(options);
  const ToolRun run = Tsql(server, server.User(), server.Password(),
                           "use master \r\nselect   name   from   sysdatabases \r\ngo\n");
  ASSERT_EQ(run.exitCode, 0) << run.Text();
  const int header = run.Find("name");
  ASSERT_GE(header, 0) << run.Text();
  const std::vector<std::string> expected = {"master", "tempdb", "model", "msdb", "demo"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(header + 1 + i, run.lines.size()) << run.Text();
    EXPECT_EQ(run.lines[header + 1 + i].text, expected[i]);
  }
  EXPECT_GE(run.Find("(5 rows affected)"), 0) << run.Text();
}

// The fixture's freetds.conf names the server, as a console connection string can.
TEST(TsqlClient, ReachesTheServerByItsFreeTdsSection) {
  StandinProcess server;
  FreeTdsConfig config(server, "StandinSection");
  const ToolRun run =
      RunTool({"tsql", "-S", config.Section(), "-U", server.User(), "-P", server.Password()},
              "select name from sysdatabases where name = 'msdb'\ngo\n", 60s);
  EXPECT_EQ(run.exitCode, 0) << run.Text();
  EXPECT_GE(run.Find("(1 row affected)"), 0) << run.Text();
}

TEST(TsqlClient, BadPasswordGetsTheServersText) {
  StandinProcess server;
  const ToolRun run =
      Tsql(server, server.User(), server.Password() + "x", "select name from sysdatabases\ngo\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_GE(run.Find("Msg 18456"), 0) << run.Text();
  EXPECT_GE(run.Find("Login failed for user '" + server.User() + "'."), 0) << run.Text();
}

// The throttle makes the 8 MB demo take about four seconds, so arrival times can tell a message
// sent as the copy goes from one sent at the end. A client cannot be made to act on the first
// message here, so the margin is in time: the first comes 3.6 s before the end, the check asks
// for 1 s, and a stall of the machine has 2.6 s to pass unnoticed.
StandinOptions SlowDemo() {
  StandinOptions options;
  options.seedDemo = true;
  options.throttleBytesPerSecond = 2 << 20;
  return options;
}

// Every "N percent processed." line arrived before the closing 3014 line, the first of them
// well before it.
void ExpectLiveProgress(const ToolRun& run, const std::string& finished) {
  const int end = run.Find(finished);
  ASSERT_GE(end, 0) << run.Text();
  std::vector<int> percents;
  for (int i = 0; i < static_cast<int>(run.lines.size()); ++i) {
    if (run.lines[i].text.find("percent processed.") != std::string::npos) {
      percents.push_back(i);
    }
  }
  ASSERT_EQ(percents.size(), 10u) << run.Text();
  EXPECT_NE(run.lines[percents.front()].text.find("10 percent processed."), std::string::npos);
  EXPECT_NE(run.lines[percents.back()].text.find("100 percent processed."), std::string::npos);
  for (int i : percents) {
    EXPECT_LT(i, end);
  }
  EXPECT_GT(run.lines[end].at - run.lines[percents.front()].at, 1s) << run.Text();
}

TEST(TsqlClient, BacksUpAndRestoresWithLiveProgress) {
  StandinProcess server(SlowDemo());
  TempFolder work;
  const std::string bak = (work.Path() / "20261215_demo.bak").string();
  const std::string folder = work.Path().string() + "\\";
  ToolRun run = Tsql(server, server.User(), server.Password(),
                     "BACKUP DATABASE [demo] TO DISK = N'" + bak +
                         "' WITH INIT, NOUNLOAD, NAME = N'demo', NOSKIP, STATS = 10, NOFORMAT\n"
                         "go\n");
  ExpectLiveProgress(run, "BACKUP DATABASE successfully processed 1024 pages in ");
  EXPECT_GE(run.Find("Processed 768 pages for database 'demo', file 'demo_data' on file 1."), 0);
  EXPECT_TRUE(fs::exists(bak));

  run = Tsql(server, server.User(), server.Password(),
             "if exists (select * from master.dbo.sysdatabases where name = 'demo') begin use "
             "master drop database [demo] end else begin use master create database [demo] on "
             "(name = 'demo_data', filename = '" +
                 folder +
                 "demo_data.mdf') log on (name = "
                 "'demo_Log', filename = '" +
                 folder +
                 "demo_Log.ldf') end\ngo\n"
                 "RESTORE DATABASE [demo] FROM DISK = '" +
                 bak + "' WITH REPLACE, MOVE 'demo_data' TO '" + folder +
                 "demo_data.mdf', MOVE 'demo_Log' TO '" + folder +
                 "demo_Log.ldf', STATS = 10\ngo\nselect name, filename from sysdatabases where "
                 "name = N'demo'\ngo\n");
  ExpectLiveProgress(run, "RESTORE DATABASE successfully processed 1024 pages in ");
  EXPECT_GE(run.Find("demo\t" + work.Path().string() + "\\demo_data.mdf"), 0) << run.Text();
  EXPECT_EQ(fs::file_size(work.Path() / "demo_data.mdf"), 6u << 20);
}

// bsqldb is FreeTDS's db-lib client, the library the console's database layer uses: each
// progress message is its own result, delivered as the backup runs.
TEST(BsqldbClient, SeesEachProgressMessageAsItComes) {
  StandinProcess server(SlowDemo());
  TempFolder work;
  const ToolRun run =
      RunTool({"bsqldb", "-S", server.Address(), "-U", server.User(), "-P", server.Password()},
              "BACKUP DATABASE [demo] TO DISK = N'" + (work.Path() / "b.bak").string() +
                  "' WITH INIT, NOUNLOAD, NAME = N'demo', NOSKIP, STATS = 10, "
                  "NOFORMAT\ngo\n",
              60s);
  EXPECT_EQ(run.exitCode, 0) << run.Text();
  ExpectLiveProgress(run, "BACKUP DATABASE successfully processed 1024 pages in ");
}

TEST(TsqlClient, BadPathGetsTheServersText) {
  StandinOptions options;
  options.seedDemo = true;
  StandinProcess server(options);
  const ToolRun run = Tsql(server, server.User(), server.Password(),
                           "BACKUP DATABASE [demo] TO DISK = N'/no/such/folder/x.bak' WITH INIT, "
                           "NOUNLOAD, NAME = N'demo', NOSKIP, STATS = 10, NOFORMAT\ngo\n");
  EXPECT_GE(run.Find("Msg 3201 (severity 16, state 1)"), 0) << run.Text();
  EXPECT_GE(run.Find("Cannot open backup device '/no/such/folder/x.bak'. Operating system error "
                     "3(The system cannot find the path specified.)."),
            0)
      << run.Text();
  EXPECT_GE(run.Find("BACKUP DATABASE is terminating abnormally."), 0);
  EXPECT_LT(run.Find("percent processed"), 0);
}

TEST(TsqlClient, DomainLoginIsRefusedAsUntrusted) {
  StandinProcess server;
  // FreeTDS sends NTLM data in LOGIN7 for DOMAIN\user.
  const ToolRun run = Tsql(server, "CORP\\operator", "x", "select 1\ngo\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_GE(run.Find("Msg 18452"), 0) << run.Text();
  EXPECT_GE(run.Find("Login failed. The login is from an untrusted domain and cannot be used with "
                     "Windows Authentication."),
            0)
      << run.Text();
}

// Without a user FreeTDS tries Kerberos: with no ticket it gives up after PRELOGIN, with one
// it sends SSPI data and gets 18452. Either way the attempt ends at once.
TEST(TsqlClient, IntegratedLoginEndsCleanly) {
  StandinProcess server;
  const ToolRun run = RunTool({"tsql", "-H", server.Host(), "-p", std::to_string(server.Port())},
                              "select 1\ngo\n", 30s);
  EXPECT_NE(run.exitCode, -9) << run.Text();
  EXPECT_LT(run.Find("1>"), 0) << run.Text();
  EXPECT_TRUE(WaitUntil([&] {
    const std::string log = server.Log();
    return log.find("left after PRELOGIN") != std::string::npos ||
           log.find("refused an integrated") != std::string::npos;
  })) << server.Log();
}

}  // namespace
}  // namespace corvan::test
