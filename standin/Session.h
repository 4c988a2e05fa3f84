// One client connection: PRELOGIN, LOGIN7, then SQL batches until the client leaves. A
// malformed, truncated or oversized packet ends this session only, with a log line.
//
// Thread: Run executes on the session's own thread; Shutdown may be called from another
// thread to end it (server stop).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "Catalog.h"
#include "Executor.h"
#include "Framing.h"
#include "Logins.h"

namespace standin {

struct ServerContext {
  Catalog& catalog;
  const Logins& logins;
  ExecutorSettings settings;
  std::u16string serverName;
  // How long a connection may take from its start to a completed login (PRELOGIN and LOGIN7)
  // before it is closed, so that connections that never log in cannot hold session slots.
  std::chrono::seconds loginTimeout{10};
};

class Session : public Channel {
 public:
  Session(int fd, uint16_t spid, std::string peer, ServerContext& context);
  ~Session() override;

  void Run();
  // Wakes a blocked read or write so that Run returns soon; the socket is closed by Run's owner.
  void Shutdown();

  TokenStream& Tokens() override { return tokens_; }
  bool Flush() override;
  Interruption Poll(std::chrono::microseconds wait) override;

 private:
  // Blocks until a request is complete; false when the client left (or the stream broke).
  bool NextRequest(Request& request);
  // Before the login completes: waits for input up to the login deadline; false (logged, the
  // session closed) when it passes first. Afterwards: true at once.
  bool AwaitLoginInput();
  bool ReceiveSome(bool block);
  bool SendAll(const std::string& bytes);
  bool SendReply(bool endOfMessage);
  // PRELOGIN (when the client sends one) and LOGIN7; false when the session is to end.
  bool Handshake();
  bool Login(const Request& request);
  // Adds `message` (an ERROR or INFO token by its severity) to the reply being built.
  void WriteMessage(const SqlError& message);
  // An ERROR and DONE(ERROR) as the whole reply.
  void SendError(const SqlError& error);
  // Takes the request so that its bytes are released once its text is read, before it runs.
  void HandleBatch(Request request);
  void Log(const std::string& text) const;

  int fd_;
  uint16_t spid_;
  std::string peer_;
  ServerContext& context_;
  MessageAssembler assembler_;
  PacketWriter writer_;
  TokenStream tokens_;
  std::deque<Request> queued_;
  bool closed_ = false;
  uint32_t tdsVersion_ = 0;
  std::u16string user_;
  std::unique_ptr<Executor> executor_;
  std::optional<std::chrono::steady_clock::time_point> loginDeadline_;
};

}  // namespace standin
