// A large backup walked through the database layer's Execute/NextRecordset loop, against the
// same backup walked by a plain db-lib loop (dbcmd, dbsqlexec, dbresults, a message handler
// that reads the progress) in the same process on the same stand-in database, so that both
// sides pay the same: a login, the statement, its results, a logout. Separately, whole process
// against whole process: this program in a child mode that runs the layer's backup once,
// against FreeTDS's own bsqldb. Each pair runs alternately, the order swapped every round, and
// medians are reported: of the wall time, and of the client's processor time, which the
// stand-in's own run-to-run spread (a few per cent of the wall time) does not reach.
//
// Then the delay from the moment each progress message leaves the server to the moment the
// client hands it over (NextRecordset returning it, or the db-lib message handler being
// called), measured through a relay on loopback between the client and the stand-in: it
// stamps every "percent processed." it passes on, on the same clock as the client, so no
// clocks of two processes need to agree. The relay is only in the delay runs.
//
// The stand-in's data folder and the backup files lie in memory (/dev/shm where there is one),
// so that the disk's write-back does not drown the clients' difference.
//
// Usage: bench_ado [--size-mb N] [--runs N]. CORVAN_STANDIN_EXE names the stand-in (the build's
// own by default); bsqldb is looked up on PATH. Exit status 0 when the goals are met (the
// layer's time at most 1.02 times the db-lib loop's; the layer's progress delay below 1 ms in
// the median and below 5 ms at worst), 2 when not, 1 on failure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sybfront.h>  // must precede sybdb.h

#include <sybdb.h>

#include "Ado.h"
#include "CodePage.h"
#include "StandinProcess.h"
#include "TempFolder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using corvan::test::StandinOptions;
using corvan::test::StandinProcess;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoginString(int port, const std::string& password) {
  return "Provider=SQLOLEDB.1;Persist Security Info=True;Connect Timeout=30;Data "
         "Source=127.0.0.1," +
         std::to_string(port) + ";Initial Catalog=master;User ID=sa;Password=" + password;
}

std::string BackupStatement(const std::string& file) {
  return "BACKUP DATABASE [bench] TO DISK = N'" + file +
         "' WITH INIT , NOUNLOAD , NAME = N'bench' , NOSKIP , STATS = 10 , NOFORMAT ";
}

std::optional<std::string> TakeMessage() {
  std::shared_ptr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info)
    return std::nullopt;
  WideString text;
  info->GetDescription(&text);
  return WideToUtf8(text);
}

bool IsProgress(const std::string& message) {
  return message.find(" percent processed.") != std::string::npos;
}

// In memory where the system has such a file system.
std::filesystem::path ScratchBase() {
  return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
}

// The console's loop: one step per result, the error object read after each.
struct Step {
  Clock::time_point at;
  std::string message;
};

std::vector<Step> BackupThroughLayer(int port, const std::string& password,
                                     const std::string& file) {
  std::vector<Step> steps;
  _ConnectionPtr connection = CoConnection::Create();
  connection->Open(Utf8ToWide(LoginString(port, password)), u"", u"", 0);
  OleVariant affected;
  _RecordsetPtr result =
      connection->Execute(Utf8ToWide(BackupStatement(file)), affected, adCmdText);
  while (result) {
    steps.push_back({Clock::now(), TakeMessage().value_or("")});
    affected.Clear();
    result = result->NextRecordset(affected);
  }
  if (steps.empty() || steps.back().message.find("successfully processed") == std::string::npos)
    throw std::runtime_error("the layer's backup did not finish: " +
                             (steps.empty() ? std::string("no result") : steps.back().message));
  return steps;
}

// The same backup as a plain db-lib program walks it: login, dbcmd, dbsqlexec, dbresults until
// none is left, each row read off, the messages taken by a message handler. db-lib's handlers
// are process-wide, so the layer's are set aside for the run and put back after it. main has
// called dbinit, once, as such a program does.
thread_local std::vector<Step>* tlsDbLibMessages = nullptr;

int OnDbLibMessage(DBPROCESS*, DBINT, int, int, char* text, char*, char*, int) {
  if (tlsDbLibMessages != nullptr)
    tlsDbLibMessages->push_back({Clock::now(), text != nullptr ? text : ""});
  return 0;
}

