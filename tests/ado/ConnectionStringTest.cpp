// The connection-string syntax: reading, quoting, the data-source forms and the reported form.
#include <gtest/gtest.h>

#include "CodePage.h"
#include "ComError.h"
#include "ConnectionString.h"

namespace {

using Pairs = std::vector<std::pair<WideString, WideString>>;

std::string Show(const WideString& text) {
  return WideToUtf8(text);
}

struct ParseCase {
  const char16_t* text;
  Pairs expected;
};

TEST(ConnectionStringTest, ReadsPairsAsWritten) {
  const ParseCase cases[] = {
      {u"", {}},
      {u"Provider=SQLOLEDB.1", {{u"Provider", u"SQLOLEDB.1"}}},
      {u"a=1;b=2;", {{u"a", u"1"}, {u"b", u"2"}}},
      {u"  Data Source = srv , 1433 ;", {{u"Data Source", u"srv , 1433"}}},
      {u";;a=1;;", {{u"a", u"1"}}},
      {u"Password=", {{u"Password", u""}}},
      {u"Password=\"a;b\"", {{u"Password", u"a;b"}}},
      {u"Password='say \"hi\"'", {{u"Password", u"say \"hi\""}}},
      {u"Password=\"x\"\"y;'z\"", {{u"Password", u"x\"y;'z"}}},
      {u"Password='it''s'", {{u"Password", u"it's"}}},
      {u"Password=\" padded \" ;x=1", {{u"Password", u" padded "}, {u"x", u"1"}}},
      {u"Password=ab\"c", {{u"Password", u"ab\"c"}}},
      {u"key==name=v", {{u"key=name", u"v"}}},
      {u"a=x=y", {{u"a", u"x=y"}}},
      {u"User ID=\u7528\u6237", {{u"User ID", u"\u7528\u6237"}}},
  };
  for (const ParseCase& c : cases)
    EXPECT_EQ(ParseOleDbString(c.text), c.expected) << Show(c.text);
}

TEST(ConnectionStringTest, SyntaxFaultsRaiseNamingTheKeyButNotTheValue) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"Password=\"secret", "'Password' lacks its closing quotation mark"},
      {u"Password='secret' tail", "text follows the quoted value of 'Password'"},
      {u"Provider", "'Provider' has no '='"},
      {u"=value", "a value stands without a key"},
  };
  for (const auto& [text, fragment] : cases) {
    try {
      ParseOleDbString(text);
      ADD_FAILURE() << Show(text);
    } catch (const EOleException& e) {
      EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find("secret"), std::string::npos) << e.Message();
    }
  }
}

TEST(ConnectionStringTest, QuotesOnlyWhatNeedsItAndReadsBackTheSame) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"a=b", u"a=b"},
      {u"a;b", u"\"a;b\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"it's", u"\"it's\""},
      {u"x\"y'z", u"\"x\"\"y'z\""},
      {u" edge", u"\" edge\""},
  };
  for (const auto& [value, quoted] : cases) {
    EXPECT_EQ(QuoteOleDbValue(value), quoted) << Show(value);
    EXPECT_EQ(ParseOleDbString(u"k=" + QuoteOleDbValue(value)), (Pairs{{u"k", value}}))
        << Show(value);
  }
}

TEST(ConnectionStringTest, ProviderMustBeSqlOleDb) {
  for (const char16_t* accepted :
       {u"Provider=SQLOLEDB", u"provider=sqloledb.1", u"PROVIDER = SQLOLEDB.1 "}) {
    EXPECT_NO_THROW(SqlOleDbSettings::Parse(accepted)) << Show(accepted);
  }
  const std::pair<const char16_t*, const char*> refused[] = {
      {u"Data Source=x", "no Provider is named"},
      {u"Provider=MSDASQL;Data Source=x", "the provider 'MSDASQL' is not available"},
      {u"Provider=SQLNCLI11", "the provider 'SQLNCLI11' is not available"},
  };
  for (const auto& [text, fragment] : refused) {
    try {
      SqlOleDbSettings::Parse(text);
      ADD_FAILURE() << Show(text);
    } catch (const EOleException& e) {
      EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
    }
  }
}

TEST(ConnectionStringTest, ReadsTheKeysWithoutRegardToCase) {
  const SqlOleDbSettings s = SqlOleDbSettings::Parse(
      u"Provider=SQLOLEDB.1;persist security info=TRUE;CONNECT TIMEOUT=30;data source=db1;"
      u"Initial Catalog=master;User Id=sa;password=\"p;w\";Packet Size=8192;"
      u"Workstation ID=ws7;Application Name=ignored");
  EXPECT_TRUE(s.persistSecurityInfo);
  EXPECT_EQ(s.connectTimeout, 30);
  EXPECT_EQ(s.dataSource, u"db1");
  EXPECT_EQ(s.initialCatalog, u"master");
  EXPECT_EQ(s.userId, u"sa");
  EXPECT_EQ(s.password, u"p;w");
  EXPECT_EQ(s.packetSize, 8192);
  EXPECT_EQ(s.workstationId, u"ws7");
  EXPECT_FALSE(s.integratedSecurity);

  const SqlOleDbSettings defaults = SqlOleDbSettings::Parse(u"Provider=SQLOLEDB");
  EXPECT_EQ(defaults.connectTimeout, 15);
  EXPECT_FALSE(defaults.persistSecurityInfo);
  EXPECT_EQ(defaults.packetSize, 4096);
  EXPECT_TRUE(
      SqlOleDbSettings::Parse(u"Provider=SQLOLEDB;Integrated Security=sspi").integratedSecurity);
}

