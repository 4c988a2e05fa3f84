// The restore statements against the stand-in, on real files: where the files go, what the
// server restores, and what survives a backup that does not fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "BackupRestoreFixture.h"
#include "SqlText.h"

namespace {

using corvan::test::BarRecorder;
using corvan::test::ConsoleFixture;
using corvan::test::ExecuteToEnd;
using corvan::test::LoginCount;
using corvan::test::QueryRows;
using corvan::test::ReadBytes;
namespace fs = std::filesystem;

// UTF-8 forms of the console's quoting, for the tests' own statements.
std::string Identifier(const std::string& utf8) {
  return AnsiToUtf8(QuoteIdentifier(Utf8ToAnsi(utf8)));
}
std::string Literal(const std::string& utf8) {
  return AnsiToUtf8(QuoteUnicodeLiteral(Utf8ToAnsi(utf8)));
}

class RestoreTest : public ConsoleFixture {
 protected:
  // A database with the console's logical names and its files in folder (UTF-8 throughout).
  void CreateDatabase(const std::string& name, const std::string& folder) {
    fs::create_directories(fs::u8path(folder));
    ExecuteToEnd(*server_, "CREATE DATABASE " + Identifier(name) +
                               " ON (NAME = " + Literal(name + "_data") +
                               ", FILENAME = " + Literal(folder + "/" + name + "_data.mdf") +
                               ") LOG ON (NAME = " + Literal(name + "_Log") +
                               ", FILENAME = " + Literal(folder + "/" + name + "_Log.ldf") + ")");
  }
  void Backup(const std::string& name, const std::string& file) {
    ExecuteToEnd(*server_, "BACKUP DATABASE " + Identifier(name) + " TO DISK = " + Literal(file) +
                               " WITH INIT");
  }
  void Drop(const std::string& name) {
    ExecuteToEnd(*server_, "DROP DATABASE " + Identifier(name));
  }
  // The primary data file the server records for the database; nullopt when it has none.
  std::optional<std::string> DataFileOf(const std::string& name) {
    const auto rows = QueryRows(*server_, "SELECT name, filename FROM master.dbo.sysdatabases");
    for (const auto& row : rows) {
      if (row.at(0) == name)
        return row.at(1);
    }
    return std::nullopt;
  }

  bool Restore(const std::string& folderUtf8, const std::string& fileUtf8) {
    return form_->RestoreDatabase(Utf8ToAnsi(folderUtf8), Utf8ToAnsi(fileUtf8));
  }
  // The message of the EOleException that a restore raises, in UTF-8.
  std::string RestoreFailure(const std::string& folderUtf8, const std::string& fileUtf8) {
    try {
      Restore(folderUtf8, fileUtf8);
    } catch (const EOleException& e) {
      return AnsiToUtf8(e.Message());
    }
    ADD_FAILURE() << "the restore raised no EOleException";
    return {};
  }

  std::string Folder(const std::string& name) const { return (work_.Path() / name).string(); }
};

// Each is the demo database's files as they were when it was backed up.
struct DemoFiles {
  std::string data;
  std::string log;
};

TEST_F(RestoreTest, RestoresABackupIntoANewFolderWithTheBackupsContent) {
  StartServer();
  const DemoFiles before{ReadBytes((server_->DataDir() / "demo_data.mdf").string()),
                         ReadBytes((server_->DataDir() / "demo_Log.ldf").string())};
  ASSERT_GT(before.data.size(), 1u << 20);
  const std::string file = work_.File("demo.bak");
  Backup("demo", file);
  const std::string folder = Folder("new folder");
  fs::create_directories(folder);
  SetDatabaseField("demo");
  form_->PBar->SetPosition(55);
  BarRecorder bar(form_->PBar);
  // The cursor shown before is not brought back: the restore ends on the default one.
  Screen->SetCursor(crHourGlass);

  EXPECT_TRUE(Restore(folder, file));

  EXPECT_EQ(DataFileOf("demo"), folder + "/demo_data.mdf");
  EXPECT_TRUE(ReadBytes(folder + "/demo_data.mdf") == before.data);
  EXPECT_TRUE(ReadBytes(folder + "/demo_Log.ldf") == before.log);
  EXPECT_EQ(form_->PBar->Position(), 0);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  // 0 first, then the server's reports in order, then 0 again.
  const std::vector<int> positions = bar.Positions();
  ASSERT_GE(positions.size(), 4u) << testing::PrintToString(positions);
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions[positions.size() - 2], 100) << testing::PrintToString(positions);
  EXPECT_EQ(positions.back(), 0);
  for (size_t i = 2; i + 1 < positions.size(); ++i)
    EXPECT_GT(positions[i], positions[i - 1]) << testing::PrintToString(positions);
  for (size_t i = 1; i < bar.Steps().size(); ++i)
    EXPECT_EQ(bar.Steps()[i].cursor, crHourGlass);
}