int OnDbLibError(DBPROCESS*, int, int, int, char*, char*) {
  return INT_CANCEL;
}

class DbLibHandlers {
 public:
  explicit DbLibHandlers(std::vector<Step>& messages)
      : messages_(dbmsghandle(&OnDbLibMessage)), errors_(dberrhandle(&OnDbLibError)) {
    tlsDbLibMessages = &messages;
  }
  ~DbLibHandlers() {
    tlsDbLibMessages = nullptr;
    dbmsghandle(messages_);
    dberrhandle(errors_);
  }
  DbLibHandlers(const DbLibHandlers&) = delete;
  DbLibHandlers& operator=(const DbLibHandlers&) = delete;

 private:
  MHANDLEFUNC messages_;
  EHANDLEFUNC errors_;
};

std::vector<Step> BackupThroughDbLib(int port, const std::string& password,
                                     const std::string& file) {
  std::vector<Step> messages;
  const DbLibHandlers handlers(messages);
  LOGINREC* login = dblogin();
  if (login == nullptr)
    throw std::runtime_error("db-lib cannot prepare a login");
  // As the layer logs in: the same database and workstation, UTF-8 on this side, TDS 7.4,
  // 4096-byte packets.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  DBSETLUSER(login, "sa");
  DBSETLPWD(login, password.c_str());
  DBSETLDBNAME(login, "master");
  DBSETLHOST(login, host);
  DBSETLAPP(login, "bench_ado");
  DBSETLCHARSET(login, "UTF-8");
  DBSETLVERSION(login, DBVERSION_74);
  DBSETLPACKET(login, 4096);
  DBPROCESS* proc = dbopen(login, ("127.0.0.1:" + std::to_string(port)).c_str());
  dbloginfree(login);
  if (proc == nullptr)
    throw std::runtime_error("db-lib cannot log in");
  bool ok = dbcmd(proc, BackupStatement(file).c_str()) != FAIL && dbsqlexec(proc) != FAIL;
  for (RETCODE status = ok ? dbresults(proc) : NO_MORE_RESULTS; status != NO_MORE_RESULTS;
       status = dbresults(proc)) {
    if (status == FAIL) {
      ok = false;
      break;
    }
    while (dbnextrow(proc) != NO_MORE_ROWS) {
    }
  }
  dbclose(proc);
  if (!ok || messages.empty() ||
      messages.back().message.find("successfully processed") == std::string::npos)
    throw std::runtime_error(
        "the db-lib backup did not finish: " +
        (messages.empty() ? std::string("no message") : messages.back().message));
  return messages;
}

// Starts a program (looked up on PATH) and waits for it; raises unless it exits with 0.
void RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error(args[0] + " cannot be started");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed with status " + std::to_string(status));
}

void BackupThroughBsqldb(int port, const std::string& password, const std::string& file,
                         const std::string& scriptPath) {
  std::ofstream(scriptPath) << BackupStatement(file) << "\ngo\n";
  RunProgram({"bsqldb", "-S", "127.0.0.1:" + std::to_string(port), "-U", "sa", "-P", password, "-i",
              scriptPath, "-o", "/dev/null", "-e", "/dev/null"});
}

// This program in its child mode: one backup through the layer in a process of its own. The
// password goes by the environment, out of the process list.
constexpr const char* kChildMode = "--layer-backup";
constexpr const char* kPasswordVariable = "CORVAN_BENCH_PASSWORD";

void BackupInLayerProcess(const std::string& self, int port, const std::string& file) {
  RunProgram({self, kChildMode, std::to_string(port), file});
}

