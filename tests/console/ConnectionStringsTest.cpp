// The SQL-login connection string as the provider will parse it: fixed pairs in order, each
// field trimmed, and a field holding a separator or a quote enclosed so that it stays one value.
#include <gtest/gtest.h>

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
        LoginCase{"equalsSignNeedsNoQuotes", "db01", "sa", "a=b",
                  "Data Source=db01;Initial Catalog=master;User ID=sa;Password=a=b"},
        // 数据 in GBK, then a character whose trail byte is "\": the bytes pass unchanged.
        LoginCase{"gbk", "\xCA\xFD\xBE\xDD", "\xB0\x5C", "\xB2\xC6;",
                  "Data Source=\xCA\xFD\xBE\xDD;Initial Catalog=master;User ID=\xB0\x5C;"
                  "Password=\"\xB2\xC6;\""}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST(IntegratedSecurityConnectionStringTest, NamesNoServerNorLogin) {
  EXPECT_EQ(kIntegratedSecurityConnectionString,
            u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            u"Initial Catalog=master");
}

}  // namespace
