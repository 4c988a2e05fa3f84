/*
 * Cuts a received TDS byte stream into requests and frames replies into packets. MessageAssembler
 * keeps received bytes in buffer_, reads and checks each 8-byte header, and appends the packet's
 * body to the request's blocks. It returns the whole payload when a packet carries EOM; consumed_
 * marks the packets already cut until Next drops them. PacketWriter splits an outgoing stream into
 * packets of the negotiated size, numbering them with a running packet id.
 */
#include "Framing.h"

namespace standin {
namespace {

constexpr std::size_t kBlockSize = 1u << 20;

// The packet types a client may send; the reply type is not among them.
bool KnownType(uint8_t type) {
  switch (type) {
    case kPacketSqlBatch:
    case kPacketRpc:
    case kPacketAttention:
    case kPacketBulkLoad:
    case kPacketTransactionManager:
    case kPacketLogin7:
    case kPacketSspi:
    case kPacketPrelogin:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view SkipAllHeaders(std::string_view payload) {
  // The length covers its own four bytes, so a value under 4 is malformed. Example: a 40-byte
  // payload whose length field is 22 yields the 18 bytes after it.
  if (payload.size() < 4 || ReadLe32(payload, 0) < 4 || ReadLe32(payload, 0) > payload.size()) {
    throw FramingError("request headers do not fit the request");
  }
  return payload.substr(ReadLe32(payload, 0));
}

void MessageAssembler::AppendToRequest(std::string_view body) {
  // Example: a block holding 1,046,000 bytes and a 4,088-byte body add up to 1,050,088, which
  // exceeds 1,048,576, so the body opens a new block.
  if (blocks_.empty() || blocks_.back().size() + body.size() > kBlockSize) {
    blocks_.emplace_back();
    // The first block grows with a small request; later ones are filled up to their size.
    if (blocks_.size() > 1) {
      blocks_.back().reserve(kBlockSize);
    }
  }
  blocks_.back().append(body);
  requestSize_ += body.size();
}

std::string MessageAssembler::TakePayload() {
  std::string payload;
  // A request of one block is moved out without a copy.
  if (blocks_.size() == 1) {
    payload = std::move(blocks_.front());
  } else {
    payload.reserve(requestSize_);
    for (std::string& block : blocks_) {
      payload += block;
      // Swapping with an empty string frees each block's storage once it is copied, so the memory
      // held stays near the request's size plus one block.
      std::string().swap(block);
    }
  }
  blocks_.clear();
  requestSize_ = 0;
  return payload;
}

std::optional<Request> MessageAssembler::Next() {
  // The packets cut are dropped from the front once per call, not once per packet.
  struct Compact {
    std::string& buffer;
    std::size_t& consumed;
    ~Compact() {
      buffer.erase(0, consumed);
      consumed = 0;
    }
  } compact{buffer_, consumed_};
  // The header checks come before the wait for the packet's body, so a bad header fails at once
  // instead of after its declared length arrives.
  while (buffer_.size() - consumed_ >= kHeaderSize) {
    const auto* h = reinterpret_cast<const uint8_t*>(buffer_.data() + consumed_);
    const uint8_t type = h[0];
    const uint8_t status = h[1];
    // The length is big-endian and includes the 8-byte header.
    const std::size_t length = (static_cast<std::size_t>(h[2]) << 8) | h[3];
    if (!KnownType(type)) {
      throw FramingError("unknown packet type " + std::to_string(type));
    }
    if (length < kHeaderSize) {
      throw FramingError("packet length " + std::to_string(length) + " is shorter than its header");
    }
    if (length > packetLimit_) {
      throw FramingError("packet length " + std::to_string(length) + " exceeds the packet size " +
                         std::to_string(packetLimit_));
    }
    if (inRequest_ && type != requestType_) {
      throw FramingError("packet of type " + std::to_string(type) + " inside a request of type " +
                         std::to_string(requestType_));
    }
    if (buffer_.size() - consumed_ < length) {
      return std::nullopt;
    }
    if (!inRequest_) {
      requestType_ = type;
      inRequest_ = true;
    }
    // The limit counts only packet bodies, which is what the request's payload will hold.
    if (requestSize_ + (length - kHeaderSize) > requestLimit_) {
      throw FramingError("request exceeds " + std::to_string(requestLimit_) + " bytes");
    }
    AppendToRequest(
        std::string_view(buffer_).substr(consumed_ + kHeaderSize, length - kHeaderSize));
    consumed_ += length;
    // An attention is a single packet; clients do not always set EOM on it.
    if ((status & kStatusEndOfMessage) || type == kPacketAttention) {
      inRequest_ = false;
      return Request{type, TakePayload()};
    }
  }
  return std::nullopt;
}

std::string PacketWriter::Frame(uint8_t type, std::string_view stream, bool endOfMessage) {
  // Example: a packet size of 4096 and a 10,000-byte stream give bodies of 4,088, 4,088 and 1,824
  // bytes; only the third carries EOM when endOfMessage is set.
  const std::size_t body = packetSize_ - kHeaderSize;
  std::string out;
  std::size_t offset = 0;
  // Because the loop is a do loop, an empty stream still produces one header-only packet.
  do {
    const std::size_t n = std::min(body, stream.size() - offset);
    const bool last = offset + n == stream.size();
    const std::size_t length = n + kHeaderSize;
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(last && endOfMessage ? kStatusEndOfMessage : 0));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(spid_ >> 8));
    out.push_back(static_cast<char>(spid_ & 0xFF));
    // The packet id is a uint8_t, so after 255 it wraps to 0.
    out.push_back(static_cast<char>(packetId_++));
    out.push_back(0);
    out.append(stream.substr(offset, n));
    offset += n;
  } while (offset < stream.size());
  return out;
}

}  // namespace standin
