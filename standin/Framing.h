// TDS packet framing: the 8-byte header, reassembly of a request from its packets, and the
// splitting of a reply into packets of the negotiated size.
//
// Thread: an object belongs to one session thread. Failure: MessageAssembler::Next throws
// FramingError for a malformed stream (the session is then closed); nothing else throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum PacketType : uint8_t {
  kPacketSqlBatch = 0x01,
  kPacketRpc = 0x03,
  kPacketReply = 0x04,
  kPacketAttention = 0x06,
  kPacketBulkLoad = 0x07,
  kPacketTransactionManager = 0x0E,
  kPacketLogin7 = 0x10,
  kPacketSspi = 0x11,
  kPacketPrelogin = 0x12,
};

constexpr uint8_t kStatusEndOfMessage = 0x01;
constexpr std::size_t kHeaderSize = 8;
// The packet size a session starts with (before LOGIN7 negotiates one) and the bounds it may
// be negotiated within.
constexpr std::size_t kDefaultPacketSize = 4096;
constexpr std::size_t kMinPacketSize = 512;
constexpr std::size_t kMaxPacketSize = 32767;

class FramingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Request {
  uint8_t type = 0;
  std::string payload;
};

inline uint16_t ReadLe16(std::string_view s, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline uint32_t ReadLe32(std::string_view s, std::size_t at) {
  return ReadLe16(s, at) | (static_cast<uint32_t>(ReadLe16(s, at + 2)) << 16);
}

// What follows the ALL_HEADERS block (its total length, itself included, comes first) that
// TDS 7.2 and later put before the text of a SQL batch or RPC. Throws FramingError when the
// block does not fit the request.
std::string_view SkipAllHeaders(std::string_view payload);

// Collects received bytes and cuts them into requests. Packets longer than the packet limit,
// requests longer than the request limit, headers shorter than 8 bytes, packets of a type that
// changes in the middle of a request and unknown packet types are framing errors.
//
// Memory: an unfinished request costs about its length (it is kept in blocks of at most 1 MB,
// not in one buffer that doubles as it grows); the received bytes not yet cut into packets are
// at most one Feed plus one packet.
class MessageAssembler {
 public:
  MessageAssembler(std::size_t packetLimit, std::size_t requestLimit)
      : packetLimit_(packetLimit), requestLimit_(requestLimit) {}

  void SetPacketLimit(std::size_t limit) { packetLimit_ = limit; }
  void Feed(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next complete request, or nothing while more bytes are needed.
  std::optional<Request> Next();
  // True when received bytes of an unfinished packet or request are waiting.
  bool HasPartial() const { return buffer_.size() > consumed_ || inRequest_; }

 private:
  void AppendToRequest(std::string_view body);
  // The request's payload in one string; the blocks are released as they are copied.
  std::string TakePayload();

  std::size_t packetLimit_;
  std::size_t requestLimit_;
  std::string buffer_;
  // Bytes at the front of buffer_ already cut into packets; dropped once per Next.
  std::size_t consumed_ = 0;
  uint8_t requestType_ = 0;
  bool inRequest_ = false;
  std::vector<std::string> blocks_;
  std::size_t requestSize_ = 0;
};

// Splits a reply stream into packets of the negotiated size. Whatever is flushed goes out at
// once, so an INFO token reaches the client while the statement still runs.
class PacketWriter {
 public:
  void SetPacketSize(std::size_t size) { packetSize_ = size; }
  void SetSpid(uint16_t spid) { spid_ = spid; }
  // Frames `stream` as packets of type `type`; the last one carries EOM when `endOfMessage`.
  std::string Frame(uint8_t type, std::string_view stream, bool endOfMessage);

 private:
  std::size_t packetSize_ = kDefaultPacketSize;
  uint16_t spid_ = 0;
  uint8_t packetId_ = 1;
};

}  // namespace standin
