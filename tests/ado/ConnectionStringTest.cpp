// The connection-string syntax: reading, quoting, the data-source forms and the reported form.
#include <gtest/gtest.h>

#include <random>

#include "CodePage.h"
#include "ComError.h"
#include "ConnectionString.h"
#include "RandomText.h"

namespace {

using Pairs = std::vector<std::pair<WideString, WideString>>;

// Converts UTF-16 text to UTF-8 so that it can be streamed into failure messages.
std::string Show(const WideString& text) {
  return WideToUtf8(text);
}

// One input string and the exact key/value pairs that ParseOleDbString must return, in order.
struct ParseCase {
  const char16_t* text;
  Pairs expected;
};

TEST(ConnectionStringTest, ReadsPairsAsWritten) {
  // Blanks around keys and unquoted values are trimmed, but inner blanks stay, as in "srv , 1433".
  // Empty pairs between separators vanish. A quoted value may use either quote mark; a doubled
  // mark of the same kind stands for one, and blanks after the closing mark are skipped. A quote
  // inside an unquoted value is literal. In a key "==" reads as one '=', and the first single '='
  // ends the key, so any later '=' belongs to the value.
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

// Every fault of a string that holds a secret: the text names a position or a known key, and
// holds no piece of the secret, also where a misplaced separator made part of it read as a key.
TEST(ConnectionStringTest, FaultsNameAPositionOrAKeyButNoValue) {
  // Positions count from 1 at the pair's first character, blanks included. In the second case
  // "Provider=SQLOLEDB;" and "Password=Zq9;" take 31 characters, so "#Xv" starts at 32. In "a=1;
  // =..." the pair begins with the blank at 5. The first case faults because "==" joins the whole
  // text into one key with no separator.
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"Password==Zq9#Xv", "the pair at character 1 has no '='"},
      {u"Provider=SQLOLEDB;Password=Zq9;#Xv", "the pair at character 32 has no '='"},
      {u"Password=\"Zq9#Xv", "the quoted value at character 10 lacks its closing quotation mark"},
      {u"Password='Zq9#Xv' tail", "text follows the quoted value at character 10"},
      {u"Password=x;Zq9#Xv=\"1", "the quoted value at character 19 lacks"},
      {u"a=1; =Zq9#Xv", "the value of the pair at character 5 stands without a key"},
      {u"Provider=Zq9#Xv", "the provider that 'Provider' names is not available"},
      {u"Provider=SQLOLEDB;Integrated Security=Zq9#Xv", "'Integrated Security' takes the value"},
      {u"Provider=SQLOLEDB;persist security info=Zq9#Xv", "'Persist Security Info' takes True"},
      {u"Provider=SQLOLEDB;Connect Timeout=Zq9#Xv", "'Connect Timeout' takes a whole number"},
      {u"Provider=SQLOLEDB;Packet Size=9Zq9#Xv", "'Packet Size' takes a whole number"},
      {u"Provider=SQLOLEDB;Use Encryption for Data=Zq9#Xv", "'Use Encryption for Data' takes"},
  };
  const std::string secret = "Zq9#Xv";
  for (const auto& [text, fragment] : cases) {
    try {
      SqlOleDbSettings::Parse(text);
      ADD_FAILURE() << Show(text);
    } catch (const EOleException& e) {
      EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
      // Checks every 3-character slice of the secret, so no run of three or more of its characters
      // may appear in the message, whichever way the fault text quotes the input.
      for (size_t at = 0; at + 3 <= secret.size(); ++at)
        EXPECT_EQ(e.Message().find(secret.substr(at, 3)), std::string::npos) << e.Message();
    }
  }
  // Each source holds the secret where the server, protocol or port belongs; the fault must name
  // the key and nothing of the value.
  for (const char16_t* source : {u"np:Zq9#Xv", u"Zq9#Xv,port", u"Zq9#Xv,70000"}) {
    try {
      FreeTdsServerName(source);
      ADD_FAILURE() << Show(source);
    } catch (const EOleException& e) {
      EXPECT_NE(e.Message().find("'Data Source'"), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find("Zq9"), std::string::npos) << e.Message();
    }
  }
}

