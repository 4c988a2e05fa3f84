// Tokenizer of the T-SQL the stand-in understands: keywords and bare identifiers, [quoted] and
// "quoted" identifiers, '...' and N'...' literals with doubled quotes, integers, punctuation, and
// -- and /* */ comments (which nest, as in T-SQL) anywhere blanks may stand.
//
// Thread: a lexer belongs to one thread. Failure: Next throws SqlError for an unclosed literal,
// identifier or comment, with the server's message for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Hands out the tokens one at a time, so a long batch never costs more than its text.
class SqlLexer {
 public:
  explicit SqlLexer(std::u16string_view sql) : sql_(sql) {}
  // The next token; kEnd at the end, and again on every later call.
  SqlToken Next();

 private:
  char16_t Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < sql_.size() ? sql_[pos_ + ahead] : 0;
  }
  bool AtEnd() const { return pos_ >= sql_.size(); }
  void Advance();
  void SkipBlanksAndComments();
  void SkipBlockComment();
  bool ReadQuoted(char16_t close, std::u16string& text);

  std::u16string_view sql_;
  std::size_t pos_ = 0;
  int32_t line_ = 1;
};

}  // namespace standin