TEST_F(RestoreTest, ANameTheServerDoesNotHaveIsCreatedThenRestored) {
  StartServer();
  const std::string data = ReadBytes((server_->DataDir() / "demo_data.mdf").string());
  const std::string file = work_.File("demo.bak");
  Backup("demo", file);
  Drop("demo");
  ASSERT_EQ(DataFileOf("demo"), std::nullopt);
  const std::string folder = Folder("again");
  fs::create_directories(folder);
  SetDatabaseField("demo");

  EXPECT_TRUE(Restore(folder, file));

  EXPECT_EQ(DataFileOf("demo"), folder + "/demo_data.mdf");
  EXPECT_TRUE(ReadBytes(folder + "/demo_data.mdf") == data);
  EXPECT_TRUE(fs::exists(folder + "/demo_Log.ldf"));
}

TEST_F(RestoreTest, EachFolderFormAndNameReachesTheRightDatabaseAndFiles) {
  StartServer();
  const struct {
    const char* label;
    std::string database;  // as created and backed up
    std::string field;     // as typed into the database field
    std::string folder;    // as handed to the restore
    std::string recorded;  // the data file's path as the server is given it
    std::string files;     // the folder where the files must land
  } cases[] = {
      {"folder without separator", "plain", "plain", Folder("x/data"),
       Folder("x/data") + "/plain_data.mdf", Folder("x/data")},
      {"folder with separator", "plain", "plain", Folder("x/data") + "/",
       Folder("x/data") + "/plain_data.mdf", Folder("x/data")},
      {"windows separator kept", "plain", "plain", Folder("x/win") + "\\",
       Folder("x/win") + "\\plain_data.mdf", Folder("x/win")},
      {"blanks around the name", "demo", "  demo \t", Folder("blanks"),
       Folder("blanks") + "/demo_data.mdf", Folder("blanks")},
      {"closing bracket", "a]b", "a]b", Folder("bracket"), Folder("bracket") + "/a]b_data.mdf",
       Folder("bracket")},
      {"quote", "o'k", "o'k", Folder("it's here"), Folder("it's here") + "/o'k_data.mdf",
       Folder("it's here")},
      {"chinese name and folder", "销售库", "销售库", Folder("数据/目录"),
       Folder("数据/目录") + "/销售库_data.mdf", Folder("数据/目录")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!DataFileOf(c.database))
      CreateDatabase(c.database, Folder("source"));
    const std::string file = work_.File(c.database + ".bak");
    Backup(c.database, file);
    fs::create_directories(fs::u8path(c.files));
    SetDatabaseField(c.field);

    EXPECT_TRUE(Restore(c.folder, file));

    EXPECT_EQ(DataFileOf(c.database), c.recorded);
    EXPECT_TRUE(fs::exists(fs::u8path(c.files + "/" + c.database + "_data.mdf")));
    EXPECT_TRUE(fs::exists(fs::u8path(c.files + "/" + c.database + "_Log.ldf")));
    EXPECT_EQ(form_->PBar->Position(), 0);
  }
}

TEST_F(RestoreTest, AnEmptyFolderPutsTheFilesAtTheRoot) {
  StartServer();
  // A name of its own, so nothing else at the root is ever touched.
  std::random_device random;
  const std::string name =
      "corvan_root_" + std::to_string(getpid()) + "_" + std::to_string(random() % 1000000);
  CreateDatabase(name, Folder("source"));
  const std::string file = work_.File("root.bak");
  Backup(name, file);
  SetDatabaseField(name);
  const std::string dataFile = "/" + name + "_data.mdf";
  const std::string logFile = "/" + name + "_Log.ldf";

  if (access("/", W_OK) == 0) {
    EXPECT_TRUE(Restore("", file));
    EXPECT_EQ(DataFileOf(name), dataFile);
    EXPECT_TRUE(fs::exists(dataFile));
    EXPECT_TRUE(fs::exists(logFile));
    Drop(name);
    fs::remove(dataFile);
    fs::remove(logFile);
  } else {
    // Without rights at the root the server names the path it was asked to write.
    EXPECT_NE(RestoreFailure("", file).find(dataFile), std::string::npos);
  }
}

class RestoreMendTest : public RestoreTest {
 protected:
  // The demo database standing as it was before the failed restore: listed, and its files as
  // they were.
  void ExpectDemoUntouched(const DemoFiles& before) {
    EXPECT_EQ(DataFileOf("demo"), "demo_data.mdf");
    EXPECT_TRUE(ReadBytes((server_->DataDir() / "demo_data.mdf").string()) == before.data);
    EXPECT_TRUE(ReadBytes((server_->DataDir() / "demo_Log.ldf").string()) == before.log);
  }
  DemoFiles DemoNow() const {
    return {ReadBytes((server_->DataDir() / "demo_data.mdf").string()),
            ReadBytes((server_->DataDir() / "demo_Log.ldf").string())};
  }
  // A restore of `file` into the demo database is refused for its logical names before anything
  // is dropped.
  void ExpectDemoRestoreRefused(const std::string& file) {
    const DemoFiles before = DemoNow();
    SetDatabaseField("demo");
    EXPECT_EQ(RestoreFailure(Folder("target"), file),
              "Logical file 'demo_data' is not part of database 'demo'. Use RESTORE FILELISTONLY "
              "to list the logical file names");
    ExpectDemoUntouched(before);
    EXPECT_FALSE(fs::exists(Folder("target") + "/demo_data.mdf"));
  }
};

