// The settings-file accessor on real files: what it reads from a file another program wrote,
// that a write changes only the key it stores, and that a failed write loses nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "AtomicFile.h"
#include "IniFiles.h"
#include "TempFolder.h"

namespace {

using corvan::test::FileMode;
using corvan::test::ReadBytes;
using corvan::test::TempFolder;
using corvan::test::TestDataFile;
using corvan::test::WriteBytes;

// GBK bytes of the fixture's texts.
const std::string kGbkBackup = "\xB1\xB8\xB7\xDD";             // 备份
const std::string kGbkFinanceDb = "\xB2\xC6\xCE\xF1\xBF\xE2";  // 财务库
const std::string kGbkData = "\xCA\xFD\xBE\xDD";               // 数据
const std::string kGbkTrail5D = "\xB0\x5D";                    // 癩: trail byte "]"
const std::string kGbkTrail5C = "\xB0\x5C";                    // 癨: trail byte "\"
const std::string kGbkTrailUpperA = "\xB0\x41";                // 癆: trail byte "A"
const std::string kGbkTrailLowerA = "\xB0\x61";                // 癮: trail byte "a"

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = ReadBytes(TestDataFile("ini/SetData.ini"));
    ASSERT_FALSE(fixture_.empty());
    path_ = folder_.File("SetData.ini");
  }
  // Installs the file another program wrote.
  void UseFixture() { WriteBytes(path_, fixture_); }
  // The fixture with the bytes [from, from + what.size()) replaced.
  std::string FixtureWith(const std::string& what, const std::string& by) const {
    std::string text = fixture_;
    size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return text.replace(at, what.size(), by);
  }

  TempFolder folder_;
  std::string fixture_;
  std::string path_;
};

struct ReadCase {
  const char* section;
  const char* ident;
  std::string expected;
};

TEST_F(IniFileTest, ReadsWhatAnotherProgramWrote) {
  UseFixture();
  TIniFile ini(path_);
  const ReadCase cases[] = {
      {"SetData", "Server", "192.168.1.20"},  // "[setdata]", "  SERVER  =  ...  "
      {"SETDATA", "user", "operator"},        // the line ends in LF alone
      {"SetData", "Password", ""},            // present but empty: not the default
      {"SetData", "Database", kGbkFinanceDb},
      {"SetData", "DbPath", "D:\\Data\\" + kGbkData},
      {"Other", "Server", "10.0.0.9"},
      {"Other", "Note", kGbkBackup},
      {kGbkTrail5D.c_str(), "Key", kGbkTrail5C},  // "]" as a trail byte does not close the name
      {"Tail", "Key", "Value"},                   // last line, no line ending
      {"SetData", "ConnectedType", "default"},    // missing key
      {"Missing", "Server", "default"},           // missing section
      {"SetData", "; Password", "default"},       // a comment is no key
  };
  for (const ReadCase& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.ident, "default"), c.expected)
        << c.section << "/" << c.ident;
}

