// A small TDS client for tests and benchmarks of the stand-in: it can log in and run batches like a
// real client, and also send damaged packets, attentions and abrupt disconnects on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvan::test {

struct TdsEvent {
  enum Kind { kInfo, kError, kDone, kRow, kColumns, kEnvChange, kLoginAck } kind;
  int32_t number = 0;  // message number
  int state = 0;
  int severity = 0;
  // Message text; for a row its values joined by "|" (NULL, numbers in decimal, GUIDs in their
  // usual text, binary as 0x...); for a column list "name type[ NULL]" joined by "|".
  std::u16string text;
  uint16_t status = 0;    // DONE status
  uint64_t rowCount = 0;  // DONE row count
  std::chrono::steady_clock::time_point at;
};

class TdsTestClient {
 public:
  // Connects to 127.0.0.1:port. Throws std::runtime_error on failure.
  explicit TdsTestClient(int port);
  // This end's port: the server's log names a connection by it ("127.0.0.1:<port>").
  int LocalPort() const;
  ~TdsTestClient();
  TdsTestClient(const TdsTestClient&) = delete;
  TdsTestClient& operator=(const TdsTestClient&) = delete;

  // PRELOGIN and LOGIN7; the events of the login reply. An integrated login carries SSPI
  // (NTLM) bytes and the integrated-security flag.
  enum class LoginKind { kSql, kIntegrated };
  std::vector<TdsEvent> Login(const std::string& user, const std::string& password,
                              const std::string& database = "", LoginKind kind = LoginKind::kSql);
  static bool LoggedIn(const std::vector<TdsEvent>& events);

  void SendBatch(const std::u16string& sql);
  void SendAttention();
  // Raw bytes as they are, for framing damage.
  void SendRaw(const std::string& bytes);
  // One packet with the given header fields; `length` overrides the true length.
  void SendPacket(uint8_t type, uint8_t status, const std::string& payload,
                  std::optional<uint16_t> length = std::nullopt);

  // Reads events until a DONE without DONE_MORE (the end of a reply), or until `stopAfter`
  // events, or the bound. Throws std::runtime_error when the connection ends first.
  std::vector<TdsEvent> ReadReply(std::chrono::seconds bound = std::chrono::seconds(60));
  std::vector<TdsEvent> Run(const std::u16string& sql) {
    SendBatch(sql);
    return ReadReply();
  }
  // Reads events until one matching `number` arrives (INFO/ERROR); returns them.
  std::vector<TdsEvent> ReadUntilMessage(int32_t number, std::chrono::seconds bound);
  // True when the server closed the connection within the bound (reads and drops anything).
  bool WaitClosed(std::chrono::seconds bound);
  void Close();

 private:
  bool ReadPacket(std::string& payload, std::chrono::steady_clock::time_point deadline);
  bool NextEvent(TdsEvent& event, std::chrono::steady_clock::time_point deadline);
  bool Need(std::size_t n, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string stream_;  // reply payload bytes not yet parsed
  std::size_t pos_ = 0;
  bool endOfMessage_ = false;
  std::vector<uint8_t> columnTypes_;
};

// Helpers for assertions.
std::string Utf8(const std::u16string& text);
std::u16string Utf16(const std::string& text);
// Every message (INFO and ERROR) text, in order.
std::vector<std::string> MessageTexts(const std::vector<TdsEvent>& events);
const TdsEvent* FindMessage(const std::vector<TdsEvent>& events, int32_t number);
std::vector<std::string> Rows(const std::vector<TdsEvent>& events);

}  // namespace corvan::test
