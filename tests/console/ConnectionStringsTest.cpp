// The SQL-login connection string as the provider will parse it: fixed pairs in order, each
// field trimmed, and a field holding a separator or a quote, or starting with "=", enclosed so
// that it stays one value, in the string built and in the one an opened connection reports.
#include <gtest/gtest.h>

#include <random>

#include "CodePage.h"
#include "ConnectionString.h"
#include "ConnectionStrings.h"
#include "RandomText.h"

namespace {

struct LoginCase {
  const char* name;
  AnsiString server;
  AnsiString user;
  AnsiString password;
  AnsiString expected;
};

const AnsiString kHead = "Provider=SQLOLEDB.1;Persist Security Info=True;Connect Timeout=30;";

class SqlLoginConnectionStringTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(SqlLoginConnectionStringTest, BuildsThePairs) {
  const LoginCase& c = GetParam();
  EXPECT_EQ(SqlLoginConnectionString(c.server, c.user, c.password), kHead + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SqlLoginConnectionStringTest,
    ::testing::Values(
        LoginCase{"plain", "db01", "sa", "secret",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=secret"},
        LoginCase{"empty", "", "", "", "Data Source=;Initial Catalog=master;User ID=;Password="},
        LoginCase{"trimmed", " \tdb01\r\n", "  sa ", "\x01pw\x1F ",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=pw"},
        LoginCase{"blanksInsideStay", "my server", "a b", "p w",
                  "Data Source=my server;Initial Catalog=master;User ID=a b;Password=p w"},
        LoginCase{"onlyBlanksIsEmpty", "   ", "\t", " ",
                  "Data Source=;Initial Catalog=master;User ID=;Password="},
        LoginCase{"semicolon", "db01", "sa", "a;b",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=\"a;b\""},
        LoginCase{"singleQuote", "db01", "sa", "it's",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=\"it's\""},
        LoginCase{"doubleQuoteOnly", "db01", "sa", "say \"hi\"",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password='say \"hi\"'"},
        LoginCase{"bothQuotes", "db01", "sa", "a'b\"c",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=\"a'b\"\"c\""},
        LoginCase{"semicolonAndBothQuotes", "db01", "sa", "\";'\"",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=\"\"\";'\"\"\""},
        LoginCase{"quotedServerAndUser", "srv;x", "o'neil", "",
                  "Data Source=\"srv;x\";Initial Catalog=master;User ID=\"o'neil\";Password="},
        LoginCase{"equalsSignInsideNeedsNoQuotes", "db01", "sa", "a==b",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=a==b"},
        // Unquoted, "Password==b" would read as the key "Password=b" without a value.
        LoginCase{"leadingEqualsSign", "db01", "sa", "=b",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=\"=b\""},
        // 数据 in GBK, then a character whose trail byte is "\": the bytes pass unchanged.
        LoginCase{"gbk", "\xCA\xFD\xBE\xDD", "\xB0\x5C", "\xB2\xC6;",
                  "Data Source=\xCA\xFD\xBE\xDD;Initial Catalog=master;User ID=\xB0\x5C;"
                  "Password=\"\xB2\xC6;\""}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// The provider reads each field back as one value, whatever separators and quotes it holds.
TEST(SqlLoginConnectionStringTest, ProviderReadsTheTrimmedFieldsBack) {
  const AnsiString values[] = {"",
                               "plain",
                               "a;b",
                               "it's",
                               "say \"hi\"",
                               "a'b\"c",
                               "\";'\"",
                               "'",
                               "\"\"",
                               ";;",
                               "a=b;c=d",
                               "=x",
                               "a==b",
                               "==",
                               "=\"'",
                               "=lead",
                               "=",
                               "= ;",
                               "x=",
                               "a\x01\tb",
                               "\xB0\x5C",
                               "=\xB2\xC6",
                               "\xCA\xFD\xBE\xDD;",
                               "\x81",
                               "\xB0\x3D"};
  for (const AnsiString& value : values) {
    const AnsiString server = "srv" + value;
    const AnsiString user = value + "u";
    const auto pairs = ParseOleDbString(
        AnsiToWide(SqlLoginConnectionString(" " + server, user + "\t", "  " + value + " ")));
    const std::vector<std::pair<WideString, WideString>> expected = {
        {u"Provider", u"SQLOLEDB.1"},    {u"Persist Security Info", u"True"},
        {u"Connect Timeout", u"30"},     {u"Data Source", AnsiToWide(server)},
        {u"Initial Catalog", u"master"}, {u"User ID", AnsiToWide(user)},
        {u"Password", AnsiToWide(value)}};
    EXPECT_EQ(pairs, expected) << value;
  }
}

// GBK text of n characters: double-byte characters (trail bytes such as "\" and "|" among
// them), the characters the syntax gives a meaning, blanks, control characters and bytes that
// are no GBK at all.
AnsiString RandomGbk(std::mt19937& random, size_t n) {
  static const char* const kPieces[] = {
      ";", "\"", "'",  "=",        " ",        "\t",       "\x01", "\x1F", "a",
      "0", ",",  "\\", "\xCA\xFD", "\xB0\x5C", "\xA1\x7C", "\x81", "\xFF", "\xA3\xBB"};
  return corvan::test::RandomText<AnsiString>(random, kPieces, n);
}

// Any field texts: the built string reads back as the trimmed fields, and so does the string
// the opened connection reports, which backup and restore open later.
TEST(SqlLoginConnectionStringTest, AnyFieldsSurviveTheBuiltAndTheReportedString) {
  std::mt19937 random(936);
  std::uniform_int_distribution<size_t> length(0, 8);
  for (int round = 0; round < 3000; ++round) {
    const AnsiString server = RandomGbk(random, length(random));
    const AnsiString user = RandomGbk(random, length(random));
    const AnsiString password = RandomGbk(random, length(random));
    const WideString built = AnsiToWide(SqlLoginConnectionString(server, user, password));
    const std::vector<std::pair<WideString, WideString>> expected = {
        {u"Provider", u"SQLOLEDB.1"},
        {u"Persist Security Info", u"True"},
        {u"Connect Timeout", u"30"},
        {u"Data Source", AnsiToWide(Trim(server))},
        {u"Initial Catalog", u"master"},
        {u"User ID", AnsiToWide(Trim(user))},
        {u"Password", AnsiToWide(Trim(password))}};
    ASSERT_EQ(ParseOleDbString(built), expected) << WideToAnsi(built);

    const WideString reported = SqlOleDbSettings::Parse(built).Reported(u"ws");
    const SqlOleDbSettings again = SqlOleDbSettings::Parse(reported);
    ASSERT_EQ(WideToAnsi(again.dataSource), Trim(server)) << WideToAnsi(reported);
    ASSERT_EQ(WideToAnsi(again.userId), Trim(user)) << WideToAnsi(reported);
    ASSERT_EQ(WideToAnsi(again.password), Trim(password)) << WideToAnsi(reported);
  }
}

TEST(IntegratedSecurityConnectionStringTest, NamesNoServerNorLogin) {
  EXPECT_EQ(kIntegratedSecurityConnectionString,
            u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            u"Initial Catalog=master");
}

}  // namespace
