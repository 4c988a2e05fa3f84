/*
 * Speaks a small part of TDS to a test server over a loopback TCP socket: Login sends PRELOGIN and
 * then LOGIN7, SendBatch sends SQL, and replies are read back as TdsEvent values. ReadPacket reads
 * one packet, and Need appends payloads to stream_ until enough unread bytes follow pos_.
 * NextEvent decodes one token at pos_, and it uses columnTypes_ from the last column metadata
 * token to read rows. ReadReply and ReadUntilMessage collect events within one deadline, and the
 * free helpers filter the events they return.
 */
#include "TdsTestClient.h"

#include "CodePage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvan::test {
namespace {

using Clock = std::chrono::steady_clock;

// These write little-endian values: U16Le appends the low byte first (0x1234 gives 34 12), U32Le
// appends the low half first, and SetU16 overwrites two bytes in place.
void U16Le(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void U32Le(std::string& out, uint32_t v) {
  U16Le(out, v & 0xFFFF);
  U16Le(out, v >> 16);
}
void SetU16(std::string& s, std::size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
// Each UTF-16 code unit becomes two little-endian bytes, and surrogate pairs pass through as two
// units.
std::string Ucs2(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    U16Le(out, c);
  }
  return out;
}

// Bytes after the type byte of a column's TYPE_INFO in COLMETADATA.
std::size_t TypeInfoLength(uint8_t type) {
  switch (type) {
    case 0xE7:  // nvarchar: length, collation
    case 0xAF:  // char
    case 0xA7:  // varchar
      return 7;
    case 0xA5:  // varbinary: length
      return 2;
    case 0x6C:  // numeric: length, precision, scale
    case 0x6A:
      return 3;
    default:  // intn, bitn, uniqueidentifier: length
      return 1;
  }
}

// These four types prefix each row value with a two-byte length, in which 0xFFFF means NULL. The
// other types use one byte, in which 0 means NULL.
bool UsesTwoByteLength(uint8_t type) {
  return type == 0xE7 || type == 0xAF || type == 0xA7 || type == 0xA5;
}

// The SQL type of a column as SQL Server names it, from its TYPE_INFO bytes.
std::string TypeName(uint8_t type, const std::string& info) {
  auto at = [&](std::size_t i) { return static_cast<uint8_t>(info[i]); };
  // The first two info bytes are a little-endian length. For nvarchar it counts bytes, so 100
  // gives nvarchar(50).
  const unsigned length = info.size() >= 2 ? at(0) | (at(1) << 8) : 0;
  switch (type) {
    case 0xE7:
      return "nvarchar(" + std::to_string(length / 2) + ")";
    case 0xAF:
      return "char(" + std::to_string(length) + ")";
    case 0xA7:
      return "varchar(" + std::to_string(length) + ")";
    case 0xA5:
      return "varbinary(" + std::to_string(length) + ")";
    case 0x6C:
    case 0x6A:
      // For numeric and decimal, info byte 1 is the precision and byte 2 the scale, e.g. 09 12 02
      // gives numeric(18,2).
      return std::string(type == 0x6C ? "numeric(" : "decimal(") + std::to_string(at(1)) + "," +
             std::to_string(at(2)) + ")";
    case 0x26:
      return at(0) == 8 ? "bigint" : at(0) == 4 ? "int" : at(0) == 2 ? "smallint" : "tinyint";
    case 0x68:
      return "bit";
    case 0x24:
      return "uniqueidentifier";
    default:
      return "type " + std::to_string(type);
  }
}

// A value of a ROW token as SQL Server's own tools print it.
std::u16string ValueText(uint8_t type, const char* data, uint16_t length) {
  auto byte = [&](std::size_t i) { return static_cast<uint8_t>(data[i]); };
  std::string text;
  static const char kHex[] = "0123456789ABCDEF";
  switch (type) {
    case 0xE7: {
      std::u16string s;
      for (uint16_t i = 0; i + 1 < length; i += 2) {
        s.push_back(static_cast<char16_t>(byte(i) | (byte(i + 1) << 8)));
      }
      return s;
    }
    case 0xAF:
    case 0xA7:
      text.assign(data, length);
      break;
    case 0xA5:
      text = "0x";
      for (uint16_t i = 0; i < length; ++i) {
        text += {kHex[byte(i) >> 4], kHex[byte(i) & 15]};
      }
      break;
    case 0x6C:
    case 0x6A: {
      // Byte 0 is the sign and the rest is a little-endian magnitude, read from the last byte
      // down. No decimal point is placed, so sign 1 with bytes 39 30 gives 12345, and sign 0 puts
      // a minus in front.
      unsigned __int128 magnitude = 0;
      for (uint16_t i = length; i > 1; --i) {
        magnitude = (magnitude << 8) | byte(i - 1);
      }
      do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
      } while (magnitude != 0);
      if (byte(0) == 0) {
        text.insert(text.begin(), '-');
      }
      break;
    }
    case 0x24: {
      // The first three groups are little-endian on the wire.
      constexpr int kOrder[] = {3,  2, 1, 0,  -1, 5,  4,  -1, 7,  6,
                                -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
      // The -1 entries put in the dashes, and indexes at or past length are skipped.
      for (int i : kOrder) {
        if (i < 0) {
          text += '-';
        } else if (i < length) {
          text += {kHex[byte(i) >> 4], kHex[byte(i) & 15]};
        }
      }
      break;
    }
    default: {
      uint64_t v = 0;
      // Other types are little-endian integers of up to 8 bytes. A 4-byte value is read as signed
      // 32-bit, so FF FF FF FF prints -1; other lengths go through int64, so a single FF byte
      // prints 255.
      for (uint16_t k = 0; k < length && k < 8; ++k) {
        v |= static_cast<uint64_t>(byte(k)) << (8 * k);
      }
      if (length == 4) {
        text = std::to_string(static_cast<int32_t>(v));
      } else {
        text = std::to_string(static_cast<int64_t>(v));
      }
    }
  }
  // Each byte of the text becomes one UTF-16 unit, so char and varchar bytes above 0x7F become
  // U+0080 to U+00FF.
  return std::u16string(text.begin(), text.end());
}

}  // namespace

std::string Utf8(const std::u16string& text) {
  return WideToUtf8(text);
}

std::u16string Utf16(const std::string& text) {
  return Utf8ToWide(text);
}

std::vector<std::string> MessageTexts(const std::vector<TdsEvent>& events) {
  std::vector<std::string> texts;
  for (const TdsEvent& e : events) {
    if (e.kind == TdsEvent::kInfo || e.kind == TdsEvent::kError) {
      texts.push_back(Utf8(e.text));
    }
  }
  return texts;
}

// The pointer points into events, so it is valid only while that vector is unchanged; it is null
// when no info or error event carries the number.
const TdsEvent* FindMessage(const std::vector<TdsEvent>& events, int32_t number) {
  for (const TdsEvent& e : events) {
    if ((e.kind == TdsEvent::kInfo || e.kind == TdsEvent::kError) && e.number == number) {
      return &e;
    }
  }
  return nullptr;
}

std::vector<std::string> Rows(const std::vector<TdsEvent>& events) {
  std::vector<std::string> rows;
  for (const TdsEvent& e : events) {
    if (e.kind == TdsEvent::kRow) {
      rows.push_back(Utf8(e.text));
    }
  }
  return rows;
}

TdsTestClient::TdsTestClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
}

