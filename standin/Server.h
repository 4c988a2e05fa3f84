// The listener: accepts connections on the loopback address and runs each session on its own
// thread, up to a bound; connections beyond it are closed at once with a log line.
//
// Thread: Serve runs on the caller's thread until RequestStop (callable from any thread and
// from a signal handler) is called; it then ends every session and waits for their threads.
// Failure: Listen throws std::runtime_error when the address cannot be bound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Session.h"

namespace standin {

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 1433;
  int maxSessions = 64;
};

class Server {
 public:
  Server(ServerOptions options, ServerContext& context);
  ~Server();

  // Binds and listens; returns the port (the ephemeral one when 0 was asked).
  uint16_t Listen();
  void Serve();
  // Async-signal-safe: writes one byte to the wake-up pipe.
  void RequestStop();

 private:
  void RunSession(int fd, uint16_t spid, std::string peer);

  ServerOptions options_;
  ServerContext& context_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable finished_;
  std::map<uint16_t, Session*> sessions_;
  int active_ = 0;
  uint16_t nextSpid_ = 51;
};

}  // namespace standin
