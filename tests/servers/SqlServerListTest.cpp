// The server list read from FreeTDS configuration files in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ScopedEnvironment.h"
#include "SqlServerList.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using corvan::test::ScopedEnvironmentVariable;

class SqlServerListTest : public ::testing::Test {
 protected:
  // Writes the text under the temporary folder and returns the full path, ready to go into a
  // FreeTdsConfigFiles field.
  std::string Write(const std::string& name, const std::string& text) {
    corvan::test::WriteBytes(folder_.File(name), text);
    return folder_.File(name);
  }
  // Items are numbered from 1 to Count(), not from 0.
  static std::vector<AnsiString> Names(const TNameList& list) {
    std::vector<AnsiString> names;
    for (int i = 1; i <= list.Count(); ++i)
      names.push_back(list.Item(i));
    return names;
  }

  corvan::test::TempFolder folder_;
};

// Files are read environment first, then user, then system. Section names are matched without
// regard to case: "GLOBAL" is dropped like "global", and "finance" repeats "Finance", so only the
// first spelling is kept. Lines starting with ; or # are skipped, blanks around the brackets and
// name are trimmed, and "[broken" has no closing bracket, so it yields nothing.
TEST_F(SqlServerListTest, ListsEverySectionButGlobalInTheOrderFreeTdsReads) {
  FreeTdsConfigFiles files;
  files.fromEnvironment = Write("env.conf",
                                "[global]\n  tds version = 7.4\n"
                                "[Finance]\n  host = 127.0.0.1\n  port = 1433\n"
                                "; [commented]\n# [also commented]\n"
                                "  [ Spaced ]  \n"
                                "[broken\n");
  files.user = Write("user.conf", "[GLOBAL]\n[finance]\n[Sales]\n\thost = 10.0.0.2\n");
  files.system = Write("system.conf", "[egServer73]\n\thost = ntmachine.domain.com\n");
  const TNameList list = TSqlServerApplication(files).ListAvailableSQLServers();
  EXPECT_EQ(Names(list), (std::vector<AnsiString>{"Finance", "Spaced", "Sales", "egServer73"}));
}

// Missing files, including one inside a missing folder, are skipped and give no error.
TEST_F(SqlServerListTest, MissingFilesGiveAnEmptyListAndItemsCountFromOne) {
  FreeTdsConfigFiles files;
  files.fromEnvironment = (folder_.Path() / "absent.conf").string();
  files.user = (folder_.Path() / "no-folder" / ".freetds.conf").string();
  EXPECT_EQ(TSqlServerApplication(files).ListAvailableSQLServers().Count(), 0);

  files.system = Write("system.conf", "[only]\n");
  const TNameList list = TSqlServerApplication(files).ListAvailableSQLServers();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(1), "only");
  // Both index 0 and Count()+1 are outside the 1-based range.
  EXPECT_THROW(list.Item(0), ERangeError);
  EXPECT_THROW(list.Item(2), ERangeError);
}

// A folder in place of a file raises, even though another file in the set is readable.
TEST_F(SqlServerListTest, AConfigurationThatIsAFolderRaises) {
  FreeTdsConfigFiles files;
  files.system = Write("system.conf", "[fine]\n");
  files.user = folder_.Path().string();
  EXPECT_THROW(TSqlServerApplication(files).ListAvailableSQLServers(), EInOutError);
}

TEST_F(SqlServerListTest, AConfigurationWithoutReadPermissionRaises) {
  FreeTdsConfigFiles files;
  // Root ignores permission bits, so the unreadable file would be read and the test would prove
  // nothing.
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads files without permission";
  files.fromEnvironment = Write("locked.conf", "[hidden]\n");
  fs::permissions(files.fromEnvironment, fs::perms::none);
  EXPECT_THROW(TSqlServerApplication(files).ListAvailableSQLServers(), EInOutError);
}

TEST_F(SqlServerListTest, FindsTheFilesFromTheEnvironment) {
  const std::string env = Write("env.conf", "[fromEnv]\n");
  fs::create_directory(folder_.Path() / "home");
  Write("home/.freetds.conf", "[fromHome]\n");
  ScopedEnvironmentVariable conf("FREETDSCONF", env);
  ScopedEnvironmentVariable home("HOME", (folder_.Path() / "home").string());
  // Current() takes the environment file from FREETDSCONF and the user file from HOME; the system
  // path is fixed.
  const FreeTdsConfigFiles files = FreeTdsConfigFiles::Current();
  EXPECT_EQ(files.fromEnvironment, env);
  EXPECT_EQ(files.user, (folder_.Path() / "home" / ".freetds.conf").string());
  EXPECT_EQ(files.system, "/etc/freetds/freetds.conf");

  FreeTdsConfigFiles withoutSystem = files;
  // The machine's own system file would add names this test cannot predict, so it is left out of
  // the exact comparison.
  withoutSystem.system.clear();
  EXPECT_EQ(Names(TSqlServerApplication(withoutSystem).ListAvailableSQLServers()),
            (std::vector<AnsiString>{"fromEnv", "fromHome"}));
  // The object the console creates reads the same files, the system one after them.
  const TNameList all = CreateSqlServerApplication()->ListAvailableSQLServers();
  // The factory also reads the machine's system file, so only the first two names are known and
  // more may follow.
  ASSERT_GE(all.Count(), 2);
  EXPECT_EQ(all.Item(1), "fromEnv");
  EXPECT_EQ(all.Item(2), "fromHome");
}

}  // namespace
