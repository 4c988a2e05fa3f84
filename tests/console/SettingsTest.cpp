// Loading and saving the main window's settings on real files beside a stand-in executable,
// through the real window's fields (offscreen).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "AtomicFile.h"
#include "CodePage.h"
#include "ConnectionStrings.h"
#include "FileUtils.h"
#include "Form1Probe.h"
#include "IniFiles.h"
#include "Qv_crypt32.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "UBackup.h"

namespace {

using corvan::test::FileMode;
using corvan::test::ReadBytes;
using corvan::test::ScriptedDialogs;
using corvan::test::TempFolder;
using corvan::test::TestDataFile;
using corvan::test::WriteBytes;

const WideString kLoginHead = u"Provider=SQLOLEDB.1;Persist Security Info=True;Connect Timeout=30;";

// Builds the expected UTF-16 connection string for a SQL login: the fixed head, then Data Source,
// the catalog master, User ID and Password in that order, with the password passed in already
// quoted. For example, LoginString(u"db01", u"sa", u"") ends in "Data Source=db01;Initial
// Catalog=master;User ID=sa;Password=".
WideString LoginString(const char16_t* server, const char16_t* user, const char16_t* password) {
  return kLoginHead + u"Data Source=" + server + u";Initial Catalog=master;User ID=" + user +
         u";Password=" + password;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("SetData.ini");
    ConnStr.clear();
    ConnType = 0;
    LinkDb = TLinkDb{};
    form_ = std::make_unique<TForm1>(nullptr);
  }
  // SaveSettings reads the four values from these fields, so typing into them is how each test
  // hands a record to the save.
  void SetFields(const AnsiString& server, const AnsiString& user, const AnsiString& password,
                 const AnsiString& database) {
    form_->ServerList->SetText(server);
    form_->edUser->SetText(user);
    form_->edKey->SetText(password);
    form_->CmbDatabase->SetText(database);
  }
  void ExpectFields(const AnsiString& server, const AnsiString& user, const AnsiString& password,
                    const AnsiString& database) {
    EXPECT_EQ(form_->ServerList->Text(), server);
    EXPECT_EQ(form_->edUser->Text(), user);
    EXPECT_EQ(form_->edKey->Text(), password);
    EXPECT_EQ(form_->CmbDatabase->Text(), database);
  }
  AnsiString Stored(const char* key) const {
    // A fresh reader per call sees only what reached the disk, and "<missing>" tells an absent key
    // apart from an empty value.
    return TIniFile(path_).ReadString("SetData", key, "<missing>");
  }

  AnsiString& DbPath() { return TForm1Probe::DbPath(*form_); }

