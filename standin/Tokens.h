// Writers of the reply tokens a TDS 7.4 client expects from SQL Server: LOGINACK, ENVCHANGE,
// INFO/ERROR, DONE and result sets (COLMETADATA, ROW) of the column types SQL Server's own
// system result sets use: nvarchar, char, bigint, int, numeric, bit, uniqueidentifier and
// varbinary, each nullable.
//
// Thread: a TokenStream belongs to one session thread. Failure: never throws (strings longer
// than their length prefix allows are cut).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace standin {

enum DoneStatus : uint16_t {
  kDoneFinal = 0x0000,
  kDoneMore = 0x0001,
  kDoneError = 0x0002,
  kDoneCount = 0x0010,
  kDoneAttention = 0x0020,
};

enum EnvChangeType : uint8_t {
  kEnvDatabase = 1,
  kEnvLanguage = 2,
  kEnvPacketSize = 4,
  kEnvCollation = 7,
};

// One server message as INFO (class 10 and below) or ERROR (above 10) carries it.
struct ServerMessage {
  int32_t number = 0;
  uint8_t state = 1;
  uint8_t severity = 0;
  std::u16string text;
  int32_t line = 1;
};

// char and nvarchar carry the default collation; numeric has scale 0.
enum class ColumnType { kNVarChar, kChar, kBigInt, kInt, kNumeric, kBit, kGuid, kVarBinary };

struct ColumnSpec {
  std::u16string name;
  ColumnType type = ColumnType::kNVarChar;
  // Characters of nvarchar and char, bytes of varbinary; longer values are cut.
  uint16_t maxLength = 128;
  bool nullable = false;
  uint8_t precision = 0;  // numeric only: 1 to 38 digits
};

// A uniqueidentifier in SQL Server's byte order: the first three groups little-endian.
struct Guid {
  std::array<uint8_t, 16> bytes{};
};

// One value of a row. NULL (monostate) fits every column; text fits nvarchar and char (char
// narrows it to the default code page and pads it with blanks), a number bigint, int and numeric,
// bool bit, Guid uniqueidentifier, and a byte string varbinary. A value that does not fit its
// column is sent as NULL.
using Value = std::variant<std::monostate, std::u16string, int64_t, bool, Guid, std::string>;
using RowValues = std::vector<Value>;

class TokenStream {
 public:
  explicit TokenStream(std::u16string serverName) : serverName_(std::move(serverName)) {}

  void LoginAck(uint32_t tdsVersion, std::u16string_view progName, uint32_t progVersion);
  void EnvChange(EnvChangeType type, std::u16string_view newValue, std::u16string_view oldValue);
  void EnvChangeCollation(std::string_view collation);
  // INFO for severity 10 and below, ERROR above.
  void Message(const ServerMessage& message);
  void Done(uint16_t status, uint16_t currentCommand, uint64_t rowCount);
  void ColumnMetadata(const std::vector<ColumnSpec>& columns);
  void Row(const std::vector<ColumnSpec>& columns, const RowValues& values);

  const std::string& Bytes() const { return bytes_; }
  bool Empty() const { return bytes_.empty(); }
  std::string Take();

 private:
  std::u16string serverName_;
  std::string bytes_;
};

// Collation of SQL_Latin1_General_CP1_CI_AS, as sent in ENVCHANGE and COLMETADATA.
extern const std::string_view kDefaultCollation;

}  // namespace standin
