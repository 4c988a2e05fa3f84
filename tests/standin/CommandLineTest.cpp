// corvan-standin's command line: where logins may come from, what it refuses to start with,
// and its one ready line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ClientTools.h"
#include "StandinProcess.h"
#include "TdsTestClient.h"

namespace corvan::test {
namespace {

using namespace std::chrono_literals;

// Without CORVAN_STANDIN_EXE, the name is looked up on PATH by execvpe.
std::string Exe() {
  const char* exe = std::getenv("CORVAN_STANDIN_EXE");
  return exe ? exe : "corvan-standin";
}

// Every case must exit with code 2, print its reason, and never print the ready line.
TEST(CommandLine, RefusesToStartWithoutALoginOrOffLoopback) {
  TempFolder data;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* says;
  };
  // The cases cover an empty login list, an entry without a colon, a non-loopback address, port
  // 99999, no --listen, a login timeout of 0, an unknown option, and a missing logins file with no
  // environment logins.
  const Case cases[] = {
      {{"--listen", "127.0.0.1:0", "--data", data.Path().string()},
       {"CORVAN_STANDIN_LOGINS="},
       "no logins"},
      {{"--listen", "127.0.0.1:0", "--data", data.Path().string()},
       {"CORVAN_STANDIN_LOGINS=nopassword"},
       "user:password"},
      {{"--listen", "0.0.0.0:0", "--data", data.Path().string()},
       {"CORVAN_STANDIN_LOGINS=sa:x"},
       "loopback"},
      {{"--listen", "127.0.0.1:99999", "--data", data.Path().string()},
       {"CORVAN_STANDIN_LOGINS=sa:x"},
       "--listen port"},
      {{"--data", data.Path().string()}, {"CORVAN_STANDIN_LOGINS=sa:x"}, "required"},
      {{"--listen", "127.0.0.1:0", "--data", data.Path().string(), "--login-timeout", "0"},
       {"CORVAN_STANDIN_LOGINS=sa:x"},
       "--login-timeout wants a number from 1 to 3600"},
      {{"--listen", "127.0.0.1:0", "--data", data.Path().string(), "--password", "x"},
       {"CORVAN_STANDIN_LOGINS=sa:x"},
       "unknown argument"},
      {{"--listen", "127.0.0.1:0", "--data", data.Path().string(), "--logins",
        (data.Path() / "missing").string()},
       {},
       "cannot read the logins file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Exe()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The cases start the server directly, so each one is bounded at 20 seconds in case it does
    // not refuse.
    const ToolRun run = RunTool(argv, "", 20s, c.env);
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_GE(run.Find(c.says), 0) << run.Text();
    EXPECT_LT(run.Find("ready on"), 0) << run.Text();
  }
}

// Starts the server with a logins file, waits (bounded) for its ready line, stops it, and prints
// its output.
constexpr char kRunUntilReady[] =
    "\"$0\" --listen 127.0.0.1:0 --data \"$1\" --logins \"$2\" >\"$1.out\" 2>&1 & pid=$!; "
    "for i in $(seq 200); do grep -q 'ready on' \"$1.out\" && break; sleep 0.05; done; "
    "kill $pid; wait $pid; cat \"$1.out\"";

TEST(CommandLine, LoginsFromAFileWinOverTheEnvironment) {
  TempFolder dir;
  const std::string file = (dir.Path() / "logins").string();
  {
    std::ofstream out(file);
    // Comment lines, blank lines and CRLF endings are accepted, and alice's password keeps its
    // later colon and space, so the file gives exactly 2 logins.
    out << "# operators\r\n\r\nalice:pa:ss word\r\nbob:bob-pw\n";
  }
  // Mode 0600 must start quietly, while 0644 below must bring the warning about other users.
  chmod(file.c_str(), 0600);
  // The fixture's own login goes in through the environment; the file replaces it.
  const ToolRun started =
      RunTool({"sh", "-c", kRunUntilReady, Exe(), (dir.Path() / "data").string(), file}, "", 20s,
              {"CORVAN_STANDIN_LOGINS=env:env-pw"});
  // Two logins means the environment's login was replaced, not added.
  EXPECT_GE(started.Find("2 login(s)"), 0) << started.Text();
  EXPECT_GE(started.Find("corvan-standin ready on 127.0.0.1:"), 0) << started.Text();
  EXPECT_LT(started.Find("can be read by other users"), 0) << started.Text();

  chmod(file.c_str(), 0644);
  const ToolRun warned =
      RunTool({"sh", "-c", kRunUntilReady, Exe(), (dir.Path() / "data").string(), file}, "", 20s);
  EXPECT_GE(warned.Find("can be read by other users"), 0) << warned.Text();
}

TEST(CommandLine, PasswordsMayHoldColonsAndLoginsCommas) {
  StandinOptions options;
  options.logins = {{"alice", "pa:ss word"}, {"bob", "bob-pw"}};
  StandinProcess server(options);
  // Every configured login must succeed on a new connection of its own.
  for (const auto& login : server.Logins()) {
    TdsTestClient client(server.Port());
    EXPECT_TRUE(TdsTestClient::LoggedIn(client.Login(login.user, login.password))) << login.user;
  }
  TdsTestClient wrong(server.Port());
  // A prefix of the password, cut at its colon, is refused.
  EXPECT_FALSE(TdsTestClient::LoggedIn(wrong.Login("alice", "pa")));
}

}  // namespace
}  // namespace corvan::test