  ScriptedDialogs noDialogs_;  // neither operation shows a box: any box fails the test
  TempFolder folder_;
  // Declared after folder_ so the folder exists when its name is taken. Members are destroyed in
  // reverse order, so the executable name is restored before the folder goes.
  ScopedExeFileName exeFileName_{folder_.File("Corvan")};
  std::string path_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(SettingsTest, NoFileLoadsTheDefaultsAndTheIntegratedLogin) {
  // Both values are set beforehand so the test proves that loading without a file overwrites them
  // rather than keeping stale values.
  ConnType = 7;
  DbPath() = "/srv/before";
  form_->LoadSettings();
  ExpectFields("127.0.0.1", "sa", "", "");
  EXPECT_EQ(DbPath(), "");
  EXPECT_EQ(ConnType, 0);
  EXPECT_EQ(ConnStr, kIntegratedSecurityConnectionString);
  EXPECT_FALSE(FileExists(path_)) << "loading creates nothing";
}

TEST_F(SettingsTest, RestoreFolderIsSavedUntrimmedAndLoadedBack) {
  SetFields("db01", "sa", "", "");
  // The blanks go into the file as typed, and the INI reader strips blanks around a value, so "
  // /srv/data " comes back as "/srv/data".
  DbPath() = " /srv/data ";
  form_->SaveSettings();
  EXPECT_NE(ReadBytes(path_).find("\r\nDbPath= /srv/data \r\n"), std::string::npos);
  DbPath() = "";
  form_->LoadSettings();
  EXPECT_EQ(DbPath(), "/srv/data") << "the reader ignores the blanks around a value";
}

TEST_F(SettingsTest, PresentButEmptyUserLoadsSa) {
  WriteBytes(path_, "[SetData]\r\nServer=db01\r\nUser=\r\nConnectedType=1\r\n");
  form_->LoadSettings();
  ExpectFields("db01", "sa", "", "");
  EXPECT_EQ(ConnStr, LoginString(u"db01", u"sa", u""));
}

// The file holds the fields in GBK, as the bytes below show. The connection string is their UTF-16
// form, so the comparison is against UTF-16 literals.
TEST_F(SettingsTest, ConnectionStringIsTheUtf16FormOfTheGbkFields) {
  // 数据库 as server, 操作员 as user.
  WriteBytes(path_,
             "[SetData]\r\nServer=\xCA\xFD\xBE\xDD\xBF\xE2\r\nUser=\xB2\xD9\xD7\xF7\xD4\xB1\r\n"
             "ConnectedType=1\r\n");
  form_->LoadSettings();
  EXPECT_EQ(ConnStr, LoginString(u"数据库", u"操作员", u""));
}

struct ConnectedTypeCase {
  const char* name;
  std::optional<AnsiString> stored;  // nullopt: no such key
  int32_t connType;
};

class ConnectedTypeTest : public SettingsTest,
                          public ::testing::WithParamInterface<ConnectedTypeCase> {};

TEST_P(ConnectedTypeTest, ChoosesTheConnectionString) {
  const ConnectedTypeCase& c = GetParam();
  AnsiString file = "[SetData]\r\nServer=db01\r\nUser=op\r\n";
  if (c.stored)
    file += "ConnectedType=" + *c.stored + "\r\n";
  WriteBytes(path_, file);
  // 99 is not among the expected results, so every case, including a missing key, must overwrite
  // it. A stored 0 selects the integrated-security string, and any other number selects a SQL
  // login.
  ConnType = 99;
  form_->LoadSettings();
  EXPECT_EQ(ConnType, c.connType);
  EXPECT_EQ(ConnStr, c.connType == 0 ? kIntegratedSecurityConnectionString
                                     : LoginString(u"db01", u"op", u""));
}

// The stored text is read as a whole integer with a sign or a "0x"/"$" hex prefix; "$10" gives 16
// and "-1" gives -1, which is nonzero and so selects a login. Anything else ("yes", "1.5", empty
// or absent) reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ConnectedTypeTest,
    ::testing::Values(ConnectedTypeCase{"one", "1", 1}, ConnectedTypeCase{"two", "2", 2},
                      ConnectedTypeCase{"minusOne", "-1", -1},
                      ConnectedTypeCase{"hexPrefix0x", "0x1", 1},
                      ConnectedTypeCase{"hexPrefixDollar", "$10", 16},
                      ConnectedTypeCase{"zero", "0", 0}, ConnectedTypeCase{"word", "yes", 0},
                      ConnectedTypeCase{"fraction", "1.5", 0}, ConnectedTypeCase{"empty", "", 0},
                      ConnectedTypeCase{"missing", std::nullopt, 0}),
    [](const ::testing::TestParamInfo<ConnectedTypeCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SettingsTest, EmptyServerGivesAnEmptyDataSource) {
  WriteBytes(path_, "[SetData]\r\nServer=\r\nUser=sa\r\nConnectedType=1\r\n");
  form_->LoadSettings();
  EXPECT_EQ(form_->ServerList->Text(), "");
  EXPECT_EQ(ConnStr, LoginString(u"", u"sa", u""));
}

// Saving writes the six keys in this fixed order with CRLF line ends. ConnectedType is written as
// 1 even though ConnType is 0, and ConnType and ConnStr are left alone; only the next load picks
// up 1 and builds the login string.
TEST_F(SettingsTest, SaveWritesTheSixKeysInOrderIntoANewFile) {
  SetFields("db01", "sa", "", "shop");
  ConnType = 0;
  ConnStr = u"unchanged";
  EXPECT_TRUE(form_->SaveSettings());
  EXPECT_EQ(ReadBytes(path_),
            "[SetData]\r\nServer=db01\r\nUser=sa\r\nPassword=\r\nDatabase=shop\r\nDbPath=\r\n"
            "ConnectedType=1\r\n");
  EXPECT_EQ(FileMode(path_), 0600u) << "the file holds the sealed password";
  EXPECT_EQ(ConnType, 0);
  EXPECT_EQ(ConnStr, u"unchanged");

  form_->LoadSettings();
  ExpectFields("db01", "sa", "", "shop");
  EXPECT_EQ(ConnType, 1);
  EXPECT_EQ(ConnStr, LoginString(u"db01", u"sa", u""));
}

TEST_F(SettingsTest, BlanksAroundTheFieldsAreNotSaved) {
  SetFields("  db01 \t", " sa ", " secret\t", "\tshop ");
  form_->SaveSettings();
  EXPECT_EQ(Stored("Server"), "db01");
  EXPECT_EQ(Stored("User"), "sa");
  EXPECT_EQ(Stored("Database"), "shop");
  // Checks the raw bytes too: the INI reader would hide a trailing blank that had been saved.
  EXPECT_EQ(ReadBytes(path_).find("db01 "), std::string::npos);
  // LinkDb receives the same trimmed values as the file, so it mirrors what was saved rather than
  // what was typed.
  EXPECT_EQ(LinkDb.Server, "db01");
  EXPECT_EQ(LinkDb.User, "sa");
  EXPECT_EQ(LinkDb.Password, "secret");
  EXPECT_EQ(LinkDb.Database, "shop");

  SetFields("other", "other", "other", "other");
  form_->LoadSettings();
  ExpectFields("db01", "sa", "secret", "shop");
}

TEST_F(SettingsTest, SavedPasswordIsSealedAndUnsealsToTheTrimmedText) {
  SetFields("db01", "sa", "  s3cret ", "");
  form_->SaveSettings();
  const AnsiString sealed = Stored("Password");
  // The sealed form is decimal digits only, with a length of 39 plus 3 per character of the
  // trimmed password; "s3cret" has 6 characters, so 39 + 18 = 57.
  EXPECT_EQ(sealed.size(), 39u + 3u * 6u);
  EXPECT_EQ(sealed.find_first_not_of("0123456789"), AnsiString::npos) << sealed;
  EXPECT_EQ(ReadBytes(path_).find("s3cret"), std::string::npos) << "never stored in plain";
  EXPECT_EQ(UnsealSetting(sealed), "s3cret");
}

TEST_F(SettingsTest, PasswordThatCannotBeUnsealedLoadsEmpty) {
  WriteBytes(path_, "[SetData]\r\nPassword=12345\r\nConnectedType=1\r\n");
  form_->LoadSettings();
  EXPECT_EQ(form_->edKey->Text(), "");
  EXPECT_EQ(ConnStr, LoginString(u"127.0.0.1", u"sa", u""));
}

struct PasswordCase {
  const char* name;
  AnsiString typed;
  AnsiString plain;          // as the file (sealed) and LinkDb hold it
  const char16_t* inString;  // as the connection string holds it
};

class PasswordQuotingTest : public SettingsTest,
                            public ::testing::WithParamInterface<PasswordCase> {};

// The typed password is trimmed and then stored unquoted both sealed in the file and in LinkDb.
// Only the connection string quotes it. By the cases: a semicolon or a lone single quote gets
// double quotes; a lone double quote gets single quotes; both kinds give double quotes with the
// inner " doubled; plain and empty passwords stay as they are.
TEST_P(PasswordQuotingTest, QuotedOnlyInTheConnectionString) {
  const PasswordCase& c = GetParam();
  SetFields("db01", "sa", c.typed, "");
  form_->SaveSettings();
  EXPECT_EQ(UnsealSetting(Stored("Password")), c.plain);
  EXPECT_EQ(LinkDb.Password, c.plain);

  // Clearing the field first proves that the value shown afterwards comes from the file.
  form_->edKey->SetText("");
  form_->LoadSettings();
  EXPECT_EQ(form_->edKey->Text(), c.plain);
  EXPECT_EQ(ConnStr, LoginString(u"db01", u"sa", c.inString));
}

INSTANTIATE_TEST_SUITE_P(
    Values, PasswordQuotingTest,
    ::testing::Values(PasswordCase{"semicolon", " a;b ", "a;b", u"\"a;b\""},
                      PasswordCase{"doubleQuoteOnly", "a\"b", "a\"b", u"'a\"b'"},
                      PasswordCase{"bothQuotes", "a'b\"c ", "a'b\"c", u"\"a'b\"\"c\""},
                      PasswordCase{"singleQuoteOnly", "\tit's", "it's", u"\"it's\""},
                      PasswordCase{"plain", "secret", "secret", u"secret"},
                      PasswordCase{"empty", "   ", "", u""}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SettingsTest, AnotherProgramsFileKeepsEveryOtherByte) {
  const std::string fixture = ReadBytes(TestDataFile("console/ForeignSetData.ini"));
  ASSERT_FALSE(fixture.empty());
  WriteBytes(path_, fixture);
  // Set to 0644 so the check below can see that the save keeps an existing file's mode instead of
  // applying 0600.
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);

  form_->LoadSettings();
  // 操作员 and 财务库 in GBK; names matched without regard to case, blanks around ignored.
  ExpectFields("old-server", "\xB2\xD9\xD7\xF7\xD4\xB1", "", "\xB2\xC6\xCE\xF1\xBF\xE2");
  EXPECT_EQ(DbPath(), "D:\\Data\\\xCA\xFD\xBE\xDD");
  EXPECT_EQ(ConnType, 0) << "the commented-out ConnectedType does not count";
  EXPECT_EQ(ConnStr, kIntegratedSecurityConnectionString);

  SetFields(" new-server ", "sa", "pw", "\xB2\xC6\xCE\xF1");  // 财务
  form_->SaveSettings();

  const AnsiString sealed = Stored("Password");
  EXPECT_EQ(UnsealSetting(sealed), "pw");
  std::string expected = fixture;
  auto replace = [&expected](const std::string& what, const std::string& by) {
    size_t at = expected.find(what);
    ASSERT_NE(at, std::string::npos) << what;
    expected.replace(at, what.size(), by);
  };
  // Only the value of each key the save writes is replaced. The key's own spelling, the blanks
  // before its value, its line end and the other lines stay as they were. The blanks after the old
  // value are dropped, as the "new-server" line shows.
  replace("  SERVER  =  old-server  \r\n", "  SERVER  =  new-server\r\n");
  replace("user=\xB2\xD9\xD7\xF7\xD4\xB1\n", "user=sa\n");
  replace("Database = \xB2\xC6\xCE\xF1\xBF\xE2\r\n", "Database = \xB2\xC6\xCE\xF1\r\n");
  // The restore folder goes back as it was loaded; the two missing keys join the section.
  replace("dbpath=D:\\Data\\\xCA\xFD\xBE\xDD\r\n",
          "dbpath=D:\\Data\\\xCA\xFD\xBE\xDD\r\nPassword=" + sealed + "\r\nConnectedType=1\r\n");
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_EQ(FileMode(path_), 0644u) << "an existing file keeps its permissions";
  EXPECT_EQ(folder_.Listing(), "SetData.ini ") << "no temporary file is left";
}

TEST_F(SettingsTest, LongValueReadsAsItsFirst2047Bytes) {
  AnsiString server;
  // The letters cycle a to z, so a cut at any other length than 2047 would give a different
  // string.
  for (int i = 0; i < 3000; ++i)
    server += static_cast<char>('a' + i % 26);
  WriteBytes(path_, "[SetData]\r\nServer=" + server + "\r\nConnectedType=1\r\n");
  form_->LoadSettings();
  const AnsiString cut = server.substr(0, 2047);
  EXPECT_EQ(form_->ServerList->Text(), cut);
  EXPECT_EQ(ConnStr, AnsiToWide(SqlLoginConnectionString(cut, "sa", "")));
}

// Each case refuses the very first key, so the file and LinkDb stay as they were.
struct UnwritableCase {
  const char* name;
  // Returns a folder path ending in "/", to which "Corvan" and "SetData.ini" are appended.
  std::string (*exeFolder)(const TempFolder&);  // where the "executable" stands
  bool readOnlyFile;
};

class UnwritableTest : public SettingsTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTest, RaisesAtTheFirstKeyAndChangesNothing) {
  const UnwritableCase& c = GetParam();
  const std::string folder = c.exeFolder(folder_);
  // Overrides the fixture's executable name for this case only, so the save targets path instead
  // of path_.
  ScopedExeFileName exeFileName(folder + "Corvan");
  const std::string path = folder + "SetData.ini";
  const std::string before = "[SetData]\r\nServer=old\r\n";
  if (c.readOnlyFile) {
    WriteBytes(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  // A known previous LinkDb shows that a refused save raises before LinkDb is updated.
  LinkDb = TLinkDb{"old", "olduser", "oldpw", "olddb"};
  SetFields("db01", "sa", "pw", "shop");
  try {
    form_->SaveSettings();
    ADD_FAILURE() << "saved into " << path;
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + path);
  }
  EXPECT_EQ(LinkDb.Server, "old");
  EXPECT_EQ(LinkDb.User, "olduser");
  EXPECT_EQ(LinkDb.Password, "oldpw");
  EXPECT_EQ(LinkDb.Database, "olddb");
  if (c.readOnlyFile) {
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FileMode(path), 0444u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableTest,
    ::testing::Values(
        UnwritableCase{"readOnlyFile", [](const TempFolder& f) { return f.Path().string() + "/"; },
                       true},
        // A folder of a read-only file system refuses root as well as anyone.
        UnwritableCase{"readOnlyFolder", [](const TempFolder&) { return std::string("/proc/"); },
                       false},
        UnwritableCase{"missingFolder",
                       [](const TempFolder& f) { return f.Path().string() + "/gone/"; }, false}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SettingsTest, FolderWithoutWriteRightsRaisesForAnOrdinaryAccount) {
  // The test is skipped for root because folder mode bits do not stop root from writing.
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write into any folder; the read-only file system covers root";
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0555), 0);
  SetFields("db01", "sa", "pw", "shop");
  EXPECT_THROW(form_->SaveSettings(), EIniFileException);
  // Write rights are given back before any other check, so a failing expectation cannot leave a
  // folder that the temporary folder's cleanup cannot remove.
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0700), 0);
  EXPECT_FALSE(FileExists(path_));
  EXPECT_EQ(LinkDb.Server, "");
}

