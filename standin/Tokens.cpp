/*
 * Serializes TDS response tokens into the growing buffer bytes_, one token per method call, and
 * Take hands the whole buffer off and leaves it empty for the next response. Tokens with a
 * two-byte length reserve that field with zero, write their body, then PutLength backpatches it.
 * Integers are written little-endian except the two version fields of LoginAck, and strings go out
 * as UTF-16LE with a character count. A ROW token carries no column types itself, so Row must
 * receive the same column list the preceding ColumnMetadata was written with.
 */
#include "Tokens.h"

#include "Text.h"

namespace standin {
namespace {

constexpr uint8_t kTokenLoginAck = 0xAD;
constexpr uint8_t kTokenEnvChange = 0xE3;
constexpr uint8_t kTokenInfo = 0xAB;
constexpr uint8_t kTokenError = 0xAA;
constexpr uint8_t kTokenDone = 0xFD;
constexpr uint8_t kTokenColMetadata = 0x81;
constexpr uint8_t kTokenRow = 0xD1;
constexpr uint8_t kTypeNVarChar = 0xE7;
constexpr uint8_t kTypeBigChar = 0xAF;
constexpr uint8_t kTypeIntN = 0x26;
constexpr uint8_t kTypeNumericN = 0x6C;
constexpr uint8_t kTypeBitN = 0x68;
constexpr uint8_t kTypeGuid = 0x24;
constexpr uint8_t kTypeBigVarBinary = 0xA5;
// A two-byte length of this value marks NULL for nvarchar, char and varbinary values.
constexpr uint16_t kNullLength = 0xFFFF;
// Message texts are cut to this many characters.
constexpr std::size_t kMaxMessageChars = 4000;

void U8(std::string& out, uint8_t v) {
  out.push_back(static_cast<char>(v));
}
// Little-endian: U16Le(out, 0x1234) appends 0x34 then 0x12; the wider writers chain it low half
// first.
void U16Le(std::string& out, uint16_t v) {
  U8(out, v & 0xFF);
  U8(out, v >> 8);
}
void U32Le(std::string& out, uint32_t v) {
  U16Le(out, v & 0xFFFF);
  U16Le(out, v >> 16);
}
void U64Le(std::string& out, uint64_t v) {
  U32Le(out, v & 0xFFFFFFFF);
  U32Le(out, v >> 32);
}
// Big-endian, used only for LoginAck's version fields.
void U32Be(std::string& out, uint32_t v) {
  U8(out, v >> 24);
  U8(out, (v >> 16) & 0xFF);
  U8(out, (v >> 8) & 0xFF);
  U8(out, v & 0xFF);
}
// String with a one-byte character count.
void BVarChar(std::string& out, std::u16string_view s) {
  // The count is in UTF-16 units, so at most 255 units (510 bytes) follow the count byte.
  s = s.substr(0, 255);
  U8(out, static_cast<uint8_t>(s.size()));
  AppendUtf16Le(out, s);
}
// String with a two-byte character count.
void UsVarChar(std::string& out, std::u16string_view s) {
  s = s.substr(0, 0x7FFF);
  U16Le(out, static_cast<uint16_t>(s.size()));
  AppendUtf16Le(out, s);
}
// Bytes of a numeric value of `precision` digits: a sign byte and the magnitude, as SQL Server
// sizes it.
uint8_t NumericBytes(uint8_t precision) {
  // Precision 18 gives 9 bytes: one sign byte and 8 magnitude bytes.
  if (precision <= 9) {
    return 5;
  }
  if (precision <= 19) {
    return 9;
  }
  return precision <= 28 ? 13 : 17;
}

void NumericValue(std::string& out, uint8_t precision, int64_t value) {
  const uint8_t size = NumericBytes(precision);
  U8(out, size);
  // The sign byte is 1 for zero or positive values and 0 for negative ones; the magnitude follows
  // low byte first in size - 1 bytes. Precision 10, value -300: 9, 0, 0x2C, 0x01, then six zero
  // bytes.
  U8(out, value < 0 ? 0 : 1);
  // The magnitude of INT64_MIN does not fit int64_t but does fit uint64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  for (uint8_t i = 1; i < size; ++i) {
    U8(out, static_cast<uint8_t>(magnitude & 0xFF));
    magnitude >>= 8;
  }
}

void PutLength(std::string& out, std::size_t at) {
  // `at` is where the two-byte length field starts, and the length covers only the bytes after it;
  // a LoginAck with a four-character program name has 1 + 4 + 9 + 4 = 18.
  const std::size_t length = out.size() - at - 2;
  out[at] = static_cast<char>(length & 0xFF);
  out[at + 1] = static_cast<char>((length >> 8) & 0xFF);
}

// One value of a ROW token in the form its column's type gives it.
void PutValue(std::string& out, const ColumnSpec& c, const Value& v) {
  // A value whose alternative does not match the column's type is written as NULL, e.g. text in an
  // int column.
  const std::u16string* text = std::get_if<std::u16string>(&v);
  const int64_t* number = std::get_if<int64_t>(&v);
  switch (c.type) {
    case ColumnType::kNVarChar:
      if (!text) {
        U16Le(out, kNullLength);
      } else {
        // maxLength counts characters here, but the length written counts bytes, twice the number
        // of units kept.
        const std::u16string_view s = std::u16string_view(*text).substr(0, c.maxLength);
        U16Le(out, static_cast<uint16_t>(s.size() * 2));
        AppendUtf16Le(out, s);
      }
      break;
    case ColumnType::kChar:
      if (!text) {
        U16Le(out, kNullLength);
      } else {
        // char(n) is padded with blanks to its length, as SQL Server stores it.
        std::string narrow = ToDefaultCodePage(*text).substr(0, c.maxLength);
        // For maxLength 5, "ab" becomes "ab   " with length 5.
        narrow.resize(c.maxLength, ' ');
        U16Le(out, static_cast<uint16_t>(narrow.size()));
        out.append(narrow);
      }
      break;
    case ColumnType::kBigInt:
    case ColumnType::kInt:
      if (!number) {
        // A length byte of 0 is NULL for the fixed-size nullable types below.
        U8(out, 0);
      } else if (c.type == ColumnType::kBigInt) {
        U8(out, 8);
        U64Le(out, static_cast<uint64_t>(*number));
      } else {
        U8(out, 4);
        U32Le(out, static_cast<uint32_t>(*number));
      }
      break;
    case ColumnType::kNumeric:
      if (!number) {
        U8(out, 0);
      } else {
        NumericValue(out, c.precision, *number);
      }
      break;
    case ColumnType::kBit:
      if (const bool* bit = std::get_if<bool>(&v)) {
        U8(out, 1);
        U8(out, *bit ? 1 : 0);
      } else {
        U8(out, 0);
      }
      break;
    case ColumnType::kGuid:
      if (const Guid* guid = std::get_if<Guid>(&v)) {
        U8(out, 16);
        out.append(reinterpret_cast<const char*>(guid->bytes.data()), guid->bytes.size());
      } else {
        U8(out, 0);
      }
      break;
    case ColumnType::kVarBinary:
      if (const std::string* data = std::get_if<std::string>(&v)) {
        const std::string_view b = std::string_view(*data).substr(0, c.maxLength);
        U16Le(out, static_cast<uint16_t>(b.size()));
        out.append(b);
      } else {
        U16Le(out, kNullLength);
      }
      break;
  }
}

}  // namespace