// After Close, or on any getsockname error, this returns 0.
int TdsTestClient::LocalPort() const {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return 0;
  }
  return ntohs(addr.sin_port);
}

TdsTestClient::~TdsTestClient() {
  Close();
}

void TdsTestClient::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

void TdsTestClient::SendRaw(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // With MSG_NOSIGNAL, a peer that has closed makes send fail here instead of raising SIGPIPE in
    // the test process.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      throw std::runtime_error("send failed");
    }
    sent += static_cast<std::size_t>(n);
  }
}

void TdsTestClient::SendPacket(uint8_t type, uint8_t status, const std::string& payload,
                               std::optional<uint16_t> length) {
  // By default the header length is the 8 header bytes plus the payload. A given length is sent
  // unchanged, so a test can state a wrong one.
  const uint16_t len = length.value_or(static_cast<uint16_t>(payload.size() + 8));
  std::string packet;
  packet.push_back(static_cast<char>(type));
  packet.push_back(static_cast<char>(status));
  packet.push_back(static_cast<char>(len >> 8));
  packet.push_back(static_cast<char>(len & 0xFF));
  packet.append("\0\0\1\0", 4);
  packet += payload;
  SendRaw(packet);
}

std::vector<TdsEvent> TdsTestClient::Login(const std::string& user, const std::string& password,
                                           const std::string& database, LoginKind kind) {
  const bool sspi = kind == LoginKind::kIntegrated;
  // PRELOGIN: VERSION and ENCRYPTION (not supported), terminator.
  std::string pre;
  pre += std::string("\x00\x00\x0B\x00\x06", 5);
  pre += std::string("\x01\x00\x11\x00\x01", 5);
  pre += "\xFF";
  pre += std::string("\x10\x00\x00\x00\x00\x00", 6);
  pre += "\x02";
  SendPacket(0x12, 1, pre);
  std::string reply;
  if (!ReadPacket(reply, Clock::now() + std::chrono::seconds(10))) {
    throw std::runtime_error("no PRELOGIN reply");
  }
  // The PRELOGIN reply is not inspected, and clearing stream_ and pos_ makes sure token parsing
  // starts fresh on the login reply.
  stream_.clear();
  pos_ = 0;

  std::string login(94, '\0');
  std::string data;
  // field writes an offset and a character count into the 94-byte fixed part and appends the bytes
  // to data, so fields must be added in offset order. For example, the host name lands at 94 and,
  // being 16 bytes, puts the user name at 110.
  auto field = [&](std::size_t at, const std::string& bytes, uint16_t count) {
    SetU16(login, at, static_cast<uint16_t>(94 + data.size()));
    SetU16(login, at + 2, count);
    data += bytes;
  };
  std::string pw = Ucs2(Utf16(password));
  for (char& c : pw) {
    const auto b = static_cast<uint8_t>(c);
    // Each password byte has its nibbles swapped and is then XORed with 0xA5, e.g. 0x41 becomes
    // 0x14 ^ 0xA5 = 0xB1.
    c = static_cast<char>((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5);
  }
  const std::u16string u = Utf16(user), d = Utf16(database);
  field(36, Ucs2(u"testhost"), 8);
  field(40, Ucs2(u), static_cast<uint16_t>(u.size()));
  field(44, pw, static_cast<uint16_t>(pw.size() / 2));
  field(48, Ucs2(u"tds-test"), 8);
  field(52, "", 0);
  field(56, "", 0);
  field(60, Ucs2(u"test"), 4);
  field(64, "", 0);
  field(68, Ucs2(d), static_cast<uint16_t>(d.size()));
  const std::string sspiBytes = sspi ? std::string("NTLMSSP\0\1\0\0\0", 12) : std::string();
  // The SSPI field carries a byte count, not a character count, so it is set here directly rather
  // than through field.
  SetU16(login, 78, static_cast<uint16_t>(94 + data.size()));
  SetU16(login, 80, static_cast<uint16_t>(sspiBytes.size()));
  data += sspiBytes;
  field(82, "", 0);
  field(86, "", 0);
  std::string head;
  // The first word is the total length of the fixed part plus data, known only after every field
  // has been appended.
  U32Le(head, static_cast<uint32_t>(94 + data.size()));
  U32Le(head, 0x74000004);
  U32Le(head, 4096);
  login.replace(0, head.size(), head);
  login[25] = static_cast<char>(sspi ? 0x80 : 0x00);
  SendPacket(0x10, 1, login + data);
  return ReadReply(std::chrono::seconds(10));
}

bool TdsTestClient::LoggedIn(const std::vector<TdsEvent>& events) {
  for (const TdsEvent& e : events) {
    if (e.kind == TdsEvent::kLoginAck) {
      return true;
    }
  }
  return false;
}

void TdsTestClient::SendBatch(const std::u16string& sql) {
  std::string payload;
  // ALL_HEADERS with the transaction descriptor header.
  U32Le(payload, 22);
  U32Le(payload, 18);
  U16Le(payload, 2);
  payload.append(8, '\0');
  U32Le(payload, 1);
  payload += Ucs2(sql);
  // The payload is cut into 4088-byte pieces so that each packet is at most 4096 bytes with its
  // header; 5000 bytes go as 4088 and then 912. Only the last piece has status 1.
  const std::size_t body = 4096 - 8;
  for (std::size_t at = 0; at < payload.size() || at == 0; at += body) {
    const bool last = at + body >= payload.size();
    SendPacket(0x01, last ? 1 : 0, payload.substr(at, body));
    if (last) {
      break;
    }
  }
}

void TdsTestClient::SendAttention() {
  SendPacket(0x06, 1, "");
}

bool TdsTestClient::ReadPacket(std::string& payload, Clock::time_point deadline) {
  auto readExact = [&](char* into, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
        return false;
      }
      ssize_t r = recv(fd_, into + got, n - got, 0);
      if (r <= 0) {
        return false;
      }
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  char header[8];
  if (!readExact(header, 8)) {
    return false;
  }
  // The big-endian length includes the 8-byte header, so a value below 8 is rejected.
  const std::size_t length =
      (static_cast<uint8_t>(header[2]) << 8) | static_cast<uint8_t>(header[3]);
  if (length < 8) {
    return false;
  }
  payload.assign(length - 8, '\0');
  if (!readExact(payload.data(), length - 8)) {
    return false;
  }
  // ReadReply uses this to know that no further packet of the message follows.
  endOfMessage_ = (header[1] & 1) != 0;
  return true;
}

bool TdsTestClient::Need(std::size_t n, Clock::time_point deadline) {
  while (stream_.size() - pos_ < n) {
    std::string payload;
    if (!ReadPacket(payload, deadline)) {
      return false;
    }
    // Consumed bytes are dropped before the append, so stream_ holds only unread data.
    stream_.erase(0, pos_);
    pos_ = 0;
    stream_ += payload;
  }
  return true;
}

bool TdsTestClient::NextEvent(TdsEvent& event, Clock::time_point deadline) {
  // These readers do no bounds checks; each token case calls Need for the bytes before it reads
  // them.
  auto u8 = [&]() { return static_cast<uint8_t>(stream_[pos_++]); };
  auto u16 = [&]() {
    uint16_t v =
        static_cast<uint8_t>(stream_[pos_]) | (static_cast<uint8_t>(stream_[pos_ + 1]) << 8);
    pos_ += 2;
    return v;
  };
  auto u32 = [&]() {
    uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  };
  auto ucs2 = [&](std::size_t chars) {
    std::u16string s;
    for (std::size_t i = 0; i < chars; ++i) {
      s.push_back(static_cast<char16_t>(u16()));
    }
    return s;
  };
  for (;;) {
    if (!Need(1, deadline)) {
      return false;
    }
    const uint8_t token = u8();
    event = TdsEvent{};
    switch (token) {
      case 0xAA:
      case 0xAB: {
        if (!Need(2, deadline)) {
          return false;
        }
        const uint16_t len = u16();
        // len covers the rest of the token, so every read below is already buffered.
        if (!Need(len, deadline)) {
          return false;
        }
        event.at = Clock::now();
        event.kind = token == 0xAA ? TdsEvent::kError : TdsEvent::kInfo;
        event.number = static_cast<int32_t>(u32());
        event.state = u8();
        event.severity = u8();
        event.text = ucs2(u16());
        // The server name, procedure name and line number are read only to move pos_ past them.
        ucs2(u8());  // server
        ucs2(u8());  // procedure
        u32();       // line
        return true;
      }
      case 0xAD:
      case 0xE3: {
        if (!Need(2, deadline)) {
          return false;
        }
        const uint16_t len = u16();
        if (!Need(len, deadline)) {
          return false;
        }
        // Only the kind of these tokens is reported; their bodies are skipped.
        pos_ += len;
        event.at = Clock::now();
        event.kind = token == 0xAD ? TdsEvent::kLoginAck : TdsEvent::kEnvChange;
        return true;
      }
      case 0xFD:
      case 0xFE:
      case 0xFF:
        // These tokens are 12 bytes: a status, a skipped word, and a 64-bit row count built from
        // two 32-bit halves.
        if (!Need(12, deadline)) {
          return false;
        }
        event.at = Clock::now();
        event.kind = TdsEvent::kDone;
        event.status = u16();
        u16();
        event.rowCount = u32();
        event.rowCount |= static_cast<uint64_t>(u32()) << 32;
        return true;
      case 0x81: {
        if (!Need(2, deadline)) {
          return false;
        }
        const uint16_t count = u16();
        // Each column metadata token replaces the types used to decode the rows that follow.
        columnTypes_.clear();
        for (uint16_t i = 0; i < count; ++i) {
          // The 7 bytes are a 4-byte user type, 2 flag bytes and the type byte; bit 0 of the flags
          // marks a nullable column.
          if (!Need(7, deadline)) {
            return false;
          }
          u32();
          const bool nullable = (u16() & 0x0001) != 0;
          const uint8_t type = u8();
          columnTypes_.push_back(type);
          const std::size_t info = TypeInfoLength(type);
          if (!Need(info, deadline)) {
            return false;
          }
          const std::string typeName =
              TypeName(type, stream_.substr(pos_, info)) + (nullable ? " NULL" : "");
          pos_ += info;
          if (!Need(1, deadline)) {
            return false;
          }
          const uint8_t nameLen = u8();
          if (!Need(nameLen * 2u, deadline)) {
            return false;
          }
          // Columns become "name type" joined by |, e.g. "id int|name nvarchar(50) NULL".
          event.text += (i ? u"|" : u"") + ucs2(nameLen) + u" " +
                        std::u16string(typeName.begin(), typeName.end());
        }
        event.at = Clock::now();
        event.kind = TdsEvent::kColumns;
        return true;
      }
      case 0xD1: {
        // Values are decoded by the types from the last metadata token and joined by |, e.g.
        // "1|NULL|abc".
        for (std::size_t i = 0; i < columnTypes_.size(); ++i) {
          if (i) {
            event.text += u"|";
          }
          const uint8_t type = columnTypes_[i];
          const bool longLength = UsesTwoByteLength(type);
          if (!Need(longLength ? 2 : 1, deadline)) {
            return false;
          }
          const uint16_t len = longLength ? u16() : u8();
          if ((longLength && len == 0xFFFF) || (!longLength && len == 0)) {
            event.text += u"NULL";
            continue;
          }
          if (!Need(len, deadline)) {
            return false;
          }
          event.text += ValueText(type, stream_.data() + pos_, len);
          pos_ += len;
        }
        event.at = Clock::now();
        event.kind = TdsEvent::kRow;
        return true;
      }
      default:
        // A token not handled above has no known length, so reading stops with an exception.
        throw std::runtime_error("unknown token " + std::to_string(token));
    }
  }
}

std::vector<TdsEvent> TdsTestClient::ReadReply(std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  std::vector<TdsEvent> events;
  TdsEvent e;
  for (;;) {
    if (!NextEvent(e, deadline)) {
      // Running out of data is accepted only right after a DONE event; anything else means the
      // reply ended early or timed out.
      if (events.empty() || events.back().kind != TdsEvent::kDone) {
        throw std::runtime_error("the reply ended early or took too long");
      }
      return events;
    }
    events.push_back(e);
    // A DONE with bit 0x0001 set is followed by more results, so the reply is complete only at a
    // DONE without it, with the buffer used up and the last packet marked as the end of the
    // message.
    if (e.kind == TdsEvent::kDone && !(e.status & 0x0001) && pos_ == stream_.size() &&
        endOfMessage_) {
      return events;
    }
  }
}

// Returns everything read up to and including the message; a timeout or end of data before it
// throws.
std::vector<TdsEvent> TdsTestClient::ReadUntilMessage(int32_t number, std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  std::vector<TdsEvent> events;
  TdsEvent e;
  while (NextEvent(e, deadline)) {
    events.push_back(e);
    if ((e.kind == TdsEvent::kInfo || e.kind == TdsEvent::kError) && e.number == number) {
      return events;
    }
  }
  throw std::runtime_error("message " + std::to_string(number) + " did not arrive");
}

// Incoming data is discarded until recv reports end of file or an error, both of which count as
// closed; a timeout returns false.
bool TdsTestClient::WaitClosed(std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      return false;
    }
    ssize_t r = recv(fd_, buffer, sizeof(buffer), 0);
    if (r <= 0) {
      return true;
    }
  }
}

}  // namespace corvan::test