TEST_F(IniFileTest, MissingOrUnreadableFileGivesTheDefaults) {
  TIniFile missing(path_);
  EXPECT_EQ(missing.ReadString("SetData", "Server", "127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(missing.ReadInteger("SetData", "ConnectedType", 0), 0);
  // The default passes the same buffer: trailing blanks go, the length is cut.
  EXPECT_EQ(missing.ReadString("SetData", "User", " sa  "), " sa");
  EXPECT_EQ(missing.ReadString("SetData", "User", std::string(3000, 'd')), std::string(2047, 'd'));
  EXPECT_FALSE(std::filesystem::exists(path_)) << "reading creates nothing";

  std::filesystem::create_directory(path_);  // a folder where the file should be
  EXPECT_EQ(TIniFile(path_).ReadString("SetData", "Server", "127.0.0.1"), "127.0.0.1");
}

TEST_F(IniFileTest, ValueIsCutAtItsFirst2047Bytes) {
  std::string longValue;
  for (int i = 0; i < 3000; ++i)
    longValue.push_back(static_cast<char>('a' + i % 26));
  WriteBytes(path_,
             "[SetData]\r\nDbPath=" + longValue + "\r\nExact=" + std::string(2047, 'x') + "\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("SetData", "DbPath", ""), longValue.substr(0, 2047));
  EXPECT_EQ(ini.ReadString("SetData", "Exact", ""), std::string(2047, 'x'));
}

TEST_F(IniFileTest, ValueLayout) {
  WriteBytes(path_,
             "[SetData]\r\n"
             "DoubleQuoted=\"  a b  \"\r\n"
             "SingleQuoted='x'\r\n"
             "OpenQuote=\"x\r\n"
             "OneQuote=\"\r\n"
             "Mixed='x\"\r\n"
             "Inner=a \"b\" c\r\n"
             "Tabs=\t value \t\r\n"
             "Twice=first\r\n"
             "Twice=second\r\n"
             "Bare\r\n");
  TIniFile ini(path_);
  const std::pair<const char*, const char*> cases[] = {
      {"DoubleQuoted", "  a b  "}, {"SingleQuoted", "x"}, {"OpenQuote", "\"x"},
      {"OneQuote", "\""},          {"Mixed", "'x\""},     {"Inner", "a \"b\" c"},
      {"Tabs", "value"},           {"Twice", "first"},    {"Bare", "default"},
  };
  for (const auto& [ident, expected] : cases)
    EXPECT_EQ(ini.ReadString("SetData", ident, "default"), expected) << ident;
}

TEST_F(IniFileTest, ReadIntegerUsesTheIntegerReading) {
  const std::pair<const char*, int32_t> cases[] = {
      {"2", 2},    {"-1", -1}, {"0x1", 1}, {"$10", 16},        {" 7 ", 7},         {"word", 99},
      {"1.5", 99}, {"", 99},   {"0", 0},   {"2147483648", 99}, {"0xFFFFFFFF", -1},
  };
  for (const auto& [text, expected] : cases) {
    WriteBytes(path_, std::string("[SetData]\r\nConnectedType=") + text + "\r\n");
    EXPECT_EQ(TIniFile(path_).ReadInteger("SetData", "ConnectedType", 99), expected)
        << "'" << text << "'";
  }
  EXPECT_EQ(TIniFile(path_).ReadInteger("SetData", "Missing", 99), 99);
}

TEST_F(IniFileTest, WriteChangesOnlyTheKeyItStores) {
  UseFixture();
  TIniFile ini(path_);
  ini.WriteString("SETDATA", "server", "10.1.1.1");
  std::string expected =
      FixtureWith("  SERVER  =  192.168.1.20  \r\n", "  SERVER  =  10.1.1.1\r\n");
  EXPECT_EQ(ReadBytes(path_), expected);

  // A new key goes after the section's last key, with CR LF.
  ini.WriteInteger("SetData", "ConnectedType", 1);
  std::string dbPathLine = "DbPath=D:\\Data\\" + kGbkData + "\r\n";
  size_t at = expected.find(dbPathLine) + dbPathLine.size();
  expected.insert(at, "ConnectedType=1\r\n");
  EXPECT_EQ(ReadBytes(path_), expected);

  // The LF-only line keeps its LF; the key keeps its spelling.
  ini.WriteString("SetData", "User", "sa");
  expected.replace(expected.find("user=operator\n"), 14, "user=sa\n");
  EXPECT_EQ(ReadBytes(path_), expected);

  // A new section goes at the end, after a line ending for the unterminated last line and a
  // blank line.
  ini.WriteString("New", "Key", kGbkBackup);
  expected += "\r\n\r\n[New]\r\nKey=" + kGbkBackup + "\r\n";
  EXPECT_EQ(ReadBytes(path_), expected);

  // An empty value is the key with nothing after "=", and reads as the empty text.
  ini.WriteString("Tail", "Key", "");
  expected.replace(expected.find("Key=Value"), 9, "Key=");
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_EQ(ini.ReadString("Tail", "Key", "default"), "");
  EXPECT_EQ(ini.ReadString("SetData", "Server", ""), "10.1.1.1");
  EXPECT_EQ(ini.ReadString("Other", "Server", ""), "10.0.0.9");
}

TEST_F(IniFileTest, SavingTheSixKeysKeepsEveryOtherByte) {
  UseFixture();
  TIniFile ini(path_);
  ini.WriteString("SetData", "Server", "db01");
  ini.WriteString("SetData", "User", "sa");
  ini.WriteString("SetData", "Password", "123456789012345678901234567890123456789");
  ini.WriteString("SetData", "Database", kGbkFinanceDb);
  ini.WriteString("SetData", "DbPath", "/srv/" + kGbkData + " ");
  ini.WriteInteger("SetData", "ConnectedType", 1);
  std::string expected = fixture_;
  auto replace = [&](const std::string& from, const std::string& to) {
    size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("  SERVER  =  192.168.1.20  \r\n", "  SERVER  =  db01\r\n");
  replace("user=operator\n", "user=sa\n");
  replace("Password=\r\n", "Password=123456789012345678901234567890123456789\r\n");
  replace("DbPath=D:\\Data\\" + kGbkData + "\r\n",
          "DbPath=/srv/" + kGbkData + " \r\nConnectedType=1\r\n");
  EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(IniFileTest, NewFileIsOwnerOnlyAndAnExistingOneKeepsItsMode) {
  TIniFile ini(path_);
  ini.WriteString("SetData", "Server", "127.0.0.1");
  EXPECT_EQ(ReadBytes(path_), "[SetData]\r\nServer=127.0.0.1\r\n");
  EXPECT_EQ(FileMode(path_), 0600u);

  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  ini.WriteString("SetData", "User", "sa");
  EXPECT_EQ(FileMode(path_), 0644u);
  EXPECT_EQ(ReadBytes(path_), "[SetData]\r\nServer=127.0.0.1\r\nUser=sa\r\n");
  EXPECT_EQ(folder_.Listing(), "SetData.ini ") << "no temporary file is left";
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToAsciiCaseOnly) {
  TIniFile ini(path_);
  ini.WriteString("SetData", kGbkTrailUpperA, "upper");
  ini.WriteString("SETDATA", kGbkTrailLowerA, "lower");  // another character, not another case
  ini.WriteString("setdata", "KEY", "1");
  ini.WriteString("SetData", "key", "2");
  EXPECT_EQ(ReadBytes(path_), "[SetData]\r\n" + kGbkTrailUpperA + "=upper\r\n" + kGbkTrailLowerA +
                                  "=lower\r\nKEY=2\r\n");
  EXPECT_EQ(ini.ReadString("SetData", kGbkTrailUpperA, ""), "upper");
  EXPECT_EQ(ini.ReadString("SetData", kGbkTrailLowerA, ""), "lower");
}

TEST_F(IniFileTest, WriteFollowsASymbolicLink) {
  std::string target = folder_.File("real.ini");
  WriteBytes(target, "[SetData]\r\nServer=a\r\n");
  std::filesystem::create_symlink(target, path_);
  TIniFile(path_).WriteString("SetData", "Server", "b");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(ReadBytes(target), "[SetData]\r\nServer=b\r\n");
}

TEST_F(IniFileTest, TextsThatWouldChangeTheFileStructureAreRefused) {
  UseFixture();
  TIniFile ini(path_);
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"SetData", "DbPath", "/srv/x\r\n[Other]\r\nServer=evil"},
      {"SetData", "DbPath", "a\nb"},
      {"SetData", "Db=Path", "x"},
      {"SetData", "[Key", "x"},
      {"SetData", ";Key", "x"},
      {"SetData", "  ", "x"},
      {"Set\nData", "Key", "x"},
      {"SetData\xC9", "Key", "x"},  // the lone lead byte would pair with "]"
  };
  for (const auto& [section, ident, value] : cases) {
    try {
      ini.WriteString(section, ident, value);
      ADD_FAILURE() << "accepted " << ident;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + path_);
    }
  }
  EXPECT_EQ(ReadBytes(path_), fixture_);
}

TEST_F(IniFileTest, TextsEndAtTheirFirstZeroByte) {
  TIniFile ini(path_);
  ini.WriteString("SetData", std::string("Server\0Junk", 11), std::string("db\0junk", 7));
  EXPECT_EQ(ReadBytes(path_), "[SetData]\r\nServer=db\r\n");
}

// Writes that cannot reach the file, each as root meets it too: the mode bits of a read-only
// file are looked at by the accessor itself, and the folders fail for every account.
TEST_F(IniFileTest, UnwritableFileOrFolderRaisesAndChangesNothing) {
  UseFixture();
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  std::string blocker = folder_.File("plain-file");
  WriteBytes(blocker, "x");
  const std::string paths[] = {
      path_,                                       // read-only SetData.ini
      folder_.File("no-such-folder/SetData.ini"),  // folder missing
      blocker + "/SetData.ini",                    // "folder" is a file
      "/proc/corvan-no-rights/SetData.ini",        // a read-only file system
      "/proc/SetData.ini",
  };
  for (const std::string& path : paths) {
    TIniFile ini(path);
    try {
      ini.WriteString("SetData", "Server", "db01");
      ADD_FAILURE() << "wrote " << path;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + path);
      EXPECT_STREQ(e.ClassName(), "EIniFileException");
    }
  }
  EXPECT_EQ(ReadBytes(path_), fixture_);
  EXPECT_EQ(FileMode(path_), 0444u);
  EXPECT_EQ(folder_.Listing(), "SetData.ini plain-file ");
}

TEST_F(IniFileTest, FolderWithoutWriteRightsRaisesForAnOrdinaryAccount) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write into any folder; the other no-rights cases cover root";
  UseFixture();
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0555), 0);
  EXPECT_THROW(TIniFile(path_).WriteString("SetData", "Server", "db01"), EIniFileException);
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0700), 0);
  EXPECT_EQ(ReadBytes(path_), fixture_);
}

