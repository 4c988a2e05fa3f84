// Test fixture: runs the SQL Server stand-in (corvan-standin) as a child process on an ephemeral
// loopback port with a fresh data folder, so database tests talk to a real TDS server.
//
// Ownership: a StandinProcess owns its child process and, unless a data folder was given, the
// temporary data folder; the destructor stops the child (SIGTERM, then SIGKILL after a bound) and
// removes that folder. Not copyable or movable.
// Thread: one object is used from one thread at a time; the running server itself accepts
// connections from any thread or process.
// Failure: the constructor throws std::runtime_error when the executable cannot be found or
// started, or when the ready line does not arrive within the bound (the message then carries the
// child's stderr log).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ScopedEnvironment.h"
#include "TempFolder.h"

namespace corvan::test {

struct StandinLogin {
  std::string user;
  std::string password;
};

struct StandinOptions {
  // Path of corvan-standin. Empty: $CORVAN_STANDIN_EXE, which CTest sets for every test.
  std::filesystem::path executable;
  // SQL logins handed to the child through CORVAN_STANDIN_LOGINS. Empty: one login "sa" with a
  // random password.
  std::vector<StandinLogin> logins;
  // Data folder to use and keep (a restart test runs a second server on the first one's folder).
  // Empty: a fresh temporary folder, removed by the destructor.
  std::filesystem::path dataDir;
  // --seed-demo: the data folder holds the demo database "demo" when the server is ready.
  bool seedDemo = false;
  // --throttle BYTES_PER_SECOND; 0 leaves backups and restores unthrottled.
  int64_t throttleBytesPerSecond = 0;
  // --max-sessions N; 0 keeps the server's default.
  int maxSessions = 0;
  // --login-timeout SECONDS; 0 keeps the server's default.
  int loginTimeoutSeconds = 0;
  // How long to wait for "corvan-standin ready on 127.0.0.1:<port>".
  std::chrono::milliseconds readyTimeout{15000};
};

class StandinProcess {
 public:
  explicit StandinProcess(StandinOptions options = {});
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  // "127.0.0.1:<port>", the server name form db-lib and tsql -S understand.
  std::string Address() const;
  // The first login (the default "sa" one unless logins were given).
  const std::string& User() const { return logins_.front().user; }
  const std::string& Password() const { return logins_.front().password; }
  const std::vector<StandinLogin>& Logins() const { return logins_; }
  const std::filesystem::path& DataDir() const { return dataDir_; }
  pid_t Pid() const { return pid_; }

  // Everything the server has written to stderr so far (its log).
  std::string Log() const;
  // Stops the server as the destructor does and returns its wait status; safe to call twice.
  int Stop();

 private:
  std::vector<StandinLogin> logins_;
  TempFolder scratch_{"corvan-standin-run"};  // the log, and the data folder unless one was given
  std::filesystem::path dataDir_;
  std::filesystem::path logFile_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int waitStatus_ = 0;
};

// A temporary freetds.conf with one section that points at a running stand-in (host, port,
// "tds version = 7.4", encryption off), installed as $FREETDSCONF for the object's lifetime; the
// previous value is restored and the file removed by the destructor. db-lib reads FREETDSCONF
// when a connection is opened, so create this before the first dbopen that needs the section.
// Not thread-safe: it changes the process environment.
class FreeTdsConfig {
 public:
  FreeTdsConfig(const StandinProcess& server, std::string section = "standin");
  FreeTdsConfig(const FreeTdsConfig&) = delete;
  FreeTdsConfig& operator=(const FreeTdsConfig&) = delete;

  const std::string& Section() const { return section_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::string section_;
  TempFolder dir_{"corvan-freetds"};
  std::filesystem::path path_;
  ScopedEnvironmentVariable variable_{"FREETDSCONF"};
};

// A random password of letters and digits, as the fixture uses for its default login.
std::string RandomPassword(std::size_t length = 20);

}  // namespace corvan::test
