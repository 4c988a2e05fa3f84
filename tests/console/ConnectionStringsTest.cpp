// The SQL-login connection string as the provider will parse it: fixed pairs in order, each
// field trimmed, and a field holding a separator or a quote enclosed so that it stays one value.
#include <gtest/gtest.h>

#include "CodePage.h"
#include "ConnectionString.h"
#include "ConnectionStrings.h"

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
  const AnsiString values[] = {"",        "plain",  "a;b",  "it's", "say \"hi\"",
                               "a'b\"c",  "\";'\"", "'",    "\"\"", ";;",
                               "a=b;c=d", "=x",     "a==b", "==",   "=\"'"};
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

TEST(IntegratedSecurityConnectionStringTest, NamesNoServerNorLogin) {
  EXPECT_EQ(kIntegratedSecurityConnectionString,
            u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            u"Initial Catalog=master");
}

}  // namespace