TEST(ConnectionStringTest, QuotesOnlyWhatNeedsItAndReadsBackTheSame) {
  // A value is quoted when it holds ';', starts or ends with a blank or a control character below
  // 0x20, or starts with '='. An '=' or a control character inside the value, and 0x7F, stay bare.
  // Double quotes are the default. A value with '"' but no "'" takes single quotes. One with both
  // takes double quotes and doubles each inner '"', so x"y'z becomes "x""y'z".
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"a=b", u"a=b"},
      {u"a=", u"a="},
      {u"a==b", u"a==b"},
      {u"a b\tc\x01z", u"a b\tc\x01z"},
      {u"a;b", u"\"a;b\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"it's", u"\"it's\""},
      {u"x\"y'z", u"\"x\"\"y'z\""},
      {u" edge", u"\" edge\""},
      {u"edge\x1F", u"\"edge\x1F\""},
      {u"\x7Fz", u"\x7Fz"},
      {u"=lead", u"\"=lead\""},
      {u"=", u"\"=\""},
      {u"==", u"\"==\""},
      {u"=\"", u"'=\"'"},
      {u"=\"'", u"\"=\"\"'\""},
      {u" ", u"\" \""},
      {u"\u7528\u6237=", u"\u7528\u6237="},
  };
  for (const auto& [value, quoted] : cases) {
    EXPECT_EQ(QuoteOleDbValue(value), quoted) << Show(value);
    // The round trip through "k=" proves that the quoted form reads back as the exact value, which
    // the first check alone does not show.
    EXPECT_EQ(ParseOleDbString(u"k=" + QuoteOleDbValue(value)), (Pairs{{u"k", value}}))
        << Show(value);
  }
}

// Text of n characters drawn mostly from those the syntax gives a meaning, with blanks and
// control characters (NUL too), letters, ideographs and a lone surrogate (an invalid GBK byte).
WideString RandomValue(std::mt19937& random, size_t n) {
  static const char16_t kAlphabet[] = {u';',  u'"',  u'\'',  u'=',   u' ',   u'\t', u'\r',
                                       u'\n', 0,     1,      0x1F,   u'a',   u'Z',  u'0',
                                       u',',  u'\\', 0x7528, 0x6237, 0xFF1B, 0xDC81};
  return corvan::test::RandomText<WideString>(random, kAlphabet, n);
}

// Any values, quoted and joined as every writer joins them, read back as exactly the pairs
// written; and the reported form of any login reads back as that login.
TEST(ConnectionStringTest, AnyValuesReadBackAsWritten) {
  // A fixed seed makes every round, and so any failing text, the same on each run.
  std::mt19937 random(20261215);
  // Lengths from 0 to 8 include the empty value, which the quoting must also carry through.
  std::uniform_int_distribution<size_t> length(0, 8);
  for (int round = 0; round < 3000; ++round) {
    Pairs written;
    WideString text;
    // Keys are added in this order, so written[0], [1] and [2] are the data source, user and
    // password checked below.
    for (const char16_t* key : {u"Data Source", u"User ID", u"Password"}) {
      written.emplace_back(key, RandomValue(random, length(random)));
      // Pairs are joined with ';' and no trailing separator. Each value goes through
      // QuoteOleDbValue, so any ';' or quote in it must neither split nor end its pair.
      text += (text.empty() ? u"" : u";") + written.back().first + u"=" +
              QuoteOleDbValue(written.back().second);
    }
    ASSERT_EQ(ParseOleDbString(text), written) << Show(text);

    SqlOleDbSettings login = SqlOleDbSettings::Parse(u"Provider=SQLOLEDB;" + text);
    // Without persisting, the reported form leaves the password out, as the reported-form cases
    // show, and the password check below would fail.
    login.persistSecurityInfo = true;
    login.workstationId = RandomValue(random, 1 + length(random));  // empty: the host's name
    // The u"ws" argument fills the workstation only when the settings name none. Here the random
    // one is always set, so it must come back instead.
    const SqlOleDbSettings again = SqlOleDbSettings::Parse(login.Reported(u"ws"));
    ASSERT_EQ(again.dataSource, written[0].second) << Show(text);
    ASSERT_EQ(again.userId, written[1].second) << Show(text);
    ASSERT_EQ(again.password, written[2].second) << Show(text);
    ASSERT_EQ(again.workstationId, login.workstationId) << Show(text);
  }
}

