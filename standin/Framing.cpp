#include "Framing.h"

namespace standin {
namespace {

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
  if (payload.size() < 4 || ReadLe32(payload, 0) < 4 || ReadLe32(payload, 0) > payload.size()) {
    throw FramingError("request headers do not fit the request");
  }
  return payload.substr(ReadLe32(payload, 0));
}

std::optional<Request> MessageAssembler::Next() {
  while (buffer_.size() >= kHeaderSize) {
    const auto* h = reinterpret_cast<const uint8_t*>(buffer_.data());
    const uint8_t type = h[0];
    const uint8_t status = h[1];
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
    if (inRequest_ && type != current_.type) {
      throw FramingError("packet of type " + std::to_string(type) + " inside a request of type " +
                         std::to_string(current_.type));
    }
    if (buffer_.size() < length) {
      return std::nullopt;
    }
    if (!inRequest_) {
      current_ = Request{type, {}};
      inRequest_ = true;
    }
    if (current_.payload.size() + (length - kHeaderSize) > requestLimit_) {
      throw FramingError("request exceeds " + std::to_string(requestLimit_) + " bytes");
    }
    current_.payload.append(buffer_, kHeaderSize, length - kHeaderSize);
    buffer_.erase(0, length);
    // An attention is a single packet; clients do not always set EOM on it.
    if ((status & kStatusEndOfMessage) || type == kPacketAttention) {
      inRequest_ = false;
      return std::move(current_);
    }
  }
  return std::nullopt;
}

std::string PacketWriter::Frame(uint8_t type, std::string_view stream, bool endOfMessage) {
  const std::size_t body = packetSize_ - kHeaderSize;
  std::string out;
  std::size_t offset = 0;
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
    out.push_back(static_cast<char>(packetId_++));
    out.push_back(0);
    out.append(stream.substr(offset, n));
    offset += n;
  } while (offset < stream.size());
  return out;
}

}  // namespace standin
