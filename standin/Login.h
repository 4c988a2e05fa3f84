// The two requests that open a session: PRELOGIN and LOGIN7.
//
// Thread: stateless. Failure: ParsePrelogin and ParseLogin7 throw ProtocolError for a payload
// whose lengths or offsets do not fit it; the session then closes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace standin {

class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ClientEncryption { kOff, kOn, kNotSupported, kRequired, kAbsent };

struct Prelogin {
  ClientEncryption encryption = ClientEncryption::kAbsent;
};

Prelogin ParsePrelogin(std::string_view payload);
// Our answer: version, encryption not supported, no instance, no MARS.
std::string BuildPreloginReply();

struct Login7 {
  uint32_t tdsVersion = 0;
  uint32_t packetSize = 0;
  std::u16string hostName;
  std::u16string userName;
  std::u16string password;
  std::u16string appName;
  std::u16string language;
  std::u16string database;
  // SSPI/NTLM/Kerberos data or the integrated-security flag: no SQL login to check.
  bool integrated = false;
};

Login7 ParseLogin7(std::string_view payload);

// TDS versions as LOGIN7 and LOGINACK carry them.
constexpr uint32_t kTds74 = 0x74000004;
constexpr uint32_t kTds71 = 0x71000001;

}  // namespace standin
