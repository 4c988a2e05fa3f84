/*
 * Parses the two messages a client sends before it is logged in, and builds the server's PRELOGIN
 * reply. ParsePrelogin walks the option list for the client's encryption setting.
 * BuildPreloginReply lays out its option headers first and their data after. ParseLogin7 checks
 * the declared length, reads the fixed part's fields and the password, and decides whether the
 * login asks for integrated security; malformed input throws ProtocolError.
 */
#include "Login.h"

#include "Framing.h"
#include "Text.h"

namespace standin {
namespace {

constexpr uint8_t kOptionVersion = 0x00;
constexpr uint8_t kOptionEncryption = 0x01;
constexpr uint8_t kOptionInstance = 0x02;
constexpr uint8_t kOptionThreadId = 0x03;
constexpr uint8_t kOptionMars = 0x04;
constexpr uint8_t kOptionTerminator = 0xFF;
constexpr uint8_t kEncryptNotSupported = 0x02;

constexpr std::size_t kLogin7FixedSize = 94;
constexpr std::size_t kLogin70FixedSize = 86;
constexpr uint8_t kIntegratedSecurity = 0x80;

uint8_t At(std::string_view s, std::size_t i) {
  return static_cast<uint8_t>(s[i]);
}
// PRELOGIN offsets and lengths are big-endian, unlike the little-endian LOGIN7 fields.
uint16_t Be16(std::string_view s, std::size_t i) {
  return (At(s, i) << 8) | At(s, i + 1);
}

// A UCS-2 field given by its offset and character count in the fixed part.
std::u16string Field(std::string_view login, std::size_t fixedAt, const char* name) {
  // The count is in UTF-16 code units of two bytes each; an empty field is returned without
  // checking its offset.
  const std::size_t offset = ReadLe16(login, fixedAt);
  const std::size_t bytes = static_cast<std::size_t>(ReadLe16(login, fixedAt + 2)) * 2;
  if (bytes == 0) {
    return {};
  }
  if (offset + bytes > login.size()) {
    throw ProtocolError(std::string("LOGIN7 field ") + name + " lies outside the packet");
  }
  return FromUtf16Le(reinterpret_cast<const uint8_t*>(login.data()) + offset, bytes);
}

}  // namespace

Prelogin ParsePrelogin(std::string_view payload) {
  Prelogin result;
  std::size_t i = 0;
  for (;;) {
    if (i >= payload.size()) {
      throw ProtocolError("PRELOGIN option list has no terminator");
    }
    const uint8_t option = At(payload, i);
    if (option == kOptionTerminator) {
      break;
    }
    if (i + 5 > payload.size()) {
      throw ProtocolError("PRELOGIN option header is truncated");
    }
    // Each option header is five bytes: the token, then a big-endian offset and length measured
    // from the start of the payload.
    const std::size_t offset = Be16(payload, i + 1);
    const std::size_t length = Be16(payload, i + 3);
    if (offset + length > payload.size()) {
      throw ProtocolError("PRELOGIN option lies outside the packet");
    }
    // Only the first byte of the encryption option is read, and other options are skipped; any
    // value above 0x02 counts as required.
    if (option == kOptionEncryption && length >= 1) {
      switch (At(payload, offset)) {
        case 0x00:
          result.encryption = ClientEncryption::kOff;
          break;
        case 0x01:
          result.encryption = ClientEncryption::kOn;
          break;
        case 0x02:
          result.encryption = ClientEncryption::kNotSupported;
          break;
        default:
          result.encryption = ClientEncryption::kRequired;
          break;
      }
    }
    i += 5;
  }
  return result;
}

std::string BuildPreloginReply() {
  struct Option {
    uint8_t token;
    std::string data;
  };
  // Version 16.0.1000 (major, minor, build big-endian, sub-build).
  const Option options[] = {
      {kOptionVersion, std::string("\x10\x00\x03\xE8\x00\x00", 6)},
      {kOptionEncryption, std::string(1, static_cast<char>(kEncryptNotSupported))},
      {kOptionInstance, std::string(1, '\0')},
      {kOptionThreadId, std::string()},
      {kOptionMars, std::string(1, '\0')},
  };
  const std::size_t count = sizeof(options) / sizeof(options[0]);
  // The data starts after every five-byte option header and the one-byte terminator: 5 × 5 + 1 =
  // 26. The option data then sits at offsets 26, 32, 33, 34 and 34, since the empty thread id
  // takes no room.
  std::size_t offset = count * 5 + 1;
  std::string head, body;
  for (const Option& o : options) {
    head.push_back(static_cast<char>(o.token));
    head.push_back(static_cast<char>(offset >> 8));
    head.push_back(static_cast<char>(offset & 0xFF));
    head.push_back(static_cast<char>(o.data.size() >> 8));
    head.push_back(static_cast<char>(o.data.size() & 0xFF));
    body += o.data;
    offset += o.data.size();
  }
  head.push_back(static_cast<char>(kOptionTerminator));
  return head + body;
}

Login7 ParseLogin7(std::string_view payload) {
  // A login shorter than the 86-byte fixed part cannot hold the field offsets read below.
  if (payload.size() < kLogin70FixedSize) {
    throw ProtocolError("LOGIN7 is shorter than its fixed part");
  }
  const uint32_t declared = ReadLe32(payload, 0);
  // The declared length must cover the fixed part and fit within the payload; any bytes after it
  // are ignored.
  if (declared < kLogin70FixedSize || declared > payload.size()) {
    throw ProtocolError("LOGIN7 length " + std::to_string(declared) + " does not match the packet");
  }
  const std::string_view login = payload.substr(0, declared);
  Login7 result;
  result.tdsVersion = ReadLe32(login, 4);
  result.packetSize = ReadLe32(login, 8);
  const uint8_t optionFlags2 = At(login, 25);
  result.hostName = Field(login, 36, "HostName");
  result.userName = Field(login, 40, "UserName");
  result.appName = Field(login, 48, "AppName");
  result.language = Field(login, 64, "Language");
  result.database = Field(login, 68, "Database");

  // The password travels with each byte's nibbles swapped and XORed with 0xA5.
  const std::size_t pwOffset = ReadLe16(login, 44);
  const std::size_t pwBytes = static_cast<std::size_t>(ReadLe16(login, 46)) * 2;
  if (pwBytes > 0) {
    if (pwOffset + pwBytes > login.size()) {
      throw ProtocolError("LOGIN7 field Password lies outside the packet");
    }
    std::string plain(login.substr(pwOffset, pwBytes));
    for (char& c : plain) {
      // Decoding reverses the client's steps, XOR first and nibble swap second. Example: 0xB6 XOR
      // 0xA5 is 0x13, which swaps to 0x31.
      uint8_t b = static_cast<uint8_t>(c) ^ 0xA5;
      c = static_cast<char>(((b << 4) | (b >> 4)) & 0xFF);
    }
    result.password = FromUtf16Le(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  }

  std::size_t sspiBytes = ReadLe16(login, 80);
  const std::size_t sspiOffset = ReadLe16(login, 78);
  // A 16-bit length of 0xFFFF defers to the 32-bit length at 90, which only a fixed part of at
  // least 94 bytes holds.
  if (login.size() >= kLogin7FixedSize && sspiBytes == 0xFFFF) {
    sspiBytes = ReadLe32(login, 90);
  }
  if (sspiBytes > 0 && sspiOffset + sspiBytes > login.size()) {
    throw ProtocolError("LOGIN7 SSPI data lies outside the packet");
  }
  // Integrated security follows either from the flag or from any SSPI data.
  result.integrated = (optionFlags2 & kIntegratedSecurity) != 0 || sspiBytes > 0;
  return result;
}

}  // namespace standin
