// corvan-standin: a loopback SQL Server stand-in that speaks TDS 7.4 and keeps real files.
//
//   corvan-standin --listen 127.0.0.1:PORT --data DIR [--logins FILE] [--seed-demo]
//                  [--throttle BYTES_PER_SECOND] [--max-sessions N] [--login-timeout SECONDS]
//
// Logins come from --logins FILE or from CORVAN_STANDIN_LOGINS=user:pw[,user:pw]; never from
// the command line, where every user of the machine could read them.
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "Catalog.h"
#include "Log.h"
#include "Logins.h"
#include "Server.h"
#include "Text.h"

namespace {

constexpr char kUsage[] =
    "usage: corvan-standin --listen 127.0.0.1:PORT --data DIR [--logins FILE] [--seed-demo]\n"
    "                      [--throttle BYTES_PER_SECOND] [--max-sessions N]\n"
    "                      [--login-timeout SECONDS]\n"
    "Logins: --logins FILE (one user:password a line) or CORVAN_STANDIN_LOGINS=user:pw[,...]\n";

standin::Server* gServer = nullptr;

void OnStopSignal(int) {
  if (gServer) {
    gServer->RequestStop();
  }
}

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "corvan-standin: %s\n%s", text.c_str(), kUsage);
  std::exit(2);
}

long long ParseNumber(const std::string& text, const char* option, long long min, long long max) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max) {
    Fail(std::string(option) + " wants a number from " + std::to_string(min) + " to " +
         std::to_string(max) + ", not '" + text + "'");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> listen, data, loginsFile;
  bool seedDemo = false;
  long long throttle = 0;
  int maxSessions = 64;
  long long loginTimeout = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Fail(arg + " wants a value");
      }
      return argv[++i];
    };
    if (arg == "--listen") {
      listen = value();
    } else if (arg == "--data") {
      data = value();
    } else if (arg == "--logins") {
      loginsFile = value();
    } else if (arg == "--seed-demo") {
      seedDemo = true;
    } else if (arg == "--throttle") {
      throttle = ParseNumber(value(), "--throttle", 1, 1ll << 40);
    } else if (arg == "--max-sessions") {
      maxSessions = static_cast<int>(ParseNumber(value(), "--max-sessions", 1, 10000));
    } else if (arg == "--login-timeout") {
      loginTimeout = ParseNumber(value(), "--login-timeout", 1, 3600);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      Fail("unknown argument '" + arg + "'");
    }
  }
  if (!listen || !data) {
    Fail("--listen and --data are required");
  }
  const std::size_t colon = listen->rfind(':');
  if (colon == std::string::npos) {
    Fail("--listen wants HOST:PORT");
  }
  standin::ServerOptions serverOptions;
  serverOptions.host = listen->substr(0, colon);
  serverOptions.port =
      static_cast<uint16_t>(ParseNumber(listen->substr(colon + 1), "--listen port", 0, 65535));
  serverOptions.maxSessions = maxSessions;
  if (serverOptions.host == "localhost") {
    serverOptions.host = "127.0.0.1";
  }
  if (serverOptions.host != "127.0.0.1") {
    Fail("this server listens on the loopback address 127.0.0.1 (localhost) only");
  }

  standin::Logins logins;
  try {
    if (loginsFile) {
      struct stat st {};
      if (stat(loginsFile->c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        standin::LogLine("warning: the logins file " + *loginsFile +
                         " can be read by other users; make it owner-only (chmod 600)");
      }
      logins = standin::Logins::FromFile(*loginsFile);
    } else if (const char* env = std::getenv("CORVAN_STANDIN_LOGINS")) {
      logins = standin::Logins::FromList(env);
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  if (logins.Empty()) {
    Fail("no logins: give --logins FILE or set CORVAN_STANDIN_LOGINS=user:password");
  }

  signal(SIGPIPE, SIG_IGN);
  // Buffers of 128 KB and more (the blocks of a request being read, its text, the copy chunks
  // of a backup) are mapped on their own and unmapped when freed, so that what a session held
  // goes back to the system when it ends. Left alone, glibc raises this threshold after the
  // first such buffer is freed and keeps the later ones in its per-thread arenas.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  try {
    standin::Catalog catalog(*data);
    for (const auto& partial : catalog.Partials().RemoveAbandoned()) {
      standin::LogLine("removed " + partial.string() + ", left unfinished by a stopped server");
    }
    if (seedDemo) {
      catalog.SeedDemo();
    }
    standin::ServerContext context{
        catalog, logins, {throttle}, u"CORVAN-STANDIN", std::chrono::seconds(loginTimeout)};
    standin::Server server(serverOptions, context);
    const uint16_t port = server.Listen();
    gServer = &server;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    standin::LogLine("data folder " + *data + ", " + std::to_string(logins.Size()) + " login(s)" +
                     (throttle ? ", throttled to " + std::to_string(throttle) + " bytes per second"
                               : std::string()));
    std::printf("corvan-standin ready on %s:%u\n", serverOptions.host.c_str(), port);
    std::fflush(stdout);
    server.Serve();
    gServer = nullptr;
    standin::LogLine("stopped");
  } catch (const std::exception& e) {
    standin::LogLine(std::string("fatal: ") + e.what());
    return 1;
  }
  return 0;
}
