// The backup statement and the quoting through which operator text enters SQL.
#include <gtest/gtest.h>

#include "CodePage.h"
#include "SqlText.h"

namespace {

struct QuoteCase {
  const char* label;
  AnsiString text;
  AnsiString identifier;
  AnsiString literal;
};

TEST(SqlQuoting, DoublesOnlyTheClosingCharacterOfEachForm) {
  // "慮" in GBK is 0x91 0x5D: its trail byte is "]" and must not be doubled.
  const AnsiString trailBracket = "\x91\x5d";
  const QuoteCase cases[] = {
      {"plain", "Sales", "[Sales]", "N'Sales'"},
      {"empty", "", "[]", "N''"},
      {"closing bracket", "a]b", "[a]]b]", "N'a]b'"},
      {"two brackets", "]]", "[]]]]]", "N']]'"},
      {"opening bracket", "[x", "[[x]", "N'[x'"},
      {"quote", "it's", "[it's]", "N'it''s'"},
      {"only quotes", "''", "['']", "N''''''"},
      {"blanks kept", " a ", "[ a ]", "N' a '"},
      {"chinese", Utf8ToAnsi("销售库"), "[" + Utf8ToAnsi("销售库") + "]",
       "N'" + Utf8ToAnsi("销售库") + "'"},
      {"trail byte ]", trailBracket, "[" + trailBracket + "]", "N'" + trailBracket + "'"},
      {"trail byte ] then ]", trailBracket + "]", "[" + trailBracket + "]]]",
       "N'" + trailBracket + "]'"},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(QuoteIdentifier(c.text), c.identifier) << c.label;
    EXPECT_EQ(QuoteUnicodeLiteral(c.text), c.literal) << c.label;
  }
}

// What the server reads is the UTF-16 form of the text. A lead byte whose pair GBK does not
// define (0xA2 0x5D) reaches it as a lone byte followed by a real "]", which must be doubled
// like any other: unescaped, it would end the identifier and let the rest of the name run as SQL.
TEST(SqlQuoting, QuotesTheTextAsTheServerWillReadIt) {
  const auto doubled = [](const WideString& text, char16_t quote) {
    WideString result;
    for (char16_t c : text) {
      result += c;
      if (c == quote)
        result += quote;
    }
    return result;
  };
  const AnsiString texts[] = {"\xa2]", "\xa2]x", "\xa2]]", "\xfe]'", "\x91]]", "x\xa2\xa2]"};
  for (const AnsiString& text : texts) {
    const WideString wide = AnsiToWide(text);
    EXPECT_EQ(AnsiToWide(QuoteIdentifier(text)), u"[" + doubled(wide, u']') + u"]")
        << AnsiToUtf8(text);
    EXPECT_EQ(AnsiToWide(QuoteUnicodeLiteral(text)), u"N'" + doubled(wide, u'\'') + u"'")
        << AnsiToUtf8(text);
  }
}

TEST(BackupStatementText, NamesTheDatabaseAndFileWithTheSixOptionsInOrder) {
  struct Case {
    AnsiString database;
    AnsiString fileName;
    AnsiString statement;
  };
  const Case cases[] = {
      {"Sales", "/srv/backup/20260101_Sales.bak",
       "BACKUP DATABASE [Sales] TO DISK = N'/srv/backup/20260101_Sales.bak' "
       "WITH INIT, "
       "NOUNLOAD, NAME = N'Sales', NOSKIP, STATS = 10, NOFORMAT"},
      {"we]ird'db", "/tmp/o'clock .bak",
       "BACKUP DATABASE [we]]ird'db] TO DISK = N'/tmp/o''clock .bak' WITH "
       "INIT, NOUNLOAD, "
       "NAME = N'we]ird''db', NOSKIP, STATS = 10, NOFORMAT"},
      {"", "x.bak",
       "BACKUP DATABASE [] TO DISK = N'x.bak' WITH INIT, NOUNLOAD, NAME = N'', "
       "NOSKIP, "
       "STATS = 10, NOFORMAT"},
      {Utf8ToAnsi("库"), Utf8ToAnsi("D:\\备份\\库.bak"),
       Utf8ToAnsi("BACKUP DATABASE [库] TO DISK = N'D:\\备份\\库.bak' WITH "
                  "INIT, NOUNLOAD, "
                  "NAME = N'库', NOSKIP, STATS = 10, NOFORMAT")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BackupStatement(c.database, c.fileName), c.statement);
}

}  // namespace
