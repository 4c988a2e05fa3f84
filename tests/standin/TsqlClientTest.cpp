// The stand-in against FreeTDS's own command-line client tsql (Debian freetds-bin): a client
// that no one here wrote.
#include <gtest/gtest.h>

#include "ClientTools.h"
#include "StandinProcess.h"

namespace corvan::test {
namespace {

using namespace std::chrono_literals;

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

TEST(TsqlClient, BadPasswordGetsTheServersText) {
  StandinProcess server;
  const ToolRun run =
      Tsql(server, server.User(), server.Password() + "x", "select name from sysdatabases\ngo\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_GE(run.Find("Msg 18456"), 0) << run.Text();
  EXPECT_GE(run.Find("Login failed for user '" + server.User() + "'."), 0) << run.Text();
}

}  // namespace
}  // namespace corvan::test
