// The names a restore derives, its check of the backup's file list, and its two command texts.
#include <gtest/gtest.h>

#include "CodePage.h"
#include "SqlText.h"

namespace {

// WithTrailingSeparator appends "/" unless the folder already ends in "/" or "\", so "D:\\Data"
// becomes "D:\\Data/", and an empty folder becomes "/". The GBK cases expect a "/" to be added
// even though their last byte is 0x5C or 0x5D, so the check must look at whole characters rather
// than at the raw last byte.
TEST(RestoreFolder, GetsOneSeparatorAtItsEnd) {
  // GBK characters whose trail bytes are "\" (奬 = 0x8A 0x5C) and "]" (慮 = 0x91 0x5D): the
  // folder ends in a Chinese character, not in a separator.
  const AnsiString trailBackslash = "\x8a\x5c";
  const struct {
    AnsiString folder;
    AnsiString completed;
  } cases[] = {
      {"/x/data", "/x/data/"},
      {"/x/data/", "/x/data/"},
      {"", "/"},
      {"/", "/"},
      {"D:\\Data\\", "D:\\Data\\"},
      {"D:\\Data", "D:\\Data/"},
      {"relative", "relative/"},
      {Utf8ToAnsi("/x/数据"), Utf8ToAnsi("/x/数据/")},
      {"/x/" + trailBackslash, "/x/" + trailBackslash + "/"},
      {"/x/\x91\x5d", "/x/\x91\x5d/"},
  };
  // The folder is streamed on failure so that cases with identical expectations can be told apart.
  for (const auto& c : cases)
    EXPECT_EQ(WithTrailingSeparator(c.folder), c.completed) << c.folder;
}

// Each logical name is the database name plus "_data" or "_Log", and each file is that name plus
// ".mdf" or ".ldf" in the completed folder. For example, "/x/data" and "Sales" give
// "/x/data/Sales_data.mdf". An empty database name still yields "_data" and "_Log" rather than
// failing.
TEST(RestoreNamesOf, DeriveBothLogicalNamesAndPaths) {
  const struct {
    AnsiString folder;
    AnsiString database;
    RestoreNames names;
  } cases[] = {
      {"/x/data",
       "Sales",
       {"Sales", "Sales_data", "/x/data/Sales_data.mdf", "Sales_Log", "/x/data/Sales_Log.ldf"}},
      {"/x/data/",
       "Sales",
       {"Sales", "Sales_data", "/x/data/Sales_data.mdf", "Sales_Log", "/x/data/Sales_Log.ldf"}},
      {"", "Sales", {"Sales", "Sales_data", "/Sales_data.mdf", "Sales_Log", "/Sales_Log.ldf"}},
      {"D:\\Data\\",
       "Sales",
       {"Sales", "Sales_data", "D:\\Data\\Sales_data.mdf", "Sales_Log", "D:\\Data\\Sales_Log.ldf"}},
      {"/x", "", {"", "_data", "/x/_data.mdf", "_Log", "/x/_Log.ldf"}},
  };
  for (const auto& c : cases) {
    const RestoreNames names = MakeRestoreNames(c.folder, c.database);
    EXPECT_EQ(names.Database, c.names.Database);
    EXPECT_EQ(names.DataName, c.names.DataName);
    EXPECT_EQ(names.DataFile, c.names.DataFile) << c.folder;
    EXPECT_EQ(names.LogName, c.names.LogName);
    EXPECT_EQ(names.LogFile, c.names.LogFile) << c.folder;
  }
}

// The drop-or-create batch looks the name up in master.dbo.sysdatabases and then either drops the
// database or creates it at the derived paths. The restore then uses REPLACE and MOVEs both
// logical names to those same paths.
TEST(RestoreTexts, QuoteEveryValueAsUnicodeAndTheNameAsIdentifier) {
  const RestoreNames sales = MakeRestoreNames("/x/data", "Sales");
  EXPECT_EQ(FileListStatement("/b/Sales.bak"), "RESTORE FILELISTONLY FROM DISK = N'/b/Sales.bak'");
  EXPECT_EQ(DropOrCreateBatch(sales),
            "IF EXISTS (SELECT Name FROM master.dbo.sysdatabases WHERE Name = "
            "N'Sales')\n"
            "BEGIN\n"
            "  USE master\n"
            "  DROP DATABASE [Sales]\n"
            "END\n"
            "ELSE\n"
            "BEGIN\n"
            "  USE master\n"
            "  CREATE DATABASE [Sales] ON (NAME = N'Sales_data', FILENAME = "
            "N'/x/data/Sales_data.mdf') LOG ON (NAME = N'Sales_Log', FILENAME = "
            "N'/x/data/Sales_Log.ldf')\n"
            "END");
  EXPECT_EQ(RestoreStatement(sales, "/b/Sales.bak"),
            "RESTORE DATABASE [Sales] FROM DISK = N'/b/Sales.bak' WITH REPLACE, MOVE "
            "N'Sales_data' TO N'/x/data/Sales_data.mdf', MOVE N'Sales_Log' TO "
            "N'/x/data/Sales_Log.ldf', STATS = 10");

  // "]" is doubled only inside the brackets, "'" in every literal, the backup file's included.
  const RestoreNames odd = MakeRestoreNames("/o'k", "a]'b");
  // In the backup path, "it's" becomes "it''s", so the backup file is quoted the same way as the
  // other literals.
  EXPECT_EQ(FileListStatement("/b/it's.bak"), "RESTORE FILELISTONLY FROM DISK = N'/b/it''s.bak'");
  // For "a]'b" in folder "/o'k", the bracketed identifier becomes [a]]'b] with the quote left
  // single. Each N'...' literal becomes a]''b, with the bracket left single and the folder written
  // as /o''k.
  EXPECT_EQ(DropOrCreateBatch(odd),
            "IF EXISTS (SELECT Name FROM master.dbo.sysdatabases WHERE Name = "
            "N'a]''b')\n"
            "BEGIN\n"
            "  USE master\n"
            "  DROP DATABASE [a]]'b]\n"
            "END\n"
            "ELSE\n"
            "BEGIN\n"
            "  USE master\n"
            "  CREATE DATABASE [a]]'b] ON (NAME = N'a]''b_data', FILENAME = "
            "N'/o''k/a]''b_data.mdf') LOG ON (NAME = N'a]''b_Log', FILENAME = "
            "N'/o''k/a]''b_Log.ldf')\n"
            "END");
  EXPECT_EQ(RestoreStatement(odd, "/b/it's.bak"),
            "RESTORE DATABASE [a]]'b] FROM DISK = N'/b/it''s.bak' WITH REPLACE, MOVE "
            "N'a]''b_data' TO N'/o''k/a]''b_data.mdf', MOVE N'a]''b_Log' TO "
            "N'/o''k/a]''b_Log.ldf', STATS = 10");
}

// MissingLogicalFile returns the first expected name that is not listed with its type ("D" for
// data, "L" for log), or nullopt when both are found. The data name is reported first, so other,
// swapped or empty lists all give "Sales_data". Names and types are matched without regard to
// case, including lowercase "l" and Greek letters.
TEST(BackupFileList, MustHoldBothLogicalNamesAsFilesOfTheirType) {
  const RestoreNames sales = MakeRestoreNames("/x", "Sales");
  const RestoreNames chinese = MakeRestoreNames("/x", Utf8ToAnsi("销售"));
  const RestoreNames greek = MakeRestoreNames("/x", Utf8ToAnsi("ΣΟΦ"));
  const struct {
    const char* label;
    // This is a reference to the locals declared above, which outlive the cases array.
    const RestoreNames& names;
    std::vector<BackupFileEntry> list;
    std::optional<AnsiString> missing;
  } cases[] = {
      {"both", sales, {{"Sales_data", "D"}, {"Sales_Log", "L"}}, std::nullopt},
      {"other order, more files",
       sales,
       {{"Sales_Log", "L"}, {"Extra", "D"}, {"Sales_data", "D"}},
       std::nullopt},
      {"case differs", sales, {{"SALES_DATA", "D"}, {"sales_log", "l"}}, std::nullopt},
      {"another database's", sales, {{"Other_data", "D"}, {"Other_Log", "L"}}, "Sales_data"},
      {"log missing", sales, {{"Sales_data", "D"}}, "Sales_Log"},
      {"types swapped", sales, {{"Sales_data", "L"}, {"Sales_Log", "D"}}, "Sales_data"},
      {"empty list", sales, {}, "Sales_data"},
      {"chinese",
       chinese,
       {{Utf8ToAnsi("销售_data"), "D"}, {Utf8ToAnsi("销售_Log"), "L"}},
       std::nullopt},
      {"beyond ASCII, case differs",
       greek,
       {{Utf8ToAnsi("σοφ_DATA"), "D"}, {Utf8ToAnsi("σοφ_log"), "L"}},
       std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MissingLogicalFile(c.list, c.names), c.missing) << c.label;
}

// This is the text the server gives for a logical name missing from the backup, filled in with the
// name and the database.
TEST(BackupFileList, MissingNameGetsTheServersText) {
  EXPECT_EQ(LogicalFileNotPartText("B_data", "A"),
            "Logical file 'B_data' is not part of database 'A'. Use RESTORE "
            "FILELISTONLY to "
            "list the logical file names.");
}

}  // namespace
