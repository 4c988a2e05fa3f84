/*
 * Converts text between UTF-16LE bytes, UTF-8 and code page 1252, and compares names without case.
 * UTF-8 work is passed to WideToUtf8 and Utf8ToWide. For code page 1252, code units below 0x80,
 * from 0xA0 to 0xFF and the five unassigned positions map to the same byte value; the other 1252
 * characters are looked up in two parallel tables, and anything else becomes '?'. FoldCase, shared
 * by EqualsNoCase and UpperCase, uppercases only ASCII and Latin-1 letters.
 */
#include "Text.h"

#include <algorithm>
#include <iterator>

#include "CodePage.h"

namespace standin {
namespace {

// Characters of code page 1252 in 0x80..0x9F other than the five unassigned positions (which
// the conversion passes through unchanged).
constexpr char16_t kCp1252High[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                    0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                    0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};

// The byte positions of kCp1252High, in the same order.
constexpr uint8_t kCp1252HighBytes[] = {0x80, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
                                        0x8A, 0x8B, 0x8C, 0x8E, 0x91, 0x92, 0x93, 0x94, 0x95,
                                        0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F};
// ToDefaultCodePage picks a byte by the character's index in kCp1252High, so both tables must stay
// the same length and order.
static_assert(std::size(kCp1252HighBytes) == std::size(kCp1252High));

// These five code units pass through as the byte of the same value.
bool IsUnassignedCp1252(char16_t c) {
  return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

bool InCp1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || IsUnassignedCp1252(c)) {
    return true;
  }
  return std::find(std::begin(kCp1252High), std::end(kCp1252High), c) != std::end(kCp1252High);
}

// a..z and 0xE0..0xFE except 0xF7 move down by 0x20, so 0xE9 becomes 0xC9; 0xFF and everything
// beyond Latin-1 stay unchanged.
char16_t FoldCase(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    return static_cast<char16_t>(c - 0x20);
  }
  return c;
}

}  // namespace

std::u16string FromUtf16Le(const uint8_t* data, std::size_t byteCount) {
  std::u16string text;
  text.reserve(byteCount / 2);
  // Low byte first; with 5 bytes the loop reads units from bytes 0-1 and 2-3 and ignores byte 4.
  for (std::size_t i = 0; i + 1 < byteCount; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return text;
}

void AppendUtf16Le(std::string& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
}

std::string ToUtf8(std::u16string_view text) {
  return WideToUtf8(text);
}

std::u16string FromUtf8(std::string_view text) {
  return Utf8ToWide(text);
}

std::u16string NarrowToDefaultCodePage(std::u16string_view text) {
  std::u16string out(text);
  // The result stays UTF-16, with each unit that is not in code page 1252 replaced by '?'.
  for (char16_t& c : out) {
    if (!InCp1252(c)) {
      c = u'?';
    }
  }
  return out;
}

std::string ToDefaultCodePage(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || IsUnassignedCp1252(c)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // U+20AC is found at index 0 and becomes byte 0x80; a unit missing from the table, such as
    // U+4E2D, becomes '?'.
    const auto* high = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
    out.push_back(high == std::end(kCp1252High)
                      ? '?'
                      : static_cast<char>(kCp1252HighBytes[high - std::begin(kCp1252High)]));
  }
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Different lengths never match, because folding maps each unit to exactly one unit.
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) {
      return false;
    }
  }
  return true;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    c = FoldCase(c);
  }
  return out;
}

}  // namespace standin