class IniFaultTest : public IniFileTest, public ::testing::WithParamInterface<ReplaceStep> {};

TEST_P(IniFaultTest, InterruptedWriteLeavesTheOldFileWhole) {
  UseFixture();
  TIniFile ini(path_);
  ini.WriteString("SetData", "Server", "db01");
  const std::string before = ReadBytes(path_);
  {
    const ReplaceStep failing = GetParam();
    ScopedReplaceFaultHook fault(
        [failing](const AnsiString&, ReplaceStep step) { return step == failing ? ENOSPC : 0; });
    EXPECT_THROW(ini.WriteString("SetData", "User", std::string(100000, 'u')), EIniFileException);
    EXPECT_EQ(ReadBytes(path_), before);
    EXPECT_EQ(folder_.Listing(), "SetData.ini ") << "the temporary file is gone";
    EXPECT_EQ(ini.ReadString("SetData", "Server", ""), "db01");
  }

  ini.WriteString("SetData", "User", "sa");
  EXPECT_EQ(ini.ReadString("SetData", "User", ""), "sa");
}

INSTANTIATE_TEST_SUITE_P(EachStep, IniFaultTest,
                         ::testing::Values(ReplaceStep::kWrite, ReplaceStep::kSync,
                                           ReplaceStep::kRename));

}  // namespace