// The five collation bytes written after the length of each character column in COLMETADATA.
const std::string_view kDefaultCollation("\x09\x04\xD0\x00\x34", 5);

void TokenStream::LoginAck(uint32_t tdsVersion, std::u16string_view progName,
                           uint32_t progVersion) {
  U8(bytes_, kTokenLoginAck);
  const std::size_t at = bytes_.size();
  U16Le(bytes_, 0);
  // Interface 1 (SQL); FreeTDS refuses any other value from a TDS 7 server.
  U8(bytes_, 1);
  U32Be(bytes_, tdsVersion);
  BVarChar(bytes_, progName);
  U32Be(bytes_, progVersion);
  PutLength(bytes_, at);
}

void TokenStream::EnvChange(EnvChangeType type, std::u16string_view newValue,
                            std::u16string_view oldValue) {
  U8(bytes_, kTokenEnvChange);
  const std::size_t at = bytes_.size();
  U16Le(bytes_, 0);
  U8(bytes_, type);
  BVarChar(bytes_, newValue);
  BVarChar(bytes_, oldValue);
  PutLength(bytes_, at);
}

void TokenStream::EnvChangeCollation(std::string_view collation) {
  U8(bytes_, kTokenEnvChange);
  const std::size_t at = bytes_.size();
  U16Le(bytes_, 0);
  U8(bytes_, kEnvCollation);
  // The collation is a length-prefixed new value; the old value is written with length 0.
  U8(bytes_, static_cast<uint8_t>(collation.size()));
  bytes_.append(collation);
  U8(bytes_, 0);
  PutLength(bytes_, at);
}