// A loopback relay for one client at a time that stamps each progress message it forwards
// from the server.
class StampingRelay {
 public:
  explicit StampingRelay(int serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(listener_, 4))
      throw std::runtime_error("the relay cannot listen");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~StampingRelay() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  std::vector<Clock::time_point> Stamps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    stamps_.clear();
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0)
        continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        continue;
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // As the server and the client library do: small messages leave at once.
      const int on = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(serverPort_));
      if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        Pump(client, server);
      close(server);
      close(client);
    }
  }

  void Pump(int client, int server) {
    // " percent processed." as the server writes it, UTF-16LE.
    std::string pattern;
    for (char c : std::string(" percent processed."))
      pattern += {c, '\0'};
    std::string tail;
    std::vector<char> buffer(1 << 16);
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 50) <= 0)
        continue;
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
          continue;
        const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
        if (n <= 0)
          return;
        const int to = i == 0 ? server : client;
        if (i == 1) {
          std::string window = tail + std::string(buffer.data(), static_cast<size_t>(n));
          size_t found = 0;
          int count = 0;
          while ((found = window.find(pattern, found)) != std::string::npos) {
            ++count;
            found += pattern.size();
          }
          tail = window.substr(window.size() - std::min(window.size(), pattern.size() - 1));
          if (count > 0) {
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            stamps_.insert(stamps_.end(), static_cast<size_t>(count), now);
          }
        }
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t w = write(to, buffer.data() + sent, static_cast<size_t>(n - sent));
          if (w <= 0)
            return;
          sent += w;
        }
      }
    }
  }

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Clock::time_point> stamps_;
};

// A user database whose data file holds sizeMb of incompressible bytes after its header page.
void CreateBenchDatabase(const StandinProcess& server, const std::string& password,
                         int64_t sizeMb) {
  const std::string folder = server.DataDir().string();
  _ConnectionPtr connection = CoConnection::Create();
  connection->Open(Utf8ToWide(LoginString(server.Port(), password)), u"", u"", 0);
  OleVariant affected;
  connection->Execute(Utf8ToWide("create database [bench] on (name = 'bench_data', filename = '" +
                                 folder + "/bench_data.mdf') log on (name = 'bench_Log', " +
                                 "filename = '" + folder + "/bench_Log.ldf')"),
                      affected, adCmdText);
  const int fd = open((folder + "/bench_data.mdf").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("the bench database's data file is not where it was created");
  std::mt19937_64 random(42);
  std::vector<uint64_t> block(1 << 17);  // 1 MB
  const off_t page = 8192;
  for (int64_t mb = 0; mb < sizeMb; ++mb) {
    for (uint64_t& word : block)
      word = random();
    const size_t bytes = block.size() * sizeof(uint64_t) - (mb + 1 == sizeMb ? page : 0);
    if (pwrite(fd, block.data(), bytes, page + mb * (1 << 20)) != static_cast<ssize_t>(bytes))
      throw std::runtime_error("cannot fill the bench database");
  }
  close(fd);
}

std::string LoadAverage() {
  std::string one, five, fifteen;
  std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// This process's processor time so far, its own and that of its children waited for (a child
// client's, never the stand-in's, which runs to the end).
double CpuMs() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
  return total;
}

// The wall times and the client's processor times, in milliseconds, of one side's runs.
struct Series {
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
};

// Runs `first` and `second` `runs` times each, alternately, the order swapped every round.
std::pair<Series, Series> Alternate(int runs, const char* firstName,
                                    const std::function<void()>& first, const char* secondName,
                                    const std::function<void()>& second) {
  Series firstSeries, secondSeries;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool firstTurn = (run + turn) % 2 == 0;
      const double cpuBefore = CpuMs();
      const Clock::time_point start = Clock::now();
      (firstTurn ? first : second)();
      Series& series = firstTurn ? firstSeries : secondSeries;
      series.wallMs.push_back(Ms(Clock::now() - start));
      series.cpuMs.push_back(CpuMs() - cpuBefore);
      std::printf("  run %d %-14s %.1f ms\n", run + 1, firstTurn ? firstName : secondName,
                  series.wallMs.back());
    }
  }
  return {firstSeries, secondSeries};
}

// The delay of each progress message the client handed over after the relay passed it on.
void CollectDelays(const std::vector<Step>& steps, const std::vector<Clock::time_point>& sent,
                   std::vector<double>& delays) {
  size_t k = 0;
  for (const Step& step : steps) {
    if (!IsProgress(step.message))
      continue;
    if (k >= sent.size())
      throw std::runtime_error("a client handed over a progress message the relay never saw");
    delays.push_back(Ms(step.at - sent[k++]));
  }
  if (k != sent.size())
    throw std::runtime_error("a progress message the relay passed on was never handed over");
}

