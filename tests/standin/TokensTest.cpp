// The column types of result sets on the wire, byte for byte as MS-TDS lays them out: the
// TYPE_INFO of COLMETADATA and the value in a ROW, NULL included, for every type the stand-in
// sends; and the code page 1252 bytes of char values.
#include <gtest/gtest.h>

#include <string>

#include "Text.h"
#include "Tokens.h"

namespace standin {
namespace {

// Bytes become uppercase two-digit hex separated by single spaces, e.g. "\x01\xFF" gives "01 FF";
// an empty input gives an empty string.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (!out.empty()) {
      out += ' ';
    }
    // High nibble first, then low.
    out += {kDigits[b >> 4], kDigits[b & 15]};
  }
  return out;
}

struct Encoded {
  std::string typeInfo;
  std::string value;
};

// A one-column result set named "c": what COLMETADATA says of the column's type, and the
// column's bytes in the ROW.
Encoded Encode(const ColumnSpec& spec, const Value& value) {
  TokenStream tokens(u"S");
  tokens.ColumnMetadata({spec});
  // Take is called after each token, so meta holds only the COLMETADATA token and row only the
  // ROW.
  const std::string meta = tokens.Take();
  tokens.Row({spec}, {value});
  const std::string row = tokens.Take();
  // Token, column count, user type and flags before; the name "c" after.
  constexpr std::size_t kBefore = 1 + 2 + 4 + 2;
  // One length byte plus the single UTF-16 unit of "c".
  constexpr std::size_t kName = 1 + 2;
  // The value is the row without its leading token byte.
  return {meta.substr(kBefore, meta.size() - kBefore - kName), row.substr(1)};
}

