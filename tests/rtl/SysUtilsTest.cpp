/*
 * Tests the text-to-integer parsing and the blank trimming of the runtime library. Every accepted
 * text is checked through both entry points: TryStrToInt gives the value or nullopt, and StrToInt
 * gives the same value or raises EConvertError with a fixed message. Trim is checked on byte
 * strings and on UTF-16 strings, with the same rule for blanks at both ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "SysUtils.h"

namespace {

using namespace std::string_literals;

// After an optional sign, a prefix of $, x or 0x selects hexadecimal, and only spaces may come
// before it all.
TEST(TryStrToInt, Accepts) {
  struct Case {
    std::string text;
    int32_t value;
  };
  // Hexadecimal digits give a 32-bit pattern that is then read as signed, so "$FFFFFFFF" is -1 and
  // negating it gives 1; "-$80000000" stays INT_MIN, because negating INT_MIN wraps back to
  // itself.
  const std::vector<Case> cases = {
      {"0", 0},
      {"5", 5},
      {"  5", 5},
      {"007", 7},
      {"-01", -1},
      {"+7", 7},
      {"-0", 0},
      {"   -12", -12},
      {"00000000000000000000042", 42},  // leading zeros never overflow
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"$FF", 255},
      {"$ff", 255},
      {"x1A", 26},
      {"X1a", 26},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"+0x10", 16},
      {"  -x10", -16},
      {"$000000000FF", 255},
      {"$7FFFFFFF", INT_MAX},
      {"$FFFFFFFF", -1},  // the bit pattern, taken as signed
      {"$80000000", INT_MIN},
      {"-$80000000", INT_MIN},
      {"-$FFFFFFFF", 1},
  };
  // Both functions must agree on every case, so an accepted text never raises in StrToInt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TryStrToInt(c.text), c.value);
    EXPECT_EQ(StrToInt(c.text), c.value);
  }
}

// Tabs, trailing blanks, doubled or misplaced signs, embedded zero bytes, non-ASCII bytes, and
// values beyond 32 bits in either base are all refused.
TEST(TryStrToInt, Rejects) {
  const std::vector<std::string> texts = {
      "",
      "   ",
      "+",
      "-",
      "$",
      "x",
      "0x",
      "-$",
      "+0x",
      "5 ",
      " 5 ",
      "\t5",
      "1a",
      "abc",
      "1.0",
      "1e3",
      "--5",
      "+-5",
      "- 5",
      "$-5",
      "0x-5",
      "$ 5",
      "0xG",
      "00x5",
      "5\0"s,
      "\0"s
      "5",
      "2147483648",
      "-2147483649",
      "99999999999999999999",
      "$100000000",
      "-$100000000",
      "$FFFFFFFFFFFFFFFFFFFF",
      "\xa3\xb5",  // a full-width digit in GBK
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TryStrToInt(text), std::nullopt);
    try {
      StrToInt(text);
      ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
      // The message quotes the whole input as given, blanks and control bytes included.
      EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
      EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
  }
}

TEST(Trim, Ansi) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Blanks are bytes from 0 to 32 at either end, so "\x1f\x20\x21" keeps only 0x21 and zero bytes
  // inside stay.
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"a", "a"},
      {"  a b  ", "a b"},
      {"\t\r\n x\x01", "x"},
      {"\0a\0"s, "a"},
      {"\x1f\x20\x21", "\x21"},
      {"a\0b"s, "a\0b"s},  // nothing inside changes
      {" \xd6\xd0\xce\xc4 ", "\xd6\xd0\xce\xc4"},
      {"\x80\xa1", "\x80\xa1"},  // bytes of 0x80 and above are never blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Trim(c.text), c.trimmed);
  }
}

TEST(Trim, Wide) {
  struct Case {
    std::u16string text;
    std::u16string trimmed;
  };
  const std::vector<Case> cases = {
      {u"", u""},
      {u" \t\r\n", u""},
      {u"  a b  ", u"a b"},
      {u"\x1f\u4e2d\x20", u"\u4e2d"},
      {u"\0x\0"s, u"x"},
      {u"\u3000x\u00a0", u"\u3000x\u00a0"},  // only codes up to 32 are blanks
      {u"\u0120", u"\u0120"},                // a code whose low byte is a space
  };
  for (const Case& c : cases) {
    // A u16string cannot be streamed to an ostream, so the trace shows only the case's length.
    SCOPED_TRACE(testing::Message() << "length " << c.text.size());
    EXPECT_EQ(Trim(c.text), c.trimmed);
  }
}

}  // namespace