void TokenStream::Message(const ServerMessage& message) {
  // Severity above 10 makes an ERROR token, so severity 16 is an error while severity 10 is
  // informational.
  U8(bytes_, message.severity > 10 ? kTokenError : kTokenInfo);
  const std::size_t at = bytes_.size();
  U16Le(bytes_, 0);
  U32Le(bytes_, static_cast<uint32_t>(message.number));
  U8(bytes_, message.state);
  U8(bytes_, message.severity);
  // Long names inside a text must not overflow the token's 16-bit length.
  UsVarChar(bytes_, std::u16string_view(message.text).substr(0, kMaxMessageChars));
  // The server name comes from the serverName_ member; the procedure name after it is empty.
  BVarChar(bytes_, serverName_);
  BVarChar(bytes_, u"");
  U32Le(bytes_, static_cast<uint32_t>(message.line));
  PutLength(bytes_, at);
}

void TokenStream::Done(uint16_t status, uint16_t currentCommand, uint64_t rowCount) {
  U8(bytes_, kTokenDone);
  U16Le(bytes_, status);
  U16Le(bytes_, currentCommand);
  U64Le(bytes_, rowCount);
}

void TokenStream::ColumnMetadata(const std::vector<ColumnSpec>& columns) {
  U8(bytes_, kTokenColMetadata);
  U16Le(bytes_, static_cast<uint16_t>(columns.size()));
  for (const ColumnSpec& c : columns) {
    // Each column begins with a four-byte user type of zero, then flags whose low bit marks the
    // column nullable.
    U32Le(bytes_, 0);
    U16Le(bytes_, c.nullable ? 0x0001 : 0x0000);
    switch (c.type) {
      case ColumnType::kNVarChar:
        U8(bytes_, kTypeNVarChar);
        // The wire length is in bytes, so maxLength 128 becomes 256.
        U16Le(bytes_, static_cast<uint16_t>(c.maxLength * 2));
        bytes_.append(kDefaultCollation);
        break;
      case ColumnType::kChar:
        U8(bytes_, kTypeBigChar);
        U16Le(bytes_, c.maxLength);
        bytes_.append(kDefaultCollation);
        break;
      case ColumnType::kBigInt:
      case ColumnType::kInt:
        U8(bytes_, kTypeIntN);
        U8(bytes_, c.type == ColumnType::kBigInt ? 8 : 4);
        break;
      case ColumnType::kNumeric:
        U8(bytes_, kTypeNumericN);
        U8(bytes_, NumericBytes(c.precision));
        U8(bytes_, c.precision);
        U8(bytes_, 0);
        break;
      case ColumnType::kBit:
        U8(bytes_, kTypeBitN);
        U8(bytes_, 1);
        break;
      case ColumnType::kGuid:
        U8(bytes_, kTypeGuid);
        U8(bytes_, 16);
        break;
      case ColumnType::kVarBinary:
        U8(bytes_, kTypeBigVarBinary);
        U16Le(bytes_, c.maxLength);
        break;
    }
    BVarChar(bytes_, c.name);
  }
}

void TokenStream::Row(const std::vector<ColumnSpec>& columns, const RowValues& values) {
  U8(bytes_, kTokenRow);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A column with no value in `values` receives a default-constructed Value.
    PutValue(bytes_, columns[i], i < values.size() ? values[i] : Value());
  }
}

std::string TokenStream::Take() {
  std::string out;
  // Swapping leaves bytes_ empty, so the next token starts a new response.
  out.swap(bytes_);
  return out;
}

}  // namespace standin
