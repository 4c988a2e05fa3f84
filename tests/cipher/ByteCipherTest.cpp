/*
 * Tests the byte cipher and the digit coding: EncryptStr and DecryptStr against worked answers,
 * lengths and key ranges, then ZeroPad, StrToDigits and DigitsToStr on widths, limits and
 * malformed digit groups. Each cipher byte is the plain byte XORed with the high byte of a 16-bit
 * running key. That is why start keys below 256 pass the first byte through unchanged, and why key
 * bits above 15 change nothing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Qv_crypt32.h"

namespace {

using namespace std::string_literals;

// The three cipher inputs; only their low 16 bits count, as IgnoresKeyBitsAbove15 shows.
struct KeyTriple {
  int32_t startKey;
  int32_t multiplier;
  int32_t addend;
};

AnsiString AllByteValues() {
  AnsiString text;
  for (int value = 0; value < 256; ++value)
    text += static_cast<char>(value);
  return text;
}

AnsiString Repeat(const AnsiString& piece, size_t times) {
  AnsiString text;
  for (size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

// Worked by hand from the key step: k = (k + c) * multiplier + addend, modulo 2^16.
TEST(EncryptStr, KnownAnswers) {
  struct Case {
    AnsiString plain;
    KeyTriple keys;
    AnsiString enciphered;
  };
  // For "AB": 'A' (0x41) XOR the key's high byte 0x12 gives 0x53. With multiplier 1 and addend 0
  // the key stays at 0x12xx, so 'B' (0x42) gives 0x50.
  const std::vector<Case> cases = {
      {"AB", {0x1234, 1, 0}, "\x53\x50"},
      {"\x00\xff\x10\x41"s, {48271, 40503, 12829}, "\xbc\xd8\xf9\x05"},
      {"Corvan", {0x1234, 0x9E37, 0x321D}, "\x51\x2d\x87\x42\xe7\x0d"},
      // A plain byte equal to the key's high byte enciphers to byte 0.
      {"\x12", {0x1234, 7, 9}, "\x00"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(EncryptStr(c.plain, c.keys.startKey, c.keys.multiplier, c.keys.addend), c.enciphered);
    EXPECT_EQ(DecryptStr(c.enciphered, c.keys.startKey, c.keys.multiplier, c.keys.addend), c.plain);
  }
}

// Lengths around the 8-bit counter of the original, and texts made of byte 0.
TEST(EncryptStr, KeepsLengthAndIsUndoneByDecryptStr) {
  const std::vector<AnsiString> texts = {
      "",
      "a",
      "\0"s,
      "\0\0\0"s,
      "pass\0word"s,
      AllByteValues().substr(0, 255),
      AllByteValues(),
      Repeat("\xd6\xd0\0"s, 400),
  };
  // Negative keys, keys wider than 16 bits, all zeros and the integer extremes must all work.
  const std::vector<KeyTriple> keySets = {
      {0, 0, 0},        {1, 1, 1},       {0xFFFF, 0xFFFF, 0xFFFF},  {48271, 40503, 12829},
      {-1, -77, -9999}, {255, 2, 65536}, {INT_MIN, INT_MAX, 12345},
  };
  for (const AnsiString& text : texts) {
    for (const KeyTriple& k : keySets) {
      SCOPED_TRACE(testing::Message() << "length " << text.size() << " keys " << k.startKey << ","
                                      << k.multiplier << "," << k.addend);
      AnsiString enciphered = EncryptStr(text, k.startKey, k.multiplier, k.addend);
      ASSERT_EQ(enciphered.size(), text.size());
      EXPECT_EQ(DecryptStr(enciphered, k.startKey, k.multiplier, k.addend), text);
      // Decrypting text that was never enciphered still keeps its length.
      EXPECT_EQ(DecryptStr(text, k.startKey, k.multiplier, k.addend).size(), text.size());
    }
  }
}

TEST(EncryptStr, StartKeyBelow256LeavesFirstByteAndActsOnSecond) {
  // With startKey below 256 the high byte is 0, so 'A' passes unchanged. The key then becomes
  // startKey + 0x41: 0xFF gives 0x140, whose high byte 1 turns 'A' into '@', while 0 gives 0x41
  // and leaves 'A' as it is.
  for (int32_t startKey : {0, 1, 0x7F, 0xFF}) {
    SCOPED_TRACE(startKey);
    AnsiString enciphered = EncryptStr("AA", startKey, 1, 0);
    EXPECT_EQ(enciphered[0], 'A');
    // k = startKey + 'A' after the first byte; its high byte acts on the second.
    EXPECT_EQ(static_cast<uint8_t>(enciphered[1]), 'A' ^ ((startKey + 'A') >> 8));
  }
  EXPECT_NE(EncryptStr("AA", 0xFF, 1, 0)[1], EncryptStr("AA", 0x00, 1, 0)[1]);
}

TEST(EncryptStr, IgnoresKeyBitsAbove15) {
  const AnsiString text = AllByteValues();
  // Each wide triple equals its narrow one modulo 2^16: 0x51234 becomes 0x1234, -1 becomes 0xFFFF,
  // INT_MIN becomes 0 and -0x8000 becomes 0x8000.
  const std::vector<std::pair<KeyTriple, KeyTriple>> alike = {
      {{0x1234, 0x9E37, 0x321D}, {0x51234, 0x79E37, 0x7FFF321D}},
      {{0xFFFF, 0xFFFF, 0xFFFF}, {-1, -1, -1}},
      {{0, 0, 0}, {INT_MIN, 0x10000, -65536}},
      {{0x8000, 3, 5}, {-0x8000, 0x30003, 0x50005}},
  };
  for (const auto& [narrow, wide] : alike) {
    SCOPED_TRACE(wide.startKey);
    AnsiString enciphered = EncryptStr(text, narrow.startKey, narrow.multiplier, narrow.addend);
    EXPECT_EQ(EncryptStr(text, wide.startKey, wide.multiplier, wide.addend), enciphered);
    EXPECT_EQ(DecryptStr(enciphered, wide.startKey, wide.multiplier, wide.addend), text);
  }
}

TEST(EncryptStr, ChangedByteLeavesEarlierBytesAlone) {
  const AnsiString text = AllByteValues();
  const AnsiString enciphered = EncryptStr(text, 48271, 40503, 12829);
  // The key step feeds only on earlier bytes, so the bytes before the change match and the changed
  // byte differs.
  for (size_t at : {size_t{0}, size_t{1}, size_t{100}, size_t{255}}) {
    SCOPED_TRACE(at);
    AnsiString changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 0x5A);
    AnsiString other = EncryptStr(changed, 48271, 40503, 12829);
    EXPECT_EQ(other.substr(0, at), enciphered.substr(0, at));
    EXPECT_NE(other[at], enciphered[at]);
  }
}

TEST(ZeroPad, Widths) {
  struct Case {
    int32_t value;
    int32_t width;
    AnsiString expected;
  };
  // The zeros fill the width counting the sign and go in front of it. INT_MIN takes 11 characters,
  // so width 12 adds one zero. Widths of 1 or less, zero or negative, add nothing.
  const std::vector<Case> cases = {
      {0, 3, "000"},
      {5, 3, "005"},
      {255, 3, "255"},
      {42, 5, "00042"},
      {1234, 3, "1234"},  // never cut
      {2147483647, 5, "2147483647"},
      {7, 1, "7"},
      {7, 0, "7"},
      {7, -5, "7"},
      {0, INT_MIN, "0"},
      {-5, 3, "0-5"},  // the zeros go in front of the sign
      {-5, 2, "-5"},
      {-5, 1, "-5"},
      {INT_MIN, 12, "0-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width);
    EXPECT_EQ(ZeroPad(c.value, c.width), c.expected);
  }
}

TEST(StrToDigits, ThreeDigitsPerByte) {
  struct Case {
    AnsiString text;
    AnsiString digits;
  };
  // Each byte becomes its decimal value in three digits, so 0x0a gives 010.
  const std::vector<Case> cases = {
      {"", ""},
      {"\0"s, "000"},
      {"\xff\x00\x0a"s, "255000010"},
      {"A9", "065057"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(StrToDigits(c.text), c.digits);
    EXPECT_EQ(DigitsToStr(c.digits), c.text);
  }
}

TEST(StrToDigits, Takes255BytesAndRefuses256) {
  // Bytes 1 to 255 make the longest accepted input, 765 digits. Any input of 256 bytes or more
  // raises ERangeError.
  AnsiString longest = AllByteValues().substr(1, 255);
  AnsiString digits = StrToDigits(longest);
  EXPECT_EQ(digits.size(), 765u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), AnsiString::npos);
  EXPECT_EQ(DigitsToStr(digits), longest);

  for (size_t length : {256u, 1000u}) {
    try {
      StrToDigits(AnsiString(length, '\0'));
      ADD_FAILURE() << "no ERangeError for " << length << " bytes";
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(), "Range check error");
    }
  }
}

TEST(DigitsToStr, ReadsEachGroupModulo256) {
  struct Case {
    AnsiString digits;
    AnsiString bytes;
  };
  // Each group of three is read as an integer and kept modulo 256: 300 gives 44 (0x2c), 999 gives
  // 231 (0xe7) and -01 gives 255. Leading spaces and signs are read. The length check comes first,
  // so a length not divisible by 3 yields empty text without reading any group.
  const std::vector<Case> cases = {
      {"", ""},
      {"000", "\0"s},
      {"256", "\0"s},
      {"300", "\x2c"},
      {"999", "\xe7"},
      {"511255", "\xff\xff"},
      {"  5", "\x05"},
      {" 05", "\x05"},
      {"-01", "\xff"},
      {"-00", "\0"s},
      {"+01", "\x01"},
      {"$FF", "\xff"},  // the integer reading also takes hexadecimal groups
      {"x1f", "\x1f"},
      {"0x7", "\x07"},
      // A length that is not a multiple of 3 is no error, however valid the groups.
      {"1", ""},
      {"12", ""},
      {"0010", ""},
      {"00100", ""},
      {"abcd", ""},
      {Repeat("065", 1000), AnsiString(1000, 'A')},  // no limit on the digit side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits.substr(0, 12));
    EXPECT_EQ(DigitsToStr(c.digits), c.bytes);
  }
}

TEST(DigitsToStr, RejectsGroupsTheIntegerReadingRejects) {
  struct Case {
    AnsiString digits;
    AnsiString group;
  };
  // The message quotes the first group the reading refuses, not the whole text, so "065abc066"
  // names "abc". Trailing blanks and a leading tab are refused, while leading spaces are not.
  const std::vector<Case> cases = {
      {"abc", "abc"},         {"12 ", "12 "},   {"1 2", "1 2"},       {"   ", "   "},
      {"--1", "--1"},         {"0x ", "0x "},   {"065abc066", "abc"}, {"065066+-1", "+-1"},
      {"\0\0\0"s, "\0\0\0"s}, {"\t12", "\t12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    try {
      DigitsToStr(c.digits);
      ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + c.group + "' is not a valid integer value");
    }
  }
}

}  // namespace
