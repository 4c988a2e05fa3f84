// The system's 8-bit code page, GBK (Windows code page 936), as on a Simplified-Chinese
// workstation: the program's own texts, the settings file and the registry store hold GBK
// bytes, so that files written on such a workstation load here unchanged.
//
// Bytes that are not valid GBK are never lost: AnsiToWide maps each such byte b to the lone
// surrogate U+DC00+b, which widgets show as a replacement character, and WideToAnsi maps it
// back to b. Only characters that GBK cannot hold become "?" on the way to 8 bits.
//
// Thread: any thread; each thread keeps its own converter state.
#pragma once

#include <string_view>

#include "SysUtils.h"

// GBK bytes to UTF-16. Never fails.
WideString AnsiToWide(std::string_view text);
// UTF-16 to GBK bytes. Never fails: a character GBK lacks becomes "?", a lone surrogate
// U+DC80..U+DCFF becomes the byte it stands for, any other lone surrogate becomes "?".
AnsiString WideToAnsi(std::u16string_view text);

// UTF-8 (source files, logs, terminals) to and from GBK. Invalid bytes on either side become
// U+FFFD / "?" here: these conversions serve display and literals, not stored values.
AnsiString Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view text);

// UTF-16 to and from UTF-8, with the same replacement rules.
std::string WideToUtf8(std::u16string_view text);
WideString Utf8ToWide(std::string_view utf8);

// Byte length (1 or 2) of the character that starts at text[index] (index < text.size()): 2 for
// a GBK lead byte (0x81..0xFE) followed by a trail byte (0x40..0xFE but 0x7F), else 1. Parsers
// step with it so that a trail byte such as "\" (0x5C) or "]" (0x5D) is never taken for the
// ASCII character of that value.
size_t AnsiCharLength(std::string_view text, size_t index);

// Equal without regard to the case of ASCII letters, character by character: the two bytes of a
// double-byte character are compared as they are, so a trail byte that looks like a letter never
// folds. How the settings stores match section, key and value names.
bool AnsiSameText(std::string_view a, std::string_view b);
