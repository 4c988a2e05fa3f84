// Splitting 8-bit text into lines without copying, for the parsers of the settings stores, which
// must write back every line they do not change byte for byte, line ending included.
//
// Thread: stateless, any thread.
#pragma once

#include <string_view>
#include <vector>

// One line: its text is [begin, end) of the whole, its line ending [end, next). The last line
// may have no line ending (end == next).
struct TextLine {
  size_t begin;
  size_t end;
  size_t next;
};

// Lines end at CR LF, LF or a lone CR, as the Windows readers of such files take them. A text
// that ends in a line ending has no empty line after it; an empty text has no lines.
std::vector<TextLine> SplitTextLines(std::string_view text);