// Bytes A0 to AF, all different, so the expected row shows that they go out in this order.
Guid SomeGuid() {
  Guid g;
  for (std::size_t i = 0; i < g.bytes.size(); ++i) {
    g.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return g;
}

struct Case {
  const char* what;
  ColumnSpec spec;
  Value value;
  const char* typeInfo;
  const char* bytes;
};

TEST(Tokens, EveryColumnTypeAndItsNull) {
  const char* kCollation = "09 04 D0 00 34";
  // E7 is the type, and 08 01 is 0x0108 = 264 bytes, twice the 132 characters of the spec.
  const std::string nvarchar = std::string("E7 08 01 ") + kCollation;
  const std::string char1 = std::string("AF 01 00 ") + kCollation;
  const std::string char3 = std::string("AF 03 00 ") + kCollation;
  // Numeric type info is 6C, a length, then precision and scale; 6291456 is 0x600000, sent as sign
  // 01 and then 00 00 60; precision 9 takes 5 bytes, 19 takes 9, and 20 or 25 take 13; INT64_MIN's
  // magnitude 2^63 ends in 80 after sign 00.
  const Case cases[] = {
      {"nvarchar",
       {u"c", ColumnType::kNVarChar, 132, true},
       std::u16string(u"D\u4e2d"),
       nvarchar.c_str(),
       "04 00 44 00 2D 4E"},
      {"nvarchar NULL",
       {u"c", ColumnType::kNVarChar, 132, true},
       Value(),
       nvarchar.c_str(),
       "FF FF"},
      {"char", {u"c", ColumnType::kChar, 1}, std::u16string(u"D"), char1.c_str(), "01 00 44"},
      {"char padded, 1252 bytes",
       {u"c", ColumnType::kChar, 3},
       std::u16string(u"\u00e9\u20ac"),
       char3.c_str(),
       "03 00 E9 80 20"},
      {"char outside 1252, cut",
       {u"c", ColumnType::kChar, 1},
       std::u16string(u"\u4e2dx"),
       char1.c_str(),
       "01 00 3F"},
      {"char NULL", {u"c", ColumnType::kChar, 1, true}, Value(), char1.c_str(), "FF FF"},
      {"bigint", {u"c", ColumnType::kBigInt}, int64_t{-2}, "26 08", "08 FE FF FF FF FF FF FF FF"},
      {"int", {u"c", ColumnType::kInt}, int64_t{512}, "26 04", "04 00 02 00 00"},
      {"int NULL", {u"c", ColumnType::kInt, 0, true}, Value(), "26 04", "00"},
      {"numeric(20,0)",
       {u"c", ColumnType::kNumeric, 0, false, 20},
       int64_t{6291456},
       "6C 0D 14 00",
       "0D 01 00 00 60 00 00 00 00 00 00 00 00 00"},
      {"numeric(25,0) negative",
       {u"c", ColumnType::kNumeric, 0, false, 25},
       int64_t{-5},
       "6C 0D 19 00",
       "0D 00 05 00 00 00 00 00 00 00 00 00 00 00"},
      {"numeric(9,0)",
       {u"c", ColumnType::kNumeric, 0, false, 9},
       int64_t{7},
       "6C 05 09 00",
       "05 01 07 00 00 00"},
      {"numeric(19,0) largest negative",
       {u"c", ColumnType::kNumeric, 0, false, 19},
       int64_t{INT64_MIN},
       "6C 09 13 00",
       "09 00 00 00 00 00 00 00 00 80"},
      {"numeric NULL", {u"c", ColumnType::kNumeric, 0, true, 25}, Value(), "6C 0D 19 00", "00"},
      {"bit", {u"c", ColumnType::kBit}, true, "68 01", "01 01"},
      {"bit false", {u"c", ColumnType::kBit}, false, "68 01", "01 00"},
      {"bit NULL", {u"c", ColumnType::kBit, 0, true}, Value(), "68 01", "00"},
      {"uniqueidentifier",
       {u"c", ColumnType::kGuid},
       SomeGuid(),
       "24 10",
       "10 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"},
      {"uniqueidentifier NULL", {u"c", ColumnType::kGuid, 0, true}, Value(), "24 10", "00"},
      {"varbinary, cut",
       {u"c", ColumnType::kVarBinary, 2},
       std::string("\x01\xFF\x02", 3),
       "A5 02 00",
       "02 00 01 FF"},
      {"varbinary NULL", {u"c", ColumnType::kVarBinary, 32, true}, Value(), "A5 20 00", "FF FF"},
      {"a value of another kind is NULL",
       {u"c", ColumnType::kBit, 0, true},
       int64_t{1},
       "68 01",
       "00"},
  };
  // c.what names the failing case.
  for (const Case& c : cases) {
    const Encoded e = Encode(c.spec, c.value);
    EXPECT_EQ(Hex(e.typeInfo), c.typeInfo) << c.what;
    EXPECT_EQ(Hex(e.value), c.bytes) << c.what;
  }
}

TEST(Tokens, NullableFlagInColumnMetadata) {
  TokenStream tokens(u"S");
  tokens.ColumnMetadata({{u"a", ColumnType::kBit, 0, true}, {u"b", ColumnType::kBit, 0, false}});
  // Per column: four zero bytes of user type, flags 01 00 for nullable a and 00 00 for b, type 68
  // 01, then a name length of 01 and the name in UTF-16.
  EXPECT_EQ(Hex(tokens.Take()),
            "81 02 00 00 00 00 00 01 00 68 01 01 61 00 00 00 00 00 00 00 68 01 01 62 00");
}

TEST(Text, DefaultCodePageBytes) {
  // Euro goes to 80, U+201A to 82, U+0178 to 9F and U+017E to 9E, U+0081 stays 81, and the CJK
  // character and U+0100 fall back to 3F like the literal "?".
  EXPECT_EQ(Hex(ToDefaultCodePage(u"A\u00ff\u20ac\u201a\u0178\u017e\u0081?\u4e2d\u0100")),
            "41 FF 80 82 9F 9E 81 3F 3F 3F");
}

}  // namespace
}  // namespace standin