TEST(ConnectionStringTest, ProviderMustBeSqlOleDb) {
  // These are accepted: any letter case, the ".1" suffix, and blanks around the key and the value.
  for (const char16_t* accepted :
       {u"Provider=SQLOLEDB", u"provider=sqloledb.1", u"PROVIDER = SQLOLEDB.1 "}) {
    EXPECT_NO_THROW(SqlOleDbSettings::Parse(accepted)) << Show(accepted);
  }
  // A missing Provider and any other provider are refused, each with its own text.
  const std::pair<const char16_t*, const char*> refused[] = {
      {u"Data Source=x", "no Provider is named"},
      {u"Provider=MSDASQL;Data Source=x", "the provider that 'Provider' names is not available"},
      {u"Provider=SQLNCLI11", "the provider that 'Provider' names is not available"},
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
  // Keys match in any case ("User Id", "password"). An unknown key such as Application Name is
  // passed over without a fault.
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

  // Settings that are not named take these defaults: 15 seconds, no persisting, and packets of
  // 4096.
  const SqlOleDbSettings defaults = SqlOleDbSettings::Parse(u"Provider=SQLOLEDB");
  EXPECT_EQ(defaults.connectTimeout, 15);
  EXPECT_FALSE(defaults.persistSecurityInfo);
  EXPECT_EQ(defaults.packetSize, 4096);
  EXPECT_TRUE(
      SqlOleDbSettings::Parse(u"Provider=SQLOLEDB;Integrated Security=sspi").integratedSecurity);
}

TEST(ConnectionStringTest, RefusesValuesAKeyCannotTake) {
  // These are refused: a timeout that is not a whole number or is negative, a flag value outside
  // the accepted words, an integrated-security value other than SSPI, and a packet size of 100.
  for (const char16_t* text :
       {u"Provider=SQLOLEDB;Connect Timeout=soon", u"Provider=SQLOLEDB;Connect Timeout=-1",
        u"Provider=SQLOLEDB;Persist Security Info=maybe",
        u"Provider=SQLOLEDB;Integrated Security=Kerberos", u"Provider=SQLOLEDB;Packet Size=100"}) {
    EXPECT_THROW(SqlOleDbSettings::Parse(text), EOleException) << Show(text);
  }
}

TEST(ConnectionStringTest, EveryDataSourceFormBecomesAFreeTdsServerName) {
  // Blanks and a "tcp:" prefix in any case are dropped, and ",port" becomes ":port". With both an
  // instance and a port the port wins and the instance goes, so db1\SQLEXPRESS,1500 gives
  // db1:1500. "(local)", "." and the empty source mean localhost. An IPv6 address, bracketed or
  // not, is bracketed before its port.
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
  // These are refused: the named-pipe and lpc protocols, an empty or non-numeric port, and ports 0
  // and 70000.
  for (const char16_t* refused : {u"np:\\\\db1\\pipe\\sql\\query", u"lpc:db1", u"db1,", u"db1,port",
                                  u"db1,70000", u"db1,0"}) {
    EXPECT_THROW(FreeTdsServerName(refused), EOleException) << Show(refused);
  }
}

TEST(ConnectionStringTest, ReportsTheProvidersCompletedForm) {
  // The reported form always begins with Provider=SQLOLEDB.1 whatever was written. It puts
  // Password first only when persisting and writes Integrated Security before Persist Security
  // Info. It omits keys that were not given, such as Connect Timeout, and always adds the fixed
  // provider keys, Packet Size and Workstation ID.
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
    // Comparing the UTF-8 forms prints both strings readably when they differ.
    EXPECT_EQ(Show(s.Reported(u"ws")), Show(reported));
    // Reading the reported form back gives the same server, login and settings.
    const SqlOleDbSettings again = SqlOleDbSettings::Parse(s.Reported(u"ws"));
    EXPECT_EQ(again.dataSource, s.dataSource);
    EXPECT_EQ(again.userId, s.userId);
    EXPECT_EQ(again.integratedSecurity, s.integratedSecurity);
    EXPECT_EQ(again.connectTimeout, s.connectTimeout);
    // The reparsed settings carry the workstation in their own string, so u"other" is ignored and
    // the two reported forms must match character for character.
    EXPECT_EQ(again.Reported(u"other"), s.Reported(u"ws"));
    // The password survives only when it was persisted; otherwise the reported form holds none.
    if (s.persistSecurityInfo) {
      EXPECT_EQ(again.password, s.password);
    }
  }
}

}  // namespace
