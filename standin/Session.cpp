/*
 * Drives one TDS client connection on its own thread: Handshake reads an optional PRELOGIN and
 * then LOGIN7, and Run takes one request at a time, answering SQL batches through the Executor,
 * RPCs with a procedure-not-found error and stray attentions with an acknowledgement. ReceiveSome
 * feeds socket bytes into the MessageAssembler and queues each complete request in queued_;
 * NextRequest takes from that queue, and Poll, which the executor calls while a batch runs, pulls
 * any attention out of it. Replies are built in tokens_ and framed by writer_ in SendReply.
 * closed_ marks a finished connection, after which NextRequest and Poll stop reading, and until
 * login completes loginDeadline_ bounds each wait for input.
 */
#include "Session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Log.h"
#include "Login.h"
#include "Text.h"

namespace standin {
namespace {

// A batch of the console is a few hundred bytes; 16 MB leaves any real client room while a
// stream that never ends cannot exhaust memory.
constexpr std::size_t kRequestLimit = 16u << 20;
// From this TDS version on, batch and RPC payloads start with ALL_HEADERS, which SkipAllHeaders
// removes before the content is read.
constexpr uint32_t kTds72 = 0x72090002;

// The procedure an RPC request names: by name, or by the number of a built-in one.
std::u16string RpcProcedureName(std::string_view payload, uint32_t tdsVersion) {
  if (tdsVersion >= kTds72) {
    payload = SkipAllHeaders(payload);
  }
  if (payload.size() < 2) {
    throw FramingError("RPC request without a procedure");
  }
  // A little-endian count of UTF-16 units: bytes 0A 00 give 10 units, so 20 name bytes must
  // follow; 0xFFFF means a built-in procedure number comes instead.
  const std::size_t length =
      static_cast<uint8_t>(payload[0]) | (static_cast<uint8_t>(payload[1]) << 8);
  if (length == 0xFFFF) {
    static constexpr const char16_t* kBuiltIn[] = {u"",
                                                   u"sp_cursor",
                                                   u"sp_cursoropen",
                                                   u"sp_cursorprepare",
                                                   u"sp_cursorexecute",
                                                   u"sp_cursorprepexec",
                                                   u"sp_cursorunprepare",
                                                   u"sp_cursorfetch",
                                                   u"sp_cursoroption",
                                                   u"sp_cursorclose",
                                                   u"sp_executesql",
                                                   u"sp_prepare",
                                                   u"sp_execute",
                                                   u"sp_prepexec",
                                                   u"sp_prepexecrpc",
                                                   u"sp_unprepare"};
    const std::size_t id =
        payload.size() >= 4
            ? (static_cast<uint8_t>(payload[2]) | (static_cast<uint8_t>(payload[3]) << 8))
            : 0;
    // For example id 10 yields sp_executesql; id 0, an id of 16 or more, or a missing id yields
    // its decimal text, such as "0".
    return id > 0 && id < std::size(kBuiltIn) ? kBuiltIn[id] : U16(std::to_string(id));
  }
  // The name takes length * 2 bytes after the two length bytes.
  if (payload.size() < 2 + length * 2) {
    throw FramingError("RPC procedure name does not fit the request");
  }
  return FromUtf16Le(reinterpret_cast<const uint8_t*>(payload.data()) + 2, length * 2);
}

}  // namespace

// The deadline starts at construction, so PRELOGIN and LOGIN7 together must arrive within
// loginTimeout; the assembler accepts the largest packet size until login negotiates one.
Session::Session(int fd, uint16_t spid, std::string peer, ServerContext& context)
    : fd_(fd),
      spid_(spid),
      peer_(std::move(peer)),
      context_(context),
      assembler_(kMaxPacketSize, kRequestLimit),
      tokens_(context.serverName),
      loginDeadline_(std::chrono::steady_clock::now() + context.loginTimeout) {
  // The writer gets the SPID for the packets it frames for this session.
  writer_.SetSpid(spid_);
}

Session::~Session() = default;

void Session::Log(const std::string& text) const {
  LogLine("session " + std::to_string(spid_) + " (" + peer_ + "): " + text);
}

void Session::Shutdown() {
  // shutdown rather than close: the descriptor stays valid for Run's thread, while a recv or send
  // blocked on it returns.
  shutdown(fd_, SHUT_RDWR);
}

bool Session::SendAll(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a departed peer give an error rather than raise SIGPIPE; a result of 0 or
    // an error other than EINTR marks the session closed.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool Session::SendReply(bool endOfMessage) {
  const std::string stream = tokens_.Take();
  // Nothing built and no end of message means nothing to send; an empty final packet still goes
  // out so the client sees the message end.
  if (stream.empty() && !endOfMessage) {
    return !closed_;
  }
  return SendAll(writer_.Frame(kPacketReply, stream, endOfMessage));
}

bool Session::Flush() {
  return !closed_ && SendReply(false);
}

// Reads what the socket holds (waiting for it when `block`); false at end of stream, on a
// socket error or on a framing error (each logged).
bool Session::ReceiveSome(bool block) {
  // 64 KB on the stack for each call.
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(fd_, buffer, sizeof(buffer), block ? 0 : MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Only a non-blocking read ends here: the socket held nothing more for now.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    // 0 is an orderly end of stream; any other error ends the connection too.
    if (n <= 0) {
      if (assembler_.HasPartial()) {
        Log("connection closed in the middle of a packet or request");
      }
      closed_ = true;
      return false;
    }
    assembler_.Feed(buffer, static_cast<std::size_t>(n));
    try {
      // One read may complete several requests or none; each complete one is queued in order.
      while (auto request = assembler_.Next()) {
        queued_.push_back(std::move(*request));
      }
    } catch (const FramingError& e) {
      Log(std::string("malformed packet, closing the session: ") + e.what());
      closed_ = true;
      return false;
    }
    // Returns after one successful read rather than reading until the socket is empty.
    return true;
  }
}

bool Session::AwaitLoginInput() {
  if (!loginDeadline_) {
    return true;
  }
  for (;;) {
    // Rounded up so that 0.4 ms left becomes a 1 ms wait instead of 0, which would end the login
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *loginDeadline_ - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A deadline already passed gives r = 0 and takes the timeout path below without polling.
    const int r = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (r > 0) {
      return true;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    Log("no login within " + std::to_string(context_.loginTimeout.count()) +
        " s, closing the connection");
    closed_ = true;
    return false;
  }
}

bool Session::NextRequest(Request& request) {
  // Loops because one read may bring only part of a request.
  while (queued_.empty()) {
    if (closed_ || !AwaitLoginInput() || !ReceiveSome(true)) {
      return false;
    }
  }
  request = std::move(queued_.front());
  queued_.pop_front();
  return true;
}

Interruption Session::Poll(std::chrono::microseconds wait) {
  if (closed_) {
    return Interruption::kDisconnected;
  }
  pollfd p{fd_, POLLIN, 0};
  // Rounds microseconds up to whole milliseconds: 1500 µs waits 2 ms, and 0 polls without waiting.
  const int timeoutMs = static_cast<int>((wait.count() + 999) / 1000);
  int r = poll(&p, 1, timeoutMs);
  if (r > 0) {
    if (!ReceiveSome(false)) {
      return Interruption::kDisconnected;
    }
  }
  // An attention anywhere in the queue is removed and reported; other queued requests keep their
  // order, and returning at once leaves no use of the erased iterator.
  for (auto it = queued_.begin(); it != queued_.end(); ++it) {
    if (it->type == kPacketAttention) {
      queued_.erase(it);
      return Interruption::kAttention;
    }
  }
  return Interruption::kNone;
}

void Session::WriteMessage(const SqlError& message) {
  ServerMessage m{message.number, message.state, message.severity, message.text, 1};
  tokens_.Message(m);
}

void Session::SendError(const SqlError& error) {
  WriteMessage(error);
  tokens_.Done(kDoneError, 0, 0);
  SendReply(true);
}

// Each refusal writes its error and DONE(ERROR) as one reply and returns false, ending the
// session: malformed LOGIN7, an integrated login, wrong credentials, then a database that cannot
// be opened.
bool Session::Login(const Request& request) {
  Login7 login;
  try {
    login = ParseLogin7(request.payload);
  } catch (const ProtocolError& e) {
    Log(std::string("malformed LOGIN7, closing the session: ") + e.what());
    return false;
  }
  tdsVersion_ = login.tdsVersion;
  const std::string who = ToUtf8(login.userName);
  if (login.integrated) {
    Log("refused an integrated (SSPI) login" + (who.empty() ? "" : " for '" + who + "'"));
    WriteMessage(msg::UntrustedDomain());
    tokens_.Done(kDoneError, 0, 0);
    SendReply(true);
    return false;
  }
  // Built before the check because the missing-database branch sends it too.
  const SqlError loginFailed = msg::LoginFailed(login.userName);
  if (!context_.logins.Check(login.userName, login.password)) {
    Log("login failed for user '" + who + "'");
    WriteMessage(loginFailed);
    tokens_.Done(kDoneError, 0, 0);
    SendReply(true);
    return false;
  }
  executor_ =
      std::make_unique<Executor>(context_.catalog, *this, context_.settings, login.userName);
  const std::u16string database = login.database.empty() ? u"master" : login.database;
  try {
    executor_->OpenDatabase(database);
  } catch (const StatementError&) {
    Log("login of '" + who + "' asked for the missing database '" + ToUtf8(database) + "'");
    WriteMessage(msg::CannotOpenLoginDatabase(database));
    WriteMessage(loginFailed);
    tokens_.Done(kDoneError, 0, 0);
    SendReply(true);
    return false;
  }
  user_ = login.userName;

  // A packet size of 0 means the default, and any request outside the range is clamped, so a size
  // above kMaxPacketSize becomes kMaxPacketSize.
  std::size_t packetSize = login.packetSize == 0 ? kDefaultPacketSize : login.packetSize;
  packetSize = std::clamp(packetSize, kMinPacketSize, kMaxPacketSize);
  const std::u16string size = U16(std::to_string(packetSize));
  // The reported version is the client's, capped at 7.4 and raised to at least 7.1.
  uint32_t version = login.tdsVersion >= kTds74 ? kTds74 : login.tdsVersion;
  if (version < kTds71) {
    version = kTds71;
  }

  // The order a real server uses: database, its message, collation, language, its message,
  // LOGINACK, packet size, DONE.
  tokens_.EnvChange(kEnvDatabase, executor_->CurrentDatabase(), u"master");
  WriteMessage(msg::LoginDatabaseContext(executor_->CurrentDatabase()));
  tokens_.EnvChangeCollation(kDefaultCollation);
  tokens_.EnvChange(kEnvLanguage, u"us_english", u"");
  WriteMessage(msg::LanguageChanged());
  tokens_.LoginAck(version, u"Microsoft SQL Server", 0x10000FA0);
  tokens_.EnvChange(kEnvPacketSize, size, size);
  tokens_.Done(kDoneFinal, 0, 0);
  if (!SendReply(true)) {
    return false;
  }
  // The deadline is dropped only once the acknowledgement went out; from here AwaitLoginInput
  // returns at once.
  loginDeadline_.reset();
  // The negotiated size applies only after the reply announcing it was framed at the old size.
  writer_.SetPacketSize(packetSize);
  assembler_.SetPacketLimit(packetSize);
  Log("login of '" + who + "' from " + ToUtf8(login.hostName) + " (" + ToUtf8(login.appName) + ")");
  return true;
}

void Session::HandleBatch(Request request) {
  std::string_view payload = request.payload;
  if (tdsVersion_ >= kTds72) {
    payload = SkipAllHeaders(payload);
  }
  // After the headers, the payload is the batch text in UTF-16LE.
  const std::u16string sql =
      FromUtf16Le(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  // The text is all the batch needs; a large request's bytes go before it runs.
  std::string().swap(request.payload);
  const bool cancelled = executor_->RunBatch(sql);
  // RunBatch reports a cancel; once the batch reply is out, a separate DONE(ATTENTION) message
  // acknowledges it.
  if (SendReply(true) && cancelled) {
    tokens_.Done(kDoneAttention, 0, 0);
    SendReply(true);
  }
}

bool Session::Handshake() {
  Request request;
  if (!NextRequest(request)) {
    return false;
  }
  if (request.type == kPacketPrelogin) {
    try {
      const Prelogin prelogin = ParsePrelogin(request.payload);
      if (prelogin.encryption == ClientEncryption::kRequired ||
          prelogin.encryption == ClientEncryption::kOn) {
        Log("the client asks for encryption, which this server does not offer");
      }
    } catch (const ProtocolError& e) {
      Log(std::string("malformed PRELOGIN, closing the session: ") + e.what());
      return false;
    }
    // The PRELOGIN reply is framed at the default packet size, since none is negotiated before
    // LOGIN7.
    writer_.SetPacketSize(kDefaultPacketSize);
    if (!SendAll(writer_.Frame(kPacketReply, BuildPreloginReply(), true))) {
      return false;
    }
    if (!NextRequest(request)) {
      // FreeTDS does this when its Kerberos (integrated) login fails on the client side.
      if (std::chrono::steady_clock::now() < *loginDeadline_) {
        Log("the client left after PRELOGIN without logging in");
      }
      return false;
    }
  }
  // Any other first request, or any request after PRELOGIN other than LOGIN7, ends the session.
  if (request.type != kPacketLogin7) {
    Log("expected LOGIN7, got packet type " + std::to_string(request.type) + "; closing");
    return false;
  }
  return Login(request);
}

void Session::Run() {
  if (!Handshake()) {
    return;
  }
  // A request per pass, so that none outlives its reply.
  for (Request next; NextRequest(next); next = Request{}) {
    try {
      switch (next.type) {
        case kPacketSqlBatch:
          HandleBatch(std::move(next));
          break;
        case kPacketAttention:
          // Nothing is running: the cancel still gets its acknowledgement.
          tokens_.Done(kDoneAttention, 0, 0);
          SendReply(true);
          break;
        case kPacketRpc:
          // No stored procedure exists here: the server's answer for a missing one.
          SendError(msg::ProcedureNotFound(RpcProcedureName(next.payload, tdsVersion_)));
          break;
        default:
          Log("refused a request of type " + std::to_string(next.type) +
              " (bulk load and transaction requests are not served)");
          SendError(msg::RequestTypeNotServed(next.type));
          break;
      }
    } catch (const FramingError& e) {
      Log(std::string("malformed request, closing the session: ") + e.what());
      return;
    } catch (const ClientGone&) {
      Log("client disconnected while a statement ran");
      return;
    }
  }
}

}  // namespace standin