// A disk that fills up while the third key is written: the first two keys are in, the file is
// whole and loads, and LinkDb keeps the previous save.
TEST_F(SettingsTest, WriteInterruptedMidwayLeavesTheOldFileWhole) {
  SetFields("old", "olduser", "oldpw", "olddb");
  form_->SaveSettings();
  const std::string saved = ReadBytes(path_);

  // Each key is written by its own replacement of the file, and the hook counts the write steps:
  // the 1st writes Server, the 2nd writes User and the 3rd, Password, fails with ENOSPC. The first
  // two replacements therefore stay on disk.
  int replacements = 0;
  {
    ScopedReplaceFaultHook fault([&replacements](const AnsiString&, ReplaceStep step) {
      if (step == ReplaceStep::kWrite)
        ++replacements;
      return step == ReplaceStep::kWrite && replacements == 3 ? ENOSPC : 0;
    });
    SetFields("new", "newuser", "newpw", "newdb");
    // The hook's scope ends after this call, so the later load runs without injected faults.
    EXPECT_THROW(form_->SaveSettings(), EIniFileException);
  }

  EXPECT_EQ(folder_.Listing(), "SetData.ini ") << "the half-written temporary file is gone";
  std::string expected = saved;
  // 12 and 14 are the lengths of "Server=old\r\n" and "User=olduser\r\n".
  expected.replace(expected.find("Server=old\r\n"), 12, "Server=new\r\n");
  expected.replace(expected.find("User=olduser\r\n"), 14, "User=newuser\r\n");
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_EQ(LinkDb.Server, "old");
  EXPECT_EQ(LinkDb.Password, "oldpw");

  form_->LoadSettings();
  // The file, not LinkDb, supplies the fields: the two new keys plus the old sealed password and
  // the old database.
  ExpectFields("new", "newuser", "oldpw", "olddb");
}

}  // namespace
