// Tokenizer of the T-SQL the stand-in understands: keywords and bare identifiers, [quoted] and
// "quoted" identifiers, '...' and N'...' literals with doubled quotes, integers, punctuation, and
// -- and /* */ comments (which nest, as in T-SQL) anywhere blanks may stand.
//
// Thread: stateless. Failure: Tokenize throws SqlError for an unclosed literal, identifier or
// comment, with the server's message for it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A failure to be reported to the client as one server message (number, class, state, text).
struct SqlError {
  int32_t number;
  uint8_t severity;
  uint8_t state;
  std::u16string text;
  int32_t line;
};

enum class TokenKind {
  kWord,           // keyword or bare identifier; `text` as written
  kQuotedName,     // [name] or "name"; `text` without the quotes
  kString,         // '...'; `text` narrowed through the default code page
  kUnicodeString,  // N'...'; `text` as written
  kNumber,         // decimal digits
  kSymbol,         // one punctuation character
  kEnd,
};

struct SqlToken {
  TokenKind kind = TokenKind::kEnd;
  std::u16string text;
  int32_t line = 1;
};

std::vector<SqlToken> Tokenize(std::u16string_view sql);

}  // namespace standin
