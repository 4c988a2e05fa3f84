/*
 * Walks the text once, closing a line at each CR or LF found after the current start.
 */
#include "TextLines.h"

std::vector<TextLine> SplitTextLines(std::string_view text) {
  std::vector<TextLine> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.push_back({begin, text.size(), text.size()});
      break;
    }
    size_t next = end + 1;
    // A CR directly followed by LF is one ending, so "a\r\nb" gives {0,1,3} and then {3,4,4}.
    if (text[end] == '\r' && next < text.size() && text[next] == '\n')
      ++next;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}
