// The runtime-library pieces every layer shares: the 8-bit string type, the exception
// hierarchy with 8-bit messages, trimming and the integer reading.
//
// Thread: everything here is stateless and may be called from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// A counted 8-bit string in the system code page (GBK). Any byte may stand anywhere, zero
// included; the length is the size, never a terminating zero.
using AnsiString = std::string;
// UTF-16 text, as the database layer and the widgets take it.
using WideString = std::u16string;

// Base of every error the system raises. Message holds 8-bit text in the system code page,
// exactly as it is shown in the default error box (before that box appends its ".").
class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  const AnsiString& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // Class name as the fatal-error box names it ("EConvertError", ...).
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  AnsiString message_;
};

#define CORVAN_DECLARE_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// "'%s' is not a valid integer value" and the other conversion failures.
CORVAN_DECLARE_EXCEPTION(EConvertError, Exception);
// "Range check error": an index or count outside what a routine can address.
CORVAN_DECLARE_EXCEPTION(ERangeError, Exception);
// A file-system operation that failed (a folder that cannot be entered, ...).
CORVAN_DECLARE_EXCEPTION(EInOutError, Exception);

// Removes every leading and trailing character of code 32 or below (blanks and control
// characters); nothing inside the text changes. Bytes of 0x80 and above are kept, so a
// double-byte GBK character is never cut.
AnsiString Trim(std::string_view text);
WideString Trim(std::u16string_view text);

// The integer reading: optional leading spaces, at most one sign, then decimal digits or a
// "$", "x" or "0x" prefix (x in either case) with hexadecimal digits, and nothing after them.
// Decimal must fit a signed 32-bit integer; hexadecimal must fit 32 bits and is taken as the
// signed value with that bit pattern (negated after "-"). Anything else is rejected.
std::optional<int32_t> TryStrToInt(std::string_view text);
// As TryStrToInt; a rejected text raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);
// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);
// Decimal text: no leading zeros, "0" for zero, "-" in front of a negative value.
AnsiString IntToStr(int64_t value);
