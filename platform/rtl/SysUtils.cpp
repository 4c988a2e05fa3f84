/*
 * Trimming, hexadecimal digit values and the integer reading and writing, all stateless.
 */
#include "SysUtils.h"

namespace {

template <typename Char>
std::basic_string<Char> TrimImpl(std::basic_string_view<Char> text) {
  // The cast to unsigned keeps bytes of 0x80 and above out of the blank set; as signed chars they
  // would compare below 32 and be trimmed.
  auto isBlank = [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) <= 32; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin]))
    ++begin;
  while (end > begin && isBlank(text[end - 1]))
    --end;
  return std::basic_string<Char>(text.substr(begin, end - begin));
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

AnsiString Trim(std::string_view text) {
  return TrimImpl(text);
}
WideString Trim(std::u16string_view text) {
  return TrimImpl(text);
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size())
    return std::nullopt;  // no digits at all

  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit =
        hex ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0)
      return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Since value is at most 0xFFFFFFFF before each step, one more digit keeps it below 2^36.
    if (value > 0xFFFFFFFFull)
      return std::nullopt;  // stops growth long before uint64 overflow
  }
  if (hex) {
    auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Example: "$FFFFFFFF" gives -1; "-$1" negates 1 to the pattern 0xFFFFFFFF, also -1;
    // "-$80000000" stays INT32_MIN.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  if (negative) {
    // 2147483648 is accepted only with a minus sign and gives INT32_MIN. It is negated in 64 bits
    // because the positive value does not fit an int32.
    if (value > 2147483648ull)
      return std::nullopt;
    return static_cast<int32_t>(-static_cast<int64_t>(value));
  }
  if (value > 2147483647ull)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text) {
  if (auto value = TryStrToInt(text))
    return *value;
  throw EConvertError("'" + AnsiString(text) + "' is not a valid integer value");
}

AnsiString IntToStr(int64_t value) {
  return std::to_string(value);
}
