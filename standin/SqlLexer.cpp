/*
 * Splits T-SQL text into tokens, one per call to Next, tracking the line for error messages.
 * Before each token, blanks (NUL, the byte order mark and the ideographic space among them) and
 * line or nested block comments are skipped. The first character then chooses the kind: N'...' a
 * Unicode string, '...' a string narrowed to the default code page, [...] or "..." a quoted name,
 * then digit runs, words and one-character symbols. An unclosed quote throws with the line the
 * token began on, an unclosed block comment with the line where the text ended.
 */
#include "SqlLexer.h"

#include "Messages.h"
#include "Text.h"

namespace standin {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0;
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool IsWordStart(char16_t c) {
  // @ and # start words, so @name and #name are single words; any character from 0x80 up, except
  // the byte order mark and the ideographic space, can start a name.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'@' ||
         c == u'#' || (c >= 0x80 && c != 0xFEFF && c != 0x3000);
}
bool IsWordPart(char16_t c) {
  return IsWordStart(c) || IsDigit(c) || c == u'$';
}

}  // namespace

void SqlLexer::Advance() {
  // Lines are counted on \n only, so \r\n counts once.
  if (sql_[pos_] == u'\n') {
    ++line_;
  }
  ++pos_;
}

void SqlLexer::SkipBlanksAndComments() {
  for (;;) {
    if (!AtEnd() && (IsBlank(Peek()) || Peek() == 0xFEFF || Peek() == 0x3000)) {
      Advance();
    } else if (Peek() == u'-' && Peek(1) == u'-') {
      // Stops before the \n, which the next pass skips and counts.
      while (!AtEnd() && Peek() != u'\n') {
        Advance();
      }
    } else if (Peek() == u'/' && Peek(1) == u'*') {
      SkipBlockComment();
    } else {
      return;
    }
  }
}

void SqlLexer::SkipBlockComment() {
  int depth = 0;
  do {
    if (AtEnd()) {
      throw msg::MissingEndComment(line_);
    }
    if (Peek() == u'/' && Peek(1) == u'*') {
      ++depth;
      Advance();
      Advance();
    } else if (Peek() == u'*' && Peek(1) == u'/') {
      --depth;
      Advance();
      Advance();
    } else {
      Advance();
    }
  } while (depth > 0);
}

// Text up to the closing `close`, a doubled `close` standing for one.
bool SqlLexer::ReadQuoted(char16_t close, std::u16string& text) {
  // Skips the opening quote; a doubled close is kept once, so 'it''s' reads as it's.
  Advance();
  for (;;) {
    if (AtEnd()) {
      return false;
    }
    if (Peek() == close) {
      if (Peek(1) == close) {
        text.push_back(close);
        Advance();
        Advance();
        continue;
      }
      Advance();
      return true;
    }
    text.push_back(Peek());
    Advance();
  }
}

SqlToken SqlLexer::Next() {
  SkipBlanksAndComments();
  if (AtEnd()) {
    return SqlToken{TokenKind::kEnd, u"", line_};
  }
  SqlToken token;
  token.line = line_;
  const char16_t c = Peek();
  // N makes a Unicode string only when a quote follows at once; otherwise it starts a word.
  if ((c == u'N' || c == u'n') && Peek(1) == u'\'') {
    Advance();
    token.kind = TokenKind::kUnicodeString;
    if (!ReadQuoted(u'\'', token.text)) {
      throw msg::UnclosedQuotation(token.text, token.line);
    }
  } else if (c == u'\'') {
    token.kind = TokenKind::kString;
    if (!ReadQuoted(u'\'', token.text)) {
      throw msg::UnclosedQuotation(token.text, token.line);
    }
    // Narrowed after unquoting, so a doubled quote counts as one character.
    token.text = NarrowToDefaultCodePage(token.text);
  } else if (c == u'[' || c == u'"') {
    token.kind = TokenKind::kQuotedName;
    const char16_t close = c == u'[' ? u']' : u'"';
    if (!ReadQuoted(close, token.text)) {
      throw msg::UnclosedQuotation(token.text, token.line);
    }
  } else if (IsDigit(c)) {
    // Only digits: in 1.5 the point becomes a separate symbol token.
    token.kind = TokenKind::kNumber;
    while (!AtEnd() && IsDigit(Peek())) {
      token.text.push_back(Peek());
      Advance();
    }
  } else if (IsWordStart(c)) {
    token.kind = TokenKind::kWord;
    while (!AtEnd() && IsWordPart(Peek())) {
      token.text.push_back(Peek());
      Advance();
    }
  } else {
    // Any other character, such as ( or ., is a one-character symbol.
    token.kind = TokenKind::kSymbol;
    token.text.push_back(c);
    Advance();
  }
  return token;
}

}  // namespace standin