double Worst(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// The child mode: one backup through the layer, then exit.
int RunLayerBackup(int port, const std::string& file) {
  const char* password = std::getenv(kPasswordVariable);
  if (password == nullptr)
    return 1;
  BackupThroughLayer(port, password, file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kChildMode) == 0) {
    try {
      return RunLayerBackup(std::atoi(argv[2]), argv[3]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_ado %s: %s\n", kChildMode, e.what());
      return 1;
    }
  }
  int64_t sizeMb = 256;
  int runs = 25;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size-mb") == 0)
      sizeMb = std::atoll(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::max(1, std::atoi(argv[i + 1]));
  }
  try {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (dbinit() == FAIL)
      throw std::runtime_error("db-lib cannot be initialised");
    corvan::test::TempFolder scratch("bench_ado", ScratchBase());
    StandinOptions options;
    options.dataDir = scratch.Path();
    const std::string password = corvan::test::RandomPassword();
    options.logins = {{"sa", password}};
    if (std::getenv("CORVAN_STANDIN_EXE") == nullptr)
      options.executable = CORVAN_STANDIN_DEFAULT_EXE;
    StandinProcess server(options);
    CreateBenchDatabase(server, password, sizeMb);
    setenv(kPasswordVariable, password.c_str(), 1);
    const std::string folder = server.DataDir().string();
    const int port = server.Port();
    std::printf("load average before: %s\n", LoadAverage().c_str());
    std::printf("backup of %lld MB on 127.0.0.1:%d, %d runs each, alternating\n",
                static_cast<long long>(sizeMb), port, runs);

    const auto [layer, dbLib] = Alternate(
        runs, "layer", [&] { BackupThroughLayer(port, password, folder + "/layer.bak"); },
        "db-lib loop", [&] { BackupThroughDbLib(port, password, folder + "/dblib.bak"); });
    const auto [layerProcess, bsqldb] = Alternate(
        runs, "layer process", [&] { BackupInLayerProcess(self, port, folder + "/child.bak"); },
        "bsqldb",
        [&] { BackupThroughBsqldb(port, password, folder + "/bsqldb.bak", folder + "/b.sql"); });

    StampingRelay relay(port);
    std::vector<double> layerDelays, dbLibDelays;
    for (int run = 0; run < runs; ++run) {
      for (int turn = 0; turn < 2; ++turn) {
        relay.Reset();
        const bool layerTurn = (run + turn) % 2 == 0;
        const std::vector<Step> steps =
            layerTurn ? BackupThroughLayer(relay.Port(), password, folder + "/relayed.bak")
                      : BackupThroughDbLib(relay.Port(), password, folder + "/relayed.bak");
        CollectDelays(steps, relay.Stamps(), layerTurn ? layerDelays : dbLibDelays);
      }
    }

    const double ratio = Median(layer.wallMs) / Median(dbLib.wallMs);
    std::printf("load average after:  %s\n", LoadAverage().c_str());
    std::printf(
        "in one process, median: layer %.1f ms, db-lib loop %.1f ms, ratio %.3f "
        "(goal <= 1.02); client processor time %.2f ms vs. %.2f ms\n",
        Median(layer.wallMs), Median(dbLib.wallMs), ratio, Median(layer.cpuMs),
        Median(dbLib.cpuMs));
    std::printf(
        "whole process, median: layer %.1f ms, bsqldb %.1f ms, ratio %.3f; client processor "
        "time %.2f ms vs. %.2f ms\n",
        Median(layerProcess.wallMs), Median(bsqldb.wallMs),
        Median(layerProcess.wallMs) / Median(bsqldb.wallMs), Median(layerProcess.cpuMs),
        Median(bsqldb.cpuMs));
    std::printf(
        "progress delay over %zu messages each: layer median %.3f ms, worst %.3f ms "
        "(goals < 1 ms, < 5 ms); db-lib loop median %.3f ms, worst %.3f ms\n",
        layerDelays.size(), Median(layerDelays), Worst(layerDelays), Median(dbLibDelays),
        Worst(dbLibDelays));
    const bool met = ratio <= 1.02 && Median(layerDelays) < 1.0 && Worst(layerDelays) < 5.0;
    return met ? 0 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ado: %s\n", e.what());
    return 1;
  }
}
