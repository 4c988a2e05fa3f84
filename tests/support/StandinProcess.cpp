/*
 * Starts corvan-standin through fork and execve. The logins go in the environment, stdout goes to
 * a pipe and stderr to a log file in the scratch folder, and the constructor reads stdout until
 * the ready line gives the port. Stop ends the child with SIGTERM, then SIGKILL if it is not
 * reaped within kStopBound, and closes the pipe; the constructor calls it itself when no ready
 * line comes. FreeTdsConfig writes a freetds.conf for a running server and points FREETDSCONF at
 * it.
 */
#include "StandinProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace corvan::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kReadyPrefix[] = "corvan-standin ready on 127.0.0.1:";
constexpr auto kStopBound = std::chrono::seconds(10);

// An explicit path wins over CORVAN_STANDIN_EXE, and an empty variable counts as unset.
fs::path FindExecutable(const fs::path& given) {
  if (!given.empty()) {
    return given;
  }
  const char* fromEnv = std::getenv("CORVAN_STANDIN_EXE");
  if (fromEnv && *fromEnv) {
    return fs::path(fromEnv);
  }
  throw std::runtime_error("CORVAN_STANDIN_EXE is not set and no stand-in executable was given");
}

// Waits for the child to end for at most `bound`; true when it has been reaped.
bool WaitFor(pid_t pid, int& status, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    // A waitpid error other than EINTR also returns true, so Stop does not keep waiting on a child
    // it cannot collect.
    if (r == pid || (r < 0 && errno != EINTR)) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    usleep(10000);
  }
}

}  // namespace

std::string RandomPassword(std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device device;
  // sizeof counts the terminating null, so size minus 2 is the index of the last letter.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string password;
  for (std::size_t i = 0; i < length; ++i) {
    password.push_back(kAlphabet[pick(device)]);
  }
  return password;
}

StandinProcess::StandinProcess(StandinOptions options) : logins_(std::move(options.logins)) {
  if (logins_.empty()) {
    // This runs first, so User and Password always have a front login to return.
    logins_.push_back({"sa", RandomPassword()});
  }
  const fs::path exe = FindExecutable(options.executable);
  logFile_ = scratch_.Path() / "standin.log";
  if (options.dataDir.empty()) {
    dataDir_ = scratch_.Path() / "data";
    fs::create_directories(dataDir_);
  } else {
    dataDir_ = options.dataDir;
  }

  // Joins the logins as user:password pairs separated by commas, e.g. {sa, pw1} and {bob, pw2}
  // give sa:pw1,bob:pw2.
  std::string loginList;
  for (const auto& login : logins_) {
    if (!loginList.empty()) {
      loginList += ",";
    }
    loginList += login.user + ":" + login.password;
  }

  // Port 0 leaves the choice of port to the child; the real port arrives in the ready line.
  std::vector<std::string> args = {exe.string(), "--listen", "127.0.0.1:0", "--data",
                                   dataDir_.string()};
  if (options.seedDemo) {
    args.push_back("--seed-demo");
  }
  if (options.throttleBytesPerSecond > 0) {
    args.push_back("--throttle");
    args.push_back(std::to_string(options.throttleBytesPerSecond));
  }
  if (options.loginTimeoutSeconds > 0) {
    args.push_back("--login-timeout");
    args.push_back(std::to_string(options.loginTimeoutSeconds));
  }
  if (options.maxSessions > 0) {
    args.push_back("--max-sessions");
    args.push_back(std::to_string(options.maxSessions));
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // An inherited CORVAN_STANDIN_LOGINS is dropped, so the child sees only the list built here;
    // 22 is the length of the prefix.
    if (std::strncmp(*e, "CORVAN_STANDIN_LOGINS=", 22) != 0) {
      env.emplace_back(*e);
    }
  }
  env.push_back("CORVAN_STANDIN_LOGINS=" + loginList);

  // Everything exec needs is prepared before fork: the child only redirects and execs.
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps these descriptors out of other children; the copies made by dup2 in this child
  // do not carry the flag, so they survive execve.
  if (pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  int logFd = open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (logFd < 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("cannot create " + logFile_.string());
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
    }
    execve(argv[0], argv.data(), envp.data());
    // 127 marks a failed execve; the parent then sees the pipe reach end of file with no ready
    // line.
    _exit(127);
  }
  // Once the parent closes its write end, read returns end of file after the child exits.
  close(out[1]);
  close(logFd);
  if (pid_ < 0) {
    close(out[0]);
    throw std::runtime_error("fork: " + std::string(strerror(errno)));
  }
  stdoutFd_ = out[0];

  // Read stdout until the ready line is complete, the child exits or the bound passes.
  std::string line;
  const auto deadline = Clock::now() + options.readyTimeout;
  bool ready = false;
  while (!ready) {
    // Each poll waits only for what is left of readyTimeout, so the whole wait stays within that
    // bound.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd p{stdoutFd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      break;
    }
    char c;
    ssize_t n = read(stdoutFd_, &c, 1);
    if (n <= 0) {
      break;
    }
    if (c == '\n') {
      if (line.rfind(kReadyPrefix, 0) == 0) {
        // The number after the prefix is the port, e.g. a line ending in ":41234" gives 41234. A
        // result of 0 is not ready, and that line is then dropped.
        port_ = std::atoi(line.c_str() + sizeof(kReadyPrefix) - 1);
        ready = port_ > 0;
      }
      if (!ready) {
        line.clear();
      }
      continue;
    }
    line.push_back(c);
  }
  if (!ready) {
    std::string log = Log();
    Stop();
    throw std::runtime_error("corvan-standin (" + exe.string() +
                             ") did not report ready; its log:\n" + log);
  }
}

StandinProcess::~StandinProcess() {
  Stop();
}

std::string StandinProcess::Address() const {
  return host_ + ":" + std::to_string(port_);
}

std::string StandinProcess::Log() const {
  return ReadBytes(logFile_.string());
}

int StandinProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // SIGKILL is sent only if the child is still unreaped after kStopBound. waitStatus_ keeps the
    // last status, so a second call returns it again.
    if (!WaitFor(pid_, waitStatus_, kStopBound)) {
      kill(pid_, SIGKILL);
      WaitFor(pid_, waitStatus_, kStopBound);
    }
    pid_ = -1;
  }
  if (stdoutFd_ >= 0) {
    close(stdoutFd_);
    stdoutFd_ = -1;
  }
  return waitStatus_;
}

FreeTdsConfig::FreeTdsConfig(const StandinProcess& server, std::string section)
    : section_(std::move(section)) {
  path_ = dir_.Path() / "freetds.conf";
  {
    // The stream closes at the end of this scope, before FREETDSCONF is set.
    std::ofstream out(path_);
    out << "[global]\n"
        << "\ttds version = 7.4\n"
        << "\tencryption = off\n"
        << "[" << section_ << "]\n"
        << "\thost = " << server.Host() << "\n"
        << "\tport = " << server.Port() << "\n"
        << "\ttds version = 7.4\n"
        << "\tencryption = off\n";
    if (!out) {
      throw std::runtime_error("cannot write " + path_.string());
    }
  }
  // variable_ recorded the previous FREETDSCONF when it was made and puts it back when this object
  // ends.
  variable_.Set(path_.string());
}

}  // namespace corvan::test