TEST(ConnectionStringTest, RefusesValuesAKeyCannotTake) {
  for (const char16_t* text :
       {u"Provider=SQLOLEDB;Connect Timeout=soon", u"Provider=SQLOLEDB;Connect Timeout=-1",
        u"Provider=SQLOLEDB;Persist Security Info=maybe",
        u"Provider=SQLOLEDB;Integrated Security=Kerberos", u"Provider=SQLOLEDB;Packet Size=100"}) {
    EXPECT_THROW(SqlOleDbSettings::Parse(text), EOleException) << Show(text);
  }
}

TEST(ConnectionStringTest, EveryDataSourceFormBecomesAFreeTdsServerName) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"db1", "db1"},
      {u" db1 ", "db1"},
      {u"127.0.0.1", "127.0.0.1"},
      {u"127.0.0.1,14330", "127.0.0.1:14330"},
      {u"127.0.0.1 , 14330", "127.0.0.1:14330"},
      {u"tcp:127.0.0.1,14330", "127.0.0.1:14330"},
      {u"TCP:db1", "db1"},
      {u"db1\\SQLEXPRESS", "db1\\SQLEXPRESS"},
      {u"db1\\SQLEXPRESS,1500", "db1:1500"},
      {u"(local)", "localhost"},
      {u"(LOCAL)\\SQLEXPRESS", "localhost\\SQLEXPRESS"},
      {u".", "localhost"},
      {u".\\SQLEXPRESS", "localhost\\SQLEXPRESS"},
      {u"", "localhost"},
      {u",1500", "localhost:1500"},
      {u"egServer73", "egServer73"},
      {u"::1,1433", "[::1]:1433"},
      {u"[::1],1433", "[::1]:1433"},
  };
  for (const auto& [source, name] : cases)
    EXPECT_EQ(FreeTdsServerName(source), name) << Show(source);
  for (const char16_t* refused : {u"np:\\\\db1\\pipe\\sql\\query", u"lpc:db1", u"db1,", u"db1,port",
                                  u"db1,70000", u"db1,0"}) {
    EXPECT_THROW(FreeTdsServerName(refused), EOleException) << Show(refused);
  }
}

TEST(ConnectionStringTest, ReportsTheProvidersCompletedForm) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      // The console's SQL-login string.
      {u"Provider=SQLOLEDB.1;Persist Security Info=True;Connect Timeout=30;Data Source=db1;"
       u"Initial Catalog=master;User ID=sa;Password=pw",
       u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
       u"Initial Catalog=master;Data Source=db1;Connect Timeout=30;Use Procedure for Prepare=1;"
       u"Auto Translate=True;Packet Size=4096;Workstation ID=ws;Use Encryption for Data=False;"
       u"Tag with column collation when possible=False"},
      // Without persisting, the password is not reported.
      {u"Provider=SQLOLEDB;Data Source=db1;User ID=sa;Password=pw",
       u"Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Data Source=db1;"
       u"Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Workstation ID=ws;"
       u"Use Encryption for Data=False;Tag with column collation when possible=False"},
      // The console's integrated-security string.
      {u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
       u"Initial Catalog=master",
       u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
       u"Initial Catalog=master;Use Procedure for Prepare=1;Auto Translate=True;"
       u"Packet Size=4096;Workstation ID=ws;Use Encryption for Data=False;"
       u"Tag with column collation when possible=False"},
      // Values keep their quoted form; the string's own workstation wins.
      {u"Provider=SQLOLEDB;Persist Security Info=True;Data Source=\"a;b\";User ID='x\"y';"
       u"Password=\"p\"\"';q\";Workstation ID=mine;Packet Size=8192",
       u"Provider=SQLOLEDB.1;Password=\"p\"\"';q\";Persist Security Info=True;User ID='x\"y';"
       u"Data Source=\"a;b\";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=8192;"
       u"Workstation ID=mine;Use Encryption for Data=False;"
       u"Tag with column collation when possible=False"},
  };
  for (const auto& [text, reported] : cases) {
    const SqlOleDbSettings s = SqlOleDbSettings::Parse(text);
    EXPECT_EQ(Show(s.Reported(u"ws")), Show(reported));
    // Reading the reported form back gives the same server, login and settings.
    const SqlOleDbSettings again = SqlOleDbSettings::Parse(s.Reported(u"ws"));
    EXPECT_EQ(again.dataSource, s.dataSource);
    EXPECT_EQ(again.userId, s.userId);
    EXPECT_EQ(again.integratedSecurity, s.integratedSecurity);
    EXPECT_EQ(again.connectTimeout, s.connectTimeout);
    EXPECT_EQ(again.Reported(u"other"), s.Reported(u"ws"));
    if (s.persistSecurityInfo) {
      EXPECT_EQ(again.password, s.password);
    }
  }
}

}  // namespace
