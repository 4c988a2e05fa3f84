// Text conversions of the stand-in: UTF-16LE on the wire, UTF-8 for file names and logs, and the
// server's 8-bit default code page (Windows-1252, SQL_Latin1_General_CP1) for plain literals.
//
// Thread: stateless; callable from any thread. Failure: never throws; unpaired surrogates and
// malformed UTF-8 become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

// Reads `byteCount` bytes of UTF-16LE (an odd last byte is dropped).
std::u16string FromUtf16Le(const uint8_t* data, std::size_t byteCount);
void AppendUtf16Le(std::string& out, std::u16string_view text);

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
inline std::u16string U16(std::string_view ascii) {
  return FromUtf8(ascii);
}

// What a plain '...' literal becomes on a server whose default code page is 1252: every UTF-16
// code unit that the code page cannot hold turns into '?', as the real conversion does.
std::u16string NarrowToDefaultCodePage(std::u16string_view text);
// The bytes of `text` in code page 1252, as a char or varchar value of the default collation
// carries them; what the code page cannot hold becomes '?'.
std::string ToDefaultCodePage(std::u16string_view text);

// Case-insensitive comparison for identifiers and names (the default collation is
// case-insensitive); letters beyond Latin-1 compare by their code units.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string UpperCase(std::u16string_view text);

}  // namespace standin
