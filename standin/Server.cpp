/*
 * Accepts TCP connections on one IPv4 address and runs each on a detached thread as a Session, up
 * to maxSessions at once. Listen must run before Serve; Serve then polls the listening socket
 * together with the read end of a self-pipe, so the byte RequestStop writes ends the wait. mutex_
 * guards active_, sessions_ and nextSpid_: active_ counts a slot from accept until RunSession
 * frees it, while sessions_ holds a session only while its Run executes. On stop, Serve shuts down
 * every registered session and waits on finished_ until active_ reaches zero.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Log.h"

namespace standin {

Server::Server(ServerOptions options, ServerContext& context)
    : options_(std::move(options)), context_(context) {
  // Non-blocking, so the write in RequestStop cannot block inside a signal handler even when the
  // pipe is full; close-on-exec keeps both ends out of child processes.
  if (pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  }
}

Server::~Server() {
  if (listenFd_ >= 0) {
    close(listenFd_);
  }
  // Both pipe ends exist here, since the constructor throws when pipe2 fails.
  close(wakeFds_[0]);
  close(wakeFds_[1]);
}

uint16_t Server::Listen() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + options_.host);
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    throw std::runtime_error(std::string("socket: ") + strerror(errno));
  }
  int on = 1;
  // Lets a restarted server bind the port while earlier connections linger in TIME_WAIT; a failure
  // here is ignored.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listenFd_, 128) != 0) {
    throw std::runtime_error("cannot listen on " + options_.host + ":" +
                             std::to_string(options_.port) + ": " + strerror(errno));
  }
  socklen_t len = sizeof(addr);
  // Reads the bound address back so that a request for port 0 returns the port the kernel chose.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void Server::RequestStop() {
  const char byte = 1;
  // The result is ignored: a full pipe already holds a pending wake-up byte.
  [[maybe_unused]] ssize_t ignored = write(wakeFds_[1], &byte, 1);
}

void Server::RunSession(int fd, uint16_t spid, std::string peer) {
  {
    Session session(fd, spid, peer, context_);
    {
      std::lock_guard lock(mutex_);
      // Registration happens on the session's thread after it started, so it can come after a stop
      // pass, which is why Serve repeats its passes.
      sessions_[spid] = &session;
    }
    try {
      session.Run();
    } catch (const std::exception& e) {
      LogLine("session " + std::to_string(spid) + " ended by an internal error: " + e.what());
    }
    std::lock_guard lock(mutex_);
    // The entry goes before the Session is destroyed, so Serve never calls Shutdown on a dead
    // object.
    sessions_.erase(spid);
  }
  {
    // The slot is free before the client sees the connection close, so a client that
    // reconnects at once is not refused.
    std::lock_guard lock(mutex_);
    --active_;
    finished_.notify_all();
  }
  // Closed only after the entry is erased, so Serve cannot shut down a descriptor number that the
  // kernel has since reused.
  close(fd);
}

void Server::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    // No timeout: only a connection, a wake-up byte or an error ends the wait.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      LogLine(std::string("poll: ") + strerror(errno));
      break;
    }
    // Any event on the pipe, an error included, ends accepting; the byte is not drained.
    if (fds[1].revents) {
      break;
    }
    if (!(fds[0].revents & POLLIN)) {
      continue;
    }
    sockaddr_in peerAddr{};
    socklen_t len = sizeof(peerAddr);
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peerAddr), &len, SOCK_CLOEXEC);
    // A failed accept is skipped without a log line and the loop polls again.
    if (fd < 0) {
      continue;
    }
    // Keeps "?" as the address text if inet_ntop fails.
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peerAddr.sin_addr, text, sizeof(text));
    const std::string peer = std::string(text) + ":" + std::to_string(ntohs(peerAddr.sin_port));
    int on = 1;
    // Disables Nagle's algorithm so small reply packets leave at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    std::unique_lock lock(mutex_);
    if (active_ >= options_.maxSessions) {
      lock.unlock();
      LogLine("refused the connection from " + peer + ": " + std::to_string(options_.maxSessions) +
              " sessions are already open");
      close(fd);
      continue;
    }
    ++active_;
    // SPIDs 1 to 50 belong to system processes on a real server.
    uint16_t spid;
    // SPIDs cycle from 51 to 32000 and back, skipping any still registered; for example nextSpid_
    // 32000 yields 32000 and sets the next to 51.
    do {
      spid = nextSpid_;
      nextSpid_ = static_cast<uint16_t>(nextSpid_ >= 32000 ? 51 : nextSpid_ + 1);
    } while (sessions_.count(spid));
    lock.unlock();
    try {
      // Detached: Serve's final wait keeps this Server alive until every such thread has left
      // RunSession.
      std::thread(&Server::RunSession, this, fd, spid, peer).detach();
    } catch (const std::system_error& e) {
      LogLine(std::string("cannot start a session thread: ") + e.what());
      close(fd);
      // Relocks so the decrement is made under the mutex, as every change to active_ is.
      lock.lock();
      --active_;
    }
  }
  // Stop: wake every session and wait for its thread to leave.
  // A session thread may register itself after a pass, so the pass repeats until all are gone.
  std::unique_lock lock(mutex_);
  while (active_ > 0) {
    for (auto& [spid, session] : sessions_) {
      session->Shutdown();
    }
    // The 50 ms bound makes each pass repeat even without a notification, catching sessions that
    // registered after the previous pass.
    finished_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

}  // namespace standin