TEST_F(RestoreMendTest, AnotherDatabasesBackupLeavesTheDatabaseInPlace) {
  StartServer();
  CreateDatabase("B", Folder("b"));
  const std::string file = work_.File("B.bak");
  Backup("B", file);

  ExpectDemoRestoreRefused(file);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(form_->PBar->Position(), 0);
  // The names are compared as the server compares them: another case still fits.
  SetDatabaseField("b");
  fs::create_directories(Folder("target"));
  EXPECT_TRUE(Restore(Folder("target"), file));
  EXPECT_TRUE(fs::exists(Folder("target") + "/b_data.mdf"));
}

// The check reads the names and the types from SQL Server's full file list (char, numeric, bit,
// uniqueidentifier and NULL columns among them): a backup that holds both names, but each on a
// file of the other type, does not fit.
TEST_F(RestoreMendTest, NamesOnFilesOfTheOtherTypeLeaveTheDatabaseInPlace) {
  StartServer();
  const std::string folder = Folder("swapped");
  fs::create_directories(folder);
  ExecuteToEnd(*server_, "CREATE DATABASE swapped ON (NAME = 'demo_Log', FILENAME = " +
                             Literal(folder + "/a.mdf") + ") LOG ON (NAME = 'demo_data', " +
                             "FILENAME = " + Literal(folder + "/b.ldf") + ")");
  const std::string file = work_.File("swapped.bak");
  Backup("swapped", file);
  const auto rows = QueryRows(*server_, "RESTORE FILELISTONLY FROM DISK = " + Literal(file));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 22u);
  // LogicalName, Type, FileGroupName, Size, FileID, DropLSN, IsReadOnly, IsPresent and
  // TDEThumbprint as the database layer hands them on.
  auto some = [](const std::vector<std::string>& row) {
    return row[0] + "|" + row[2] + "|" + row[3] + "|" + row[4] + "|" + row[6] + "|" + row[8] + "|" +
           row[18] + "|" + row[19] + "|" + row[20];
  };
  EXPECT_EQ(some(rows[0]), "demo_Log|D|PRIMARY|8388608|1||0|1|");
  EXPECT_EQ(some(rows[1]), "demo_data|L||8388608|2||0|1|");
  EXPECT_EQ(rows[0][9].size(), 36u) << rows[0][9];

  ExpectDemoRestoreRefused(file);
}

TEST_F(RestoreMendTest, AMissingBackupFileLeavesTheDatabaseInPlace) {
  StartServer();
  const DemoFiles before = DemoNow();
  SetDatabaseField("demo");
  const std::string missing = work_.File("never written.bak");

  EXPECT_EQ(RestoreFailure(Folder("target"), missing),
            "Cannot open backup device '" + missing +
                "'. Operating system error 2(The system cannot find the file specified.)");

  ExpectDemoUntouched(before);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(RestoreTest, TheServerGoingAwayMidwayLeavesTheBarAtItsLastReading) {
  // About two seconds for the demo's 8 MB.
  StartServer(4 << 20);
  const std::string file = work_.File("demo.bak");
  Backup("demo", file);
  const std::string folder = Folder("cut");
  fs::create_directories(folder);
  SetDatabaseField("demo");
  BarRecorder bar(form_->PBar);
  bool stopped = false;
  bar.OnStep([&](int position) {
    if (position >= 20 && !stopped) {
      stopped = true;
      server_->Stop();
    }
  });

  EXPECT_FALSE(RestoreFailure(folder, file).empty());

  EXPECT_TRUE(stopped);
  const std::vector<int> positions = bar.Positions();
  ASSERT_FALSE(positions.empty());
  EXPECT_GE(positions.back(), 20) << testing::PrintToString(positions);
  EXPECT_LT(positions.back(), 100) << testing::PrintToString(positions);
  EXPECT_EQ(form_->PBar->Position(), positions.back());
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(RestoreTest, AnEmptyBackupFileNameDoesNothingButResetTheBar) {
  StartServer();
  const int loginsBefore = LoginCount(*server_);
  SetDatabaseField("demo");
  form_->PBar->SetPosition(55);
  Screen->SetCursor(crHourGlass);

  EXPECT_FALSE(Restore(Folder("target"), ""));

  EXPECT_EQ(form_->PBar->Position(), 0);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  EXPECT_EQ(LoginCount(*server_), loginsBefore);
  EXPECT_EQ(DataFileOf("demo"), "demo_data.mdf");
}

}  // namespace
