// The stand-in over real TCP with a client that can misbehave on purpose: logins, the
// console's statements and their errors, cancel and disconnect during a backup, many sessions,
// persistence and a clean stop.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "StandinProcess.h"
#include "TdsTestClient.h"
#include "WaitUntil.h"

namespace corvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns the UTF-8 text the helpers build into the UTF-16 form that Run takes.
std::u16string U(const std::string& s) {
  return Utf16(s);
}

// The text with the case of its first letter swapped (the fixture's passwords hold letters).
std::string OtherCase(std::string text) {
  // Only the first letter is changed, then the loop stops; text with no letters comes back
  // unchanged.
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
      break;
    }
  }
  return text;
}

// Each error becomes "number text", such as "18456 Login failed for user 'nobody'.", in the order
// received; infos, rows and DONEs are skipped, so comparing the vector checks both which errors
// came and their order.
std::vector<std::string> Errors(const std::vector<TdsEvent>& events) {
  std::vector<std::string> out;
  for (const TdsEvent& e : events) {
    if (e.kind == TdsEvent::kError) {
      out.push_back(std::to_string(e.number) + " " + Utf8(e.text));
    }
  }
  return out;
}

// True when any DONE in the reply has the bit set; the tests pass 0x0002, which they expect on
// every statement that failed.
bool HasDoneStatus(const std::vector<TdsEvent>& events, uint16_t bit) {
  for (const TdsEvent& e : events) {
    if (e.kind == TdsEvent::kDone && (e.status & bit)) {
      return true;
    }
  }
  return false;
}

// The console's statements; `stats` is the percentage between progress messages.
std::string BackupSql(const std::string& db, const fs::path& file, int stats = 10) {
  // With INIT the file is overwritten, and STATS = 10 asks for a message at every tenth percent,
  // ten percentages in all. The file path is written inside an N'' literal.
  return "BACKUP DATABASE [" + db + "] TO DISK = N'" + file.string() +
         "' WITH INIT, NOUNLOAD, NAME = N'" + db + "', NOSKIP, STATS = " + std::to_string(stats) +
         ", NOFORMAT";
}

// One batch that drops the database if it exists and creates it otherwise, with its files at
// `folder` + db + "_data.mdf" and "_Log.ldf"; running it twice creates, then drops. `folder` must
// end in a separator, since it is joined to the name directly.
std::string DropOrCreateSql(const std::string& db, const std::string& folder) {
  return "if exists (select * from master.dbo.sysdatabases where name = '" + db +
         "') begin use master drop database [" + db + "] end else begin use master create " +
         "database [" + db + "] on (name = '" + db + "_data', filename = '" + folder + db +
         "_data.mdf') log on (name = '" + db + "_Log', filename = '" + folder + db +
         "_Log.ldf') end";
}

// Restores with REPLACE and moves the logical files "<db>_data" and "<db>_Log" into `folder`;
// those names come from the target database, so they only match a backup of a database of the same
// name.
std::string RestoreSql(const std::string& db, const fs::path& file, const std::string& folder,
                       int stats = 10) {
  return "RESTORE DATABASE [" + db + "] FROM DISK = '" + file.string() + "' WITH REPLACE, MOVE '" +
         db + "_data' TO '" + folder + db + "_data.mdf', MOVE '" + db + "_Log' TO '" + folder + db +
         "_Log.ldf', STATS = " + std::to_string(stats);
}

// A copy slow enough to be surely midway while a test acts on its first progress message: with
// STATS = 1 that message comes after half a second, and the rest of the 8 MB demo takes a
// minute. Acting on it ends the copy at once, so the test itself stays short.
constexpr int64_t kSlowCopy = 128 << 10;
// Passed as STATS, so the first progress message comes after 1% of the copy rather than 10%.
constexpr int kEveryPercent = 1;

class Session : public testing::Test {
 protected:
  // Each test starts its own server from Options(); tests that need other settings reset `server_`
  // and start another.
  void SetUp() override { server_ = std::make_unique<StandinProcess>(Options()); }
  // seedDemo adds demo to the catalogue, which is why queries of sysdatabases here find five rows,
  // against four on a server started without it.
  virtual StandinOptions Options() {
    StandinOptions o;
    o.seedDemo = true;
    return o;
  }
  // A failed login is recorded with EXPECT rather than ASSERT, so the client is still returned and
  // the test goes on.
  std::unique_ptr<TdsTestClient> Connect() {
    auto client = std::make_unique<TdsTestClient>(server_->Port());
    const auto events = client->Login(server_->User(), server_->Password());
    EXPECT_TRUE(TdsTestClient::LoggedIn(events));
    return client;
  }
  std::unique_ptr<StandinProcess> server_;
  TempFolder work_{"corvan-standin-test"};
};

// A successful login brings exactly these two messages, and the reply ends with a DONE whose
// status is 0.
TEST_F(Session, LoginReplyCarriesTheDatabaseAndLanguage) {
  TdsTestClient client(server_->Port());
  const auto events = client.Login(server_->User(), server_->Password());
  ASSERT_TRUE(TdsTestClient::LoggedIn(events));
  EXPECT_EQ(MessageTexts(events),
            (std::vector<std::string>{"Changed database context to 'master'.",
                                      "Changed language setting to us_english."}));
  EXPECT_EQ(events.back().kind, TdsEvent::kDone);
  EXPECT_EQ(events.back().status, 0);
}

TEST_F(Session, RefusedLogins) {
  struct Case {
    const char* what;
    std::string user, password, database;
    TdsTestClient::LoginKind kind;
    std::vector<std::string> errors;
  };
  const std::string user = server_->User(), pw = server_->Password();
  constexpr auto kSql = TdsTestClient::LoginKind::kSql;
  constexpr auto kIntegrated = TdsTestClient::LoginKind::kIntegrated;
  // User names compare without regard to case but passwords do not, which the "password differs in
  // case" case and the check after the loop show together. A missing database gives 4060 before
  // the 18456 that refuses the login.
  const Case cases[] = {
      {"wrong password", user, pw + "x", "", kSql, {"18456 Login failed for user '" + user + "'."}},
      {"unknown user", "nobody", pw, "", kSql, {"18456 Login failed for user 'nobody'."}},
      {"empty user", "", "", "", kSql, {"18456 Login failed for user ''."}},
      {"password differs in case",
       user,
       OtherCase(pw),
       "",
       kSql,
       {"18456 Login failed for user '" + user + "'."}},
      {"integrated (SSPI)",
       "",
       "",
       "",
       kIntegrated,
       {"18452 Login failed. The login is from an untrusted domain and cannot be used with "
        "Windows Authentication."}},
      {"missing database",
       user,
       pw,
       "nosuch",
       kSql,
       {"4060 Cannot open database \"nosuch\" requested by the login. The login failed.",
        "18456 Login failed for user '" + user + "'."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh client for each case, since after a refused login the server closes the connection,
    // which WaitClosed then confirms.
    TdsTestClient client(server_->Port());
    const auto events = client.Login(c.user, c.password, c.database, c.kind);
    EXPECT_FALSE(TdsTestClient::LoggedIn(events));
    EXPECT_EQ(Errors(events), c.errors);
    EXPECT_TRUE(client.WaitClosed(10s));
  }
  // The log names the user but never a password.
  EXPECT_EQ(server_->Log().find(pw), std::string::npos);
  // The login name compares without regard to case.
  TdsTestClient upper(server_->Port());
  // The login name in capitals must still log in, as the same password is sent.
  std::string shout = user;
  for (char& ch : shout) {
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  EXPECT_TRUE(TdsTestClient::LoggedIn(upper.Login(shout, pw)));
}

TEST_F(Session, ConsoleRoundTripKeepsRealFiles) {
  auto client = Connect();
  // A trailing backslash as the console writes Windows paths; the checks below find the files
  // inside the folder, so the server takes that backslash as a separator.
  const std::string folder = work_.Path().string() + "\\";
  const fs::path backup = work_.Path() / "20261215_demo.bak";

  auto events = client->Run(U(BackupSql("demo", backup)));
  EXPECT_TRUE(Errors(events).empty());
  ASSERT_TRUE(fs::exists(backup));
  const auto texts = MessageTexts(events);
  // At least 13 messages: ten percentages, one page count for each of the two files, and the
  // closing summary.
  ASSERT_GE(texts.size(), 13u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), std::to_string((i + 1) * 10) + " percent processed."),
        texts.end());
  }
  // The data file's count comes when its pages are done, amid the percentages.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Processed 768 pages for database 'demo', file 'demo_data' on file 1."),
            texts.end());
  // The last three are fixed: 100 percent, the log's 256 pages, then the summary. The 768 data
  // pages and 256 log pages make the 1024 pages it reports.
  EXPECT_EQ(texts[texts.size() - 3], "100 percent processed.");
  EXPECT_EQ(texts[texts.size() - 2],
            "Processed 256 pages for database 'demo', file 'demo_Log' on file 1.");
  EXPECT_EQ(texts.back().rfind("BACKUP DATABASE successfully processed 1024 pages in ", 0), 0u);
  // Every progress message comes with a DONE_MORE of its own.
  int dones = 0;
  // Only a DONE with status exactly 0x0001 is counted; every message except the summary has one,
  // and the summary's DONE is the batch's last, so the count is one less than the number of
  // messages.
  for (const TdsEvent& e : events) {
    dones += e.kind == TdsEvent::kDone && e.status == 0x0001;
  }
  EXPECT_EQ(dones, static_cast<int>(texts.size()) - 1);

  // The drop-or-create batch, twice: it creates, then drops.
  events = client->Run(U(DropOrCreateSql("Copy", folder)));
  EXPECT_TRUE(Errors(events).empty());
  EXPECT_TRUE(fs::exists(work_.Path() / "Copy_data.mdf"));
  EXPECT_TRUE(fs::exists(work_.Path() / "Copy_Log.ldf"));
  events = client->Run(U(DropOrCreateSql("Copy", folder)));
  EXPECT_TRUE(Errors(events).empty());
  EXPECT_FALSE(fs::exists(work_.Path() / "Copy_data.mdf"));

  // A backup of demo into Copy: the logical names differ, as the restore statement warns.
  events = client->Run(U(DropOrCreateSql("Copy", folder)));
  // The MOVE clauses name Copy_data and Copy_Log, but the backup holds demo's files, so the
  // restore fails with 3234 and then 3013.
  events = client->Run(U(RestoreSql("Copy", backup, folder)));
  EXPECT_EQ(Errors(events),
            (std::vector<std::string>{
                "3234 Logical file 'Copy_data' is not part of database 'demo'. Use RESTORE "
                "FILELISTONLY to list the logical file names.",
                "3013 RESTORE DATABASE is terminating abnormally."}));

  // Restoring demo over itself, as the console does, with its files in the folder.
  events = client->Run(U(DropOrCreateSql("demo", folder)));
  EXPECT_TRUE(Errors(events).empty());
  events = client->Run(U(RestoreSql("demo", backup, folder)));
  EXPECT_TRUE(Errors(events).empty()) << Errors(events).front();
  EXPECT_EQ(
      MessageTexts(events).back().rfind("RESTORE DATABASE successfully processed 1024 pages", 0),
      0u);
  // 768 pages of 8192 bytes make 6 MiB, and 256 pages make the log's 2 MiB.
  EXPECT_EQ(fs::file_size(work_.Path() / "demo_data.mdf"), 6u << 20);
  EXPECT_EQ(fs::file_size(work_.Path() / "demo_Log.ldf"), 2u << 20);

  events = client->Run(u"RESTORE VERIFYONLY FROM DISK = N'" + U(backup.string()) + u"'");
  EXPECT_EQ(MessageTexts(events), (std::vector<std::string>{"The backup set on file 1 is valid."}));
  // No temporary files are left behind.
  for (const auto& entry : fs::directory_iterator(work_.Path())) {
    // The server's unfinished files carry ".partial" in their names; none may remain after the
    // batches have ended.
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
  }
}

// RESTORE FILELISTONLY answers with SQL Server's documented columns, in its order and with its
// types, and gives a file the same unique id in every backup of its database.
TEST_F(Session, FileListIsTheDocumentedResultSet) {
  auto client = Connect();
  const fs::path first = work_.Path() / "first.bak";
  const fs::path second = work_.Path() / "second.bak";
  // Two backups of the same database into separate files, to compare the unique ids they record.
  ASSERT_TRUE(Errors(client->Run(U(BackupSql("demo", first)))).empty());
  ASSERT_TRUE(Errors(client->Run(U(BackupSql("demo", second)))).empty());

  auto fileList = [&](const fs::path& file) {
    return client->Run(u"RESTORE FILELISTONLY FROM DISK = N'" + U(file.string()) + u"'");
  };
  const auto events = fileList(first);
  const auto columns = std::find_if(events.begin(), events.end(),
                                    [](const TdsEvent& e) { return e.kind == TdsEvent::kColumns; });
  ASSERT_NE(columns, events.end());
  // The client renders column metadata as "name type" pairs joined by "|", with NULL after a
  // nullable type.
  EXPECT_EQ(Utf8(columns->text),
            "LogicalName nvarchar(128)|PhysicalName nvarchar(260)|Type char(1)|"
            "FileGroupName nvarchar(128) NULL|Size numeric(20,0)|MaxSize numeric(20,0)|"
            "FileID bigint|CreateLSN numeric(25,0)|DropLSN numeric(25,0) NULL|"
            "UniqueID uniqueidentifier|ReadOnlyLSN numeric(25,0) NULL|"
            "ReadWriteLSN numeric(25,0) NULL|BackupSizeInBytes bigint|SourceBlockSize int|"
            "FileGroupID int|LogGroupGUID uniqueidentifier NULL|"
            "DifferentialBaseLSN numeric(25,0) NULL|DifferentialBaseGUID uniqueidentifier NULL|"
            "IsReadOnly bit|IsPresent bit|TDEThumbprint varbinary(32) NULL|"
            "SnapshotURL nvarchar(360) NULL");

  // Rows with the unique id (the tenth value) cut out and handed back apart.
  auto split = [](const std::vector<TdsEvent>& reply, std::vector<std::string>& ids) {
    // The ninth "|" ends the ninth field, so the id runs from there to the next "|"; the id is
    // kept in `ids` and replaced by "<id>" so the rest of the row can be compared as a fixed
    // string.
    std::vector<std::string> rows = Rows(reply);
    for (std::string& row : rows) {
      std::size_t at = 0;
      for (int field = 0; field < 9; ++field) {
        at = row.find('|', at) + 1;
      }
      const std::size_t end = row.find('|', at);
      ids.push_back(row.substr(at, end - at));
      row.replace(at, end - at, "<id>");
    }
    return rows;
  };
  std::vector<std::string> ids;
  // The sizes 6291456 and 2097152 are the 6 MiB and 2 MiB of the files' 768 and 256 pages.
  EXPECT_EQ(split(events, ids),
            (std::vector<std::string>{
                "demo_data|demo_data.mdf|D|PRIMARY|6291456|35184372080640|1|0|NULL|<id>|0|0|"
                "6291456|512|1|NULL|NULL|NULL|0|1|NULL|NULL",
                "demo_Log|demo_Log.ldf|L|NULL|2097152|2199023255552|2|0|NULL|<id>|0|0|2097152|"
                "512|0|NULL|NULL|NULL|0|1|NULL|NULL"}));
  ASSERT_EQ(ids.size(), 2u);
  for (const std::string& id : ids) {
    // 36 characters is the hyphenated text form of a 128-bit id; in that form, character 14 holds
    // the version digit, and 4 marks a randomly generated id.
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(id[14], '4') << id;
  }
  EXPECT_NE(ids[0], ids[1]);
  std::vector<std::string> idsAgain;
  split(fileList(second), idsAgain);
  // The second backup gives each file the same id as the first, so the ids belong to the
  // database's files, not to a backup.
  EXPECT_EQ(idsAgain, ids);
  EXPECT_EQ(events.back().kind, TdsEvent::kDone);
  // The result set's DONE counts its two rows.
  EXPECT_EQ(events.back().rowCount, 2u);
}

// Each case must give exactly its errors in order, a DONE with the error bit 0x0002, and no rows.
// The operating system errors are reported with the numbers and texts of Windows, even though the
// paths are the host's.
TEST_F(Session, ServerErrorsCarryTheRealTexts) {
  auto client = Connect();
  const fs::path bak = work_.Path() / "d.bak";
  const std::string missingDir = (work_.Path() / "no" / "such").string();
  ASSERT_TRUE(Errors(client->Run(U(BackupSql("demo", bak)))).empty());
  {
    // A file that is not a backup, which both BACKUP WITH NOINIT and RESTORE VERIFYONLY must
    // refuse with 3241.
    std::ofstream junk(work_.Path() / "junk.bak");
    junk << "this is not a backup";
  }
  struct Case {
    std::string sql;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {BackupSql("nosuch", bak),
       {"911 Database 'nosuch' does not exist. Make sure that the name is entered correctly.",
        "3013 BACKUP DATABASE is terminating abnormally."}},
      {BackupSql("demo", missingDir + "/x.bak"),
       {"3201 Cannot open backup device '" + missingDir +
            "/x.bak'. Operating system error 3(The system cannot find the path specified.).",
        "3013 BACKUP DATABASE is terminating abnormally."}},
      // sysfs refuses new files even to root, as a folder without write access would.
      {BackupSql("demo", "/sys/x.bak"),
       {"3201 Cannot open backup device '/sys/x.bak'. Operating system error 5(Access is "
        "denied.).",
        "3013 BACKUP DATABASE is terminating abnormally."}},
      {BackupSql("", bak),
       {"1038 An object or column name is missing or empty. For SELECT INTO statements, verify "
        "each column has a name. For other statements, look for empty alias names. Aliases "
        "defined as \"\" or [] are not allowed. Change the alias to a valid name."}},
      {BackupSql("tempdb", bak),
       {"3147 Backup and restore operations are not allowed on database tempdb.",
        "3013 BACKUP DATABASE is terminating abnormally."}},
      {"BACKUP DATABASE demo TO DISK = '" + (work_.Path() / "junk.bak").string() + "' WITH NOINIT",
       {"3241 The media family on device '" + (work_.Path() / "junk.bak").string() +
            "' is incorrectly formed. SQL Server cannot process this media family.",
        "3013 BACKUP DATABASE is terminating abnormally."}},
      {RestoreSql("demo", work_.Path() / "none.bak", missingDir + "\\"),
       {"3201 Cannot open backup device '" + (work_.Path() / "none.bak").string() +
            "'. Operating system error 2(The system cannot find the file specified.).",
        "3013 RESTORE DATABASE is terminating abnormally."}},
      {"RESTORE DATABASE demo FROM DISK = '" + bak.string() + "' WITH MOVE 'demo_data' TO '" +
           missingDir + "\\a.mdf', MOVE 'demo_Log' TO '" + missingDir + "\\a.ldf'",
       {"3159 The tail of the log for the database \"demo\" has not been backed up. Use BACKUP "
        "LOG WITH NORECOVERY to backup the log if it contains work you do not want to lose. Use "
        "the WITH REPLACE or WITH STOPAT clause of the RESTORE statement to just overwrite the "
        "contents of the log.",
        "3013 RESTORE DATABASE is terminating abnormally."}},
      {RestoreSql("demo", bak, missingDir + "\\"),
       {"5133 Directory lookup for the file \"" + missingDir +
            "\\demo_data.mdf\" failed with the operating system error 3(The system cannot find "
            "the path specified.).",
        "3156 File 'demo_data' cannot be restored to '" + missingDir +
            "\\demo_data.mdf'. Use WITH MOVE to identify a valid location for the file.",
        "5133 Directory lookup for the file \"" + missingDir +
            "\\demo_Log.ldf\" failed with the operating system error 3(The system cannot find "
            "the path specified.).",
        "3156 File 'demo_Log' cannot be restored to '" + missingDir +
            "\\demo_Log.ldf'. Use WITH MOVE to identify a valid location for the file.",
        "3119 Problems were identified while planning for the RESTORE statement. Previous "
        "messages provide details.",
        "3013 RESTORE DATABASE is terminating abnormally."}},
      {"RESTORE DATABASE other FROM DISK = '" + bak.string() + "' WITH MOVE 'demo_data' TO '" +
           (work_.Path() / "o.mdf").string() + "', MOVE 'demo_Log' TO 'demo_Log.ldf'",
       {"1834 The file 'demo_Log.ldf' cannot be overwritten.  It is being used by database "
        "'demo'.",
        "3156 File 'demo_Log' cannot be restored to 'demo_Log.ldf'. Use WITH MOVE to identify a "
        "valid location for the file.",
        "3142 File \"demo_Log\" cannot be restored over the existing \"demo_Log.ldf\". Reissue "
        "the RESTORE statement using WITH REPLACE to overwrite pre-existing files, or WITH MOVE "
        "to identify an alternate location.",
        "3119 Problems were identified while planning for the RESTORE statement. Previous "
        "messages provide details.",
        "3013 RESTORE DATABASE is terminating abnormally."}},
      {"RESTORE FILELISTONLY FROM DISK = 'nothing-here.bak'",
       {"3201 Cannot open backup device 'nothing-here.bak'. Operating system error 2(The system "
        "cannot find the file specified.).",
        "3013 RESTORE FILELIST is terminating abnormally."}},
      {"RESTORE VERIFYONLY FROM DISK = '" + (work_.Path() / "junk.bak").string() + "'",
       {"3241 The media family on device '" + (work_.Path() / "junk.bak").string() +
            "' is incorrectly formed. SQL Server cannot process this media family.",
        "3013 VERIFY DATABASE is terminating abnormally."}},
      {"drop database nosuch",
       {"3701 Cannot drop the database 'nosuch', because it does not exist or you do not have "
        "permission."}},
      {"drop database master",
       {"3708 Cannot drop the database 'master' because it is a system database."}},
      {"create database demo",
       {"1801 Database 'demo' already exists. Choose a different database name."}},
      {"create database fresh on (name = f, filename = '" + missingDir + "/f.mdf')",
       {"5123 CREATE FILE encountered operating system error 3(The system cannot find the path "
        "specified.) while attempting to open or create the physical file '" +
            missingDir + "/f.mdf'.",
        "1802 CREATE DATABASE failed. Some file names listed could not be created. Check related "
        "errors."}},
      {"create database fresh on (name = f, filename = 'demo_data.mdf')",
       {"5170 Cannot create file 'demo_data.mdf' because it already exists. Change the file path "
        "or the file name, and retry the operation.",
        "1802 CREATE DATABASE failed. Some file names listed could not be created. Check related "
        "errors."}},
      {"use nosuch select name from sysdatabases",
       {"911 Database 'nosuch' does not exist. Make sure that the name is entered correctly."}},
      {"select name from sysdatabases bogus", {"102 Incorrect syntax near 'bogus'."}},
      {"BACKUP DATABASE demo TO DISK = '" + (server_->DataDir() / "demo_data.mdf").string() + "'",
       {"3201 Cannot open backup device '" + (server_->DataDir() / "demo_data.mdf").string() +
            "'. Operating system error 32(The process cannot access the file because it is being "
            "used by another process.).",
        "3013 BACKUP DATABASE is terminating abnormally."}},
  };
  // Every case runs on the same client, so each failure must also leave the session able to run
  // the next statement.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto events = client->Run(U(c.sql));
    EXPECT_EQ(Errors(events), c.errors);
    EXPECT_TRUE(HasDoneStatus(events, 0x0002));
    EXPECT_TRUE(Rows(events).empty());
  }
  // Nothing of the failures is left: no database "fresh", no partial files, the backup intact.
  EXPECT_TRUE(Rows(client->Run(u"select name from sysdatabases where name = 'fresh'")).empty());
  // `missingDir` is never created, so its absence shows that no failed case created folders on the
  // way.
  EXPECT_FALSE(fs::exists(fs::path(missingDir)));
  const auto verify = client->Run(u"RESTORE VERIFYONLY FROM DISK = N'" + U(bak.string()) + u"'");
  EXPECT_TRUE(Errors(verify).empty());
}

TEST_F(Session, StatementErrorsLetTheBatchGoOn) {
  auto client = Connect();
  // The statements are separated by CRLF: the drop fails with 3701, yet the select still runs.
  const auto events =
      client->Run(u"drop database nosuch\r\nselect name from sysdatabases where name = N'demo'");
  EXPECT_EQ(Errors(events).size(), 1u);
  EXPECT_EQ(Rows(events), (std::vector<std::string>{"demo"}));
  // The batch's last DONE carries the row count (0x0010) with no more-bit and no error bit, and
  // counts the one row.
  EXPECT_EQ(events.back().status, 0x0010);
  EXPECT_EQ(events.back().rowCount, 1u);
}

// The reply's tokens in order, as "COLMETADATA", "ROW demo", "ERROR 3201", "INFO 5701",
// "ENVCHANGE", "DONE 0x0011 1" (status, row count).
std::vector<std::string> TokenOrder(const std::vector<TdsEvent>& events) {
  // Reduces a reply to short strings, so a test can compare the tokens' order in one vector.
  std::vector<std::string> out;
  for (const TdsEvent& e : events) {
    switch (e.kind) {
      case TdsEvent::kColumns:
        out.push_back("COLMETADATA");
        break;
      case TdsEvent::kRow:
        out.push_back("ROW " + Utf8(e.text));
        break;
      case TdsEvent::kError:
      case TdsEvent::kInfo:
        // Errors and infos share a case and differ only in their prefix.
        out.push_back((e.kind == TdsEvent::kError ? "ERROR " : "INFO ") + std::to_string(e.number));
        break;
      case TdsEvent::kEnvChange:
        out.push_back("ENVCHANGE");
        break;
      case TdsEvent::kDone: {
        // Eight bytes hold "0x", four hex digits and the terminating NUL.
        char status[8];
        std::snprintf(status, sizeof(status), "0x%04X", e.status);
        out.push_back(std::string("DONE ") + status + " " + std::to_string(e.rowCount));
        break;
      }
      case TdsEvent::kLoginAck:
        out.push_back("LOGINACK");
        break;
    }
  }
  return out;
}

// Each statement's tokens end with its own DONE before the next statement's first token;
// DONE_MORE on all but the batch's last.
TEST_F(Session, EachStatementEndsWithItsOwnDone) {
  auto client = Connect();
  struct Case {
    std::string sql;
    std::vector<std::string> tokens;
  };
  const std::string missing = (work_.Path() / "no" / "such" / "x.bak").string();
  // The status values: 0x0001 means more follows, 0x0010 means a row count comes with it, 0x0002
  // marks an error. A select with no rows still sends COLMETADATA and a DONE 0x0011 with count 0,
  // and a USE gives ENVCHANGE and INFO 5701 with a DONE that carries no count.
  const Case cases[] = {
      {"SELECT name FROM sysdatabases WHERE name = 'demo'; SELECT name FROM sysdatabases WHERE "
       "name = 'master'; SELECT name FROM sysdatabases WHERE name = 'msdb'",
       {"COLMETADATA", "ROW demo", "DONE 0x0011 1", "COLMETADATA", "ROW master", "DONE 0x0011 1",
        "COLMETADATA", "ROW msdb", "DONE 0x0010 1"}},
      {"BACKUP DATABASE demo TO DISK = '" + missing +
           "'\nSELECT name FROM sysdatabases WHERE name = 'demo'",
       {"ERROR 3201", "ERROR 3013", "DONE 0x0003 0", "COLMETADATA", "ROW demo", "DONE 0x0010 1"}},
      {"USE demo SELECT name FROM sysdatabases WHERE name = 'nosuch' USE master",
       {"ENVCHANGE", "INFO 5701", "DONE 0x0001 0", "COLMETADATA", "DONE 0x0011 0", "ENVCHANGE",
        "INFO 5701", "DONE 0x0000 0"}},
      // A statement inside IF … BEGIN … END ends the same way; the IF itself sends nothing.
      {"IF EXISTS (SELECT * FROM sysdatabases WHERE name = 'demo') BEGIN SELECT name FROM "
       "sysdatabases WHERE name = 'demo' DROP DATABASE nosuch END SELECT name FROM sysdatabases "
       "WHERE name = 'model'",
       {"COLMETADATA", "ROW demo", "DONE 0x0011 1", "ERROR 3701", "DONE 0x0003 0", "COLMETADATA",
        "ROW model", "DONE 0x0010 1"}},
      // A USE of a missing database ends the batch: its DONE is the last.
      {"SELECT name FROM sysdatabases WHERE name = 'demo' USE nosuch SELECT name FROM "
       "sysdatabases",
       {"COLMETADATA", "ROW demo", "DONE 0x0011 1", "ERROR 911", "DONE 0x0002 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The same session runs every case, so a USE in one case changes the database the next case
    // starts in.
    EXPECT_EQ(TokenOrder(client->Run(U(c.sql))), c.tokens);
  }
}

// Progress messages each close with DONE_MORE, after the previous statement's DONE and before
// the next statement's tokens.
TEST_F(Session, BackupProgressKeepsTheStatementsApart) {
  auto client = Connect();
  const auto tokens =
      TokenOrder(client->Run(U("SELECT name FROM sysdatabases WHERE name = 'demo'\n" +
                               BackupSql("demo", work_.Path() / "p.bak") +
                               "\nSELECT name FROM sysdatabases WHERE name = 'msdb'")));
  // The first select's three tokens, then the backup's progress, then its summary INFO 3014 with
  // DONE_MORE, and the second select's tokens last.
  const std::vector<std::string> head = {"COLMETADATA", "ROW demo", "DONE 0x0011 1"};
  const std::vector<std::string> tail = {"INFO 3014", "DONE 0x0001 0", "COLMETADATA", "ROW msdb",
                                         "DONE 0x0010 1"};
  // 10 percentages and 2 files between them.
  ASSERT_EQ(tokens.size(), head.size() + 2 * 12 + tail.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), tokens.begin()));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), tokens.end() - tail.size()));
  // Steps of two: each INFO 3211 (a percentage) or 4035 (a file's page count) must be followed
  // directly by its DONE_MORE.
  for (std::size_t i = head.size(); i < tokens.size() - tail.size(); i += 2) {
    EXPECT_TRUE(tokens[i] == "INFO 3211" || tokens[i] == "INFO 4035") << tokens[i];
    EXPECT_EQ(tokens[i + 1], "DONE 0x0001 0");
  }
}

TEST_F(Session, RemoteProcedureCallsFindNoProcedure) {
  auto client = Connect();
  // The same 22 bytes of headers lead both RPC requests (packet type 0x03).
  const std::string headers(
      "\x16\x00\x00\x00\x12\x00\x00\x00\x02\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00",
      22);
  // By name (sp_who), then by the number of sp_executesql, as tedious's execSql sends it.
  client->SendPacket(0x03, 1, headers + std::string("\x06\x00s\0p\0_\0w\0h\0o\0\0\0", 16));
  // An unknown procedure gives error 2812 naming it, in both the by-name and the by-number form.
  EXPECT_EQ(Errors(client->ReadReply()),
            (std::vector<std::string>{"2812 Could not find stored procedure 'sp_who'."}));
  client->SendPacket(0x03, 1, headers + std::string("\xFF\xFF\x0A\x00\x00\x00", 6));
  EXPECT_EQ(Errors(client->ReadReply()),
            (std::vector<std::string>{"2812 Could not find stored procedure 'sp_executesql'."}));
  // After both refusals the session still answers: the five databases with demo.
  EXPECT_EQ(Rows(client->Run(u"select name from sysdatabases")).size(), 5u);
}

TEST_F(Session, BackupModesAppendReplaceAndFormat) {
  auto client = Connect();
  const fs::path bak = work_.Path() / "media.bak";
  const std::u16string disk = U(bak.string());
  ASSERT_TRUE(Errors(client->Run(U(BackupSql("demo", bak)))).empty());
  // NOINIT adds msdb as a second backup set after demo's; STATS without a number still brings the
  // 4035 page count, which names the set.
  auto events = client->Run(u"BACKUP DATABASE msdb TO DISK = N'" + disk + u"' WITH NOINIT, STATS");
  EXPECT_TRUE(Errors(events).empty());
  EXPECT_NE(FindMessage(events, 4035), nullptr);
  EXPECT_NE(Utf8(FindMessage(events, 4035)->text).find("on file 2."), std::string::npos);
  // FILELISTONLY and RESTORE read the first set: still demo.
  EXPECT_EQ(Rows(client->Run(u"RESTORE FILELISTONLY FROM DISK = N'" + disk + u"'")).size(), 2u);
  // The first nine characters of the first row are demo's data file's logical name.
  EXPECT_EQ(Rows(client->Run(u"RESTORE FILELISTONLY FROM DISK = N'" + disk + u"'"))[0].substr(0, 9),
            "demo_data");
  // INIT replaces every set.
  events = client->Run(u"BACKUP DATABASE msdb TO DISK = N'" + disk + u"' WITH INIT");
  // INIT drops every earlier set, so msdb's set is now the first and FILELISTONLY shows msdb's
  // files.
  EXPECT_NE(Utf8(FindMessage(events, 4035)->text).find("on file 1."), std::string::npos);
  EXPECT_EQ(Rows(client->Run(u"RESTORE FILELISTONLY FROM DISK = N'" + disk + u"'"))[0].substr(0, 8),
            "MSDBData");
  EXPECT_TRUE(FindMessage(events, 3211) == nullptr);  // no STATS, no percentages
  // FORMAT writes a fresh media even over something that is not one.
  {
    // The file now holds something that is not a backup, over which FORMAT must still succeed.
    std::ofstream junk(bak, std::ios::trunc);
    junk << "junk";
  }
  events = client->Run(u"BACKUP DATABASE demo TO DISK = N'" + disk + u"' WITH FORMAT");
  EXPECT_TRUE(Errors(events).empty());
  // The freshly formatted file must verify without errors.
  EXPECT_TRUE(Errors(client->Run(u"RESTORE VERIFYONLY FROM DISK = N'" + disk + u"'")).empty());
}

TEST_F(Session, DamagedBackupIsRefused) {
  auto client = Connect();
  const fs::path bak = work_.Path() / "d.bak";
  ASSERT_TRUE(Errors(client->Run(U(BackupSql("demo", bak)))).empty());
  {
    std::fstream f(bak, std::ios::in | std::ios::out | std::ios::binary);
    // One byte is changed inside the backup, which must make it refused as incorrectly formed.
    f.seekp(200000);
    f.put('#');
  }
  const std::string folder = work_.Path().string() + "/";
  const auto events = client->Run(U(RestoreSql("demo", bak, folder)));
  EXPECT_EQ(Errors(events),
            (std::vector<std::string>{"3241 The media family on device '" + bak.string() +
                                          "' is incorrectly formed. SQL Server cannot process "
                                          "this media family.",
                                      "3013 RESTORE DATABASE is terminating abnormally."}));
  // The failed restore must not leave a data file in the folder it was to restore to.
  EXPECT_FALSE(fs::exists(work_.Path() / "demo_data.mdf"));
  // Truncated in the middle: no longer a complete backup set.
  fs::resize_file(bak, 100000);
  // Only the count is checked: an error and then 3013 for the truncated file.
  EXPECT_EQ(
      Errors(client->Run(u"RESTORE FILELISTONLY FROM DISK = N'" + U(bak.string()) + u"'")).size(),
      2u);
}

TEST_F(Session, DatabaseInUseCannotBeDroppedOrRestored) {
  auto user = Connect();
  // This session's USE makes demo the database it is in, which blocks drop and restore from other
  // sessions.
  ASSERT_TRUE(Errors(user->Run(u"use demo")).empty());
  auto admin = Connect();
  const fs::path bak = work_.Path() / "d.bak";
  ASSERT_TRUE(Errors(admin->Run(U(BackupSql("demo", bak)))).empty());
  EXPECT_EQ(Errors(admin->Run(u"drop database demo")),
            (std::vector<std::string>{
                "3702 Cannot drop database \"demo\" because it is currently in use."}));
  EXPECT_EQ(Errors(admin->Run(u"RESTORE DATABASE demo FROM DISK = N'" + U(bak.string()) +
                              u"' WITH REPLACE")),
            (std::vector<std::string>{
                "3101 Exclusive access could not be obtained because the database is in use.",
                "3013 RESTORE DATABASE is terminating abnormally."}));
  // Restoring demo from the session that is using it gives a different error, of which only the
  // number 3102 is checked.
  EXPECT_EQ(Errors(user->Run(u"RESTORE DATABASE demo FROM DISK = N'" + U(bak.string()) +
                             u"' WITH REPLACE"))
                .front()
                .substr(0, 4),
            "3102");
  user->Close();
  // Once the other session has left, the drop goes through.
  EXPECT_TRUE(WaitUntil([&] { return Errors(admin->Run(u"drop database demo")).empty(); }));
  EXPECT_FALSE(fs::exists(server_->DataDir() / "demo_data.mdf"));
}

TEST_F(Session, AttentionAbortsTheBackupAndLeavesNoBackup) {
  // The fixture's server is stopped first and a throttled one started, so the backup is still
  // copying when the attention arrives.
  server_.reset();
  StandinOptions o;
  o.seedDemo = true;
  o.throttleBytesPerSecond = kSlowCopy;
  server_ = std::make_unique<StandinProcess>(o);
  auto client = Connect();
  const fs::path bak = work_.Path() / "cancelled.bak";
  // SendBatch does not read the reply, so the test can wait for the first percentage itself and
  // send the attention while the copy runs.
  client->SendBatch(U(BackupSql("demo", bak, kEveryPercent)));
  auto events = client->ReadUntilMessage(3211, 30s);
  client->SendAttention();
  // The cancelled batch's reply, then the acknowledgement as a message of its own.
  const auto rest = client->ReadReply(30s);
  events.insert(events.end(), rest.begin(), rest.end());
  EXPECT_EQ(events.back().status & 0x0020, 0);
  const auto ack = client->ReadReply(30s);
  events.insert(events.end(), ack.begin(), ack.end());
  EXPECT_EQ(Errors(events),
            (std::vector<std::string>{"3204 The backup or restore was aborted.",
                                      "3013 BACKUP DATABASE is terminating abnormally."}));
  EXPECT_EQ(events.back().kind, TdsEvent::kDone);
  EXPECT_EQ(events.back().status & 0x0020, 0x0020);
  // Neither the backup nor a partial file of it may remain: the work folder must be empty.
  EXPECT_FALSE(fs::exists(bak));
  for (const auto& entry : fs::directory_iterator(work_.Path())) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
  // The session goes on; an attention with nothing running is acknowledged too.
  EXPECT_EQ(Rows(client->Run(u"select name from sysdatabases")).size(), 5u);
  client->SendAttention();
  // An attention with nothing running gets a reply whose last DONE has status 0x0020 alone.
  EXPECT_EQ(client->ReadReply(10s).back().status, 0x0020);
}

TEST_F(Session, DisconnectAbortsTheRestoreAndKeepsTheOldDatabase) {
  auto setup = Connect();
  const fs::path bak = work_.Path() / "d.bak";
  ASSERT_TRUE(Errors(setup->Run(U(BackupSql("demo", bak)))).empty());
  // The session is closed before the server is stopped, and the backup is made on the unthrottled
  // server so it is complete before the slow one starts.
  setup.reset();
  server_.reset();
  StandinOptions o;
  o.seedDemo = true;
  o.throttleBytesPerSecond = kSlowCopy;
  // A data folder of the test's own, so the check below can list exactly the files the restore
  // touched.
  o.dataDir = work_.Path() / "data";
  fs::create_directories(o.dataDir);
  server_ = std::make_unique<StandinProcess>(o);

  auto client = Connect();
  client->SendBatch(
      U(RestoreSql("demo", bak, (work_.Path() / "data").string() + "/", kEveryPercent)));
  // Waits for the first percentage, so the disconnect comes while the restore is copying.
  client->ReadUntilMessage(3211, 30s);
  client->Close();
  EXPECT_TRUE(WaitUntil([&] {
    return server_->Log().find("abandoned: the client disconnected") != std::string::npos;
  })) << server_->Log();
  // demo is still the seeded database with its own files; no restored file was completed.
  auto check = Connect();
  // demo keeps the seeded file name, not a path in the data folder, which shows the restore never
  // replaced it.
  EXPECT_EQ(Rows(check->Run(u"select name, filename from sysdatabases where name = 'demo'")),
            (std::vector<std::string>{"demo|demo_data.mdf"}));
  for (const auto& entry : fs::directory_iterator(work_.Path() / "data")) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
  }
}

TEST_F(Session, ManySessionsAtOnceAndTheBound) {
  std::vector<std::thread> threads;
  // Counts the threads that logged in and got five rows in all five queries; a thread stops at its
  // first failure without counting.
  std::atomic<int> ok{0};
  for (int i = 0; i < 24; ++i) {
    threads.emplace_back([&] {
      TdsTestClient c(server_->Port());
      if (!TdsTestClient::LoggedIn(c.Login(server_->User(), server_->Password()))) {
        return;
      }
      for (int k = 0; k < 5; ++k) {
        if (Rows(c.Run(u"select name from sysdatabases")).size() != 5) {
          return;
        }
      }
      ++ok;
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(ok.load(), 24);

  // A second server, started with no demo and two slots: with both slots taken, a third connection
  // is closed at once and the refusal is logged.
  server_.reset();
  StandinOptions o;
  o.maxSessions = 2;
  server_ = std::make_unique<StandinProcess>(o);
  auto a = Connect();
  auto b = Connect();
  TdsTestClient third(server_->Port());
  EXPECT_TRUE(third.WaitClosed(10s));
  EXPECT_NE(server_->Log().find("2 sessions are already open"), std::string::npos);
  // The first session still serves after the refusal, with the four databases of a server without
  // demo.
  EXPECT_EQ(Rows(a->Run(u"select name from sysdatabases")).size(), 4u);
}

// Connections that never complete a login: silent, stalled mid-packet, stopped after PRELOGIN.
std::vector<std::unique_ptr<TdsTestClient>> ConnectWithoutLogin(int port) {
  std::vector<std::unique_ptr<TdsTestClient>> clients;
  clients.push_back(std::make_unique<TdsTestClient>(port));
  // The second connection sends only four of a header's eight bytes, so the server waits in the
  // middle of a packet.
  clients.push_back(std::make_unique<TdsTestClient>(port));
  clients.back()->SendRaw(std::string("\x12\x01\x00\x40", 4));
  clients.push_back(std::make_unique<TdsTestClient>(port));
  // The third sends one whole one-byte packet with end of message, then nothing.
  clients.back()->SendPacket(0x12, 1, std::string("\xFF", 1));
  return clients;
}

// What the server logs of one connection, as "(127.0.0.1:<port>): <text>".
std::string LineOf(const TdsTestClient& client, const std::string& text) {
  // A log line is tied to one connection by that connection's client port.
  return "(127.0.0.1:" + std::to_string(client.LocalPort()) + "): " + text;
}

// A session on a server with a short login time-out, which a busy machine may miss: an attempt
// the time-out closed is made again once its slot is free.
std::unique_ptr<TdsTestClient> LogInBeforeTheTimeOut(const StandinProcess& server) {
  constexpr int kAttempts = 20;
  // Up to 20 attempts; Login may throw when the time-out closes the connection mid-login, and that
  // is treated like a refused attempt.
  for (int i = 0; i < kAttempts; ++i) {
    auto client = std::make_unique<TdsTestClient>(server.Port());
    try {
      if (TdsTestClient::LoggedIn(client->Login(server.User(), server.Password()))) {
        return client;
      }
    } catch (const std::runtime_error&) {
    }
    // The closed attempt must be waited out so that its slot is free before the next connection is
    // made.
    EXPECT_TRUE(client->WaitClosed(60s));
  }
  ADD_FAILURE() << "no login in " << kAttempts << " attempts:\n" << server.Log();
  // Callers check for nullptr with ASSERT_NE, since no client could log in.
  return nullptr;
}

// Four slots: one logged-in session and the three connections above take them all.
std::unique_ptr<StandinProcess> FourSlots(int loginTimeoutSeconds) {
  StandinOptions o;
  o.maxSessions = 4;
  o.loginTimeoutSeconds = loginTimeoutSeconds;
  // No demo is seeded, so these servers list four databases.
  return std::make_unique<StandinProcess>(o);
}

// Connections that never log in take slots as sessions do: with every slot taken, the next
// connection is refused. The time-out is long enough never to come within the test.
TEST_F(Session, ConnectionsThatNeverLogInHoldTheirSlots) {
  server_.reset();
  server_ = FourSlots(3600);
  auto loggedIn = Connect();
  const auto silent = ConnectWithoutLogin(server_->Port());
  TdsTestClient refused(server_->Port());
  // The fifth connection is refused: one session and three silent connections already hold the
  // four slots.
  EXPECT_TRUE(refused.WaitClosed(60s));
  const std::string log = server_->Log();
  EXPECT_NE(log.find("refused the connection from 127.0.0.1:" +
                     std::to_string(refused.LocalPort()) + ": 4 sessions are already open"),
            std::string::npos)
      << log;
  // With a time-out of 3600 s, no connection may have been closed for not logging in.
  EXPECT_EQ(log.find("no login within"), std::string::npos) << log;
  EXPECT_EQ(Rows(loggedIn->Run(u"select name from sysdatabases")).size(), 4u);
}

// The login time-out closes each connection that has not logged in and frees its slot; a session
// that logged in stays past it. Every step waits for what it checks, so a slow machine only
// makes the test take longer.
TEST_F(Session, ConnectionsThatNeverLogInFreeTheirSlots) {
  server_.reset();
  server_ = FourSlots(1);
  // Even the first session races the 1 s time-out, so it too logs in through the retrying helper.
  auto loggedIn = LogInBeforeTheTimeOut(*server_);
  ASSERT_NE(loggedIn, nullptr);
  const auto silent = ConnectWithoutLogin(server_->Port());
  for (const auto& client : silent) {
    EXPECT_TRUE(client->WaitClosed(60s));
  }
  const std::string log = server_->Log();
  for (const auto& client : silent) {
    EXPECT_NE(log.find(LineOf(*client, "no login within 1 s")), std::string::npos) << log;
  }
  // The session that logged in must not be closed by the time-out.
  EXPECT_EQ(log.find(LineOf(*loggedIn, "no login")), std::string::npos) << log;

  // The three freed slots take three sessions beside the one that stayed.
  std::vector<std::unique_ptr<TdsTestClient>> late;
  for (int i = 0; i < 3; ++i) {
    // These three only fit because the time-out freed the three slots held by the silent
    // connections.
    late.push_back(LogInBeforeTheTimeOut(*server_));
    ASSERT_NE(late.back(), nullptr);
  }
  EXPECT_EQ(Rows(late.back()->Run(u"select name from sysdatabases")).size(), 4u);
  EXPECT_EQ(Rows(loggedIn->Run(u"select name from sysdatabases")).size(), 4u);
}

TEST_F(Session, CatalogueSurvivesARestartAndStopIsClean) {
  const fs::path data = work_.Path() / "data";
  fs::create_directories(data);
  StandinOptions o;
  o.dataDir = data;
  server_ = std::make_unique<StandinProcess>(o);
  {
    auto client = Connect();
    // The brackets hold "kept ]one", where the doubled "]]" stands for one "]" in the name; the
    // second batch creates and drops "gone" within one batch, so it must not be found after the
    // restart.
    EXPECT_TRUE(Errors(client->Run(u"create database [kept ]]one]")).empty());
    EXPECT_TRUE(Errors(client->Run(u"create database gone drop database gone")).empty());
  }
  // Stop returns a wait status, so a clean stop means a normal exit with code 0.
  const int status = server_->Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A new server on the same data folder must find the catalogue written by the first.
  server_ = std::make_unique<StandinProcess>(o);
  auto client = Connect();
  EXPECT_EQ(Rows(client->Run(u"select name from sysdatabases")),
            (std::vector<std::string>{"master", "tempdb", "model", "msdb", "kept ]one"}));
  // The database was created without file names, so its files take the database's name:
  // "<name>.mdf" and "<name>_log.ldf".
  EXPECT_TRUE(fs::exists(data / "kept ]one.mdf"));
  EXPECT_TRUE(fs::exists(data / "kept ]one_log.ldf"));
  // A stop while a session is connected is clean as well.
  EXPECT_EQ(kill(server_->Pid(), SIGINT), 0);
  EXPECT_TRUE(client->WaitClosed(10s));
  const int second = server_->Stop();
  EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << second;
}

TEST_F(Session, PlainLiteralsLoseWhatCodePage1252CannotHold) {
  auto client = Connect();
  // "数据" in a plain literal becomes "??"; in an N literal it stays.
  const std::string folder = work_.Path().string() + "/";
  // The path in the plain '' literal loses what code page 1252 cannot hold, while the N'' literal
  // in the next statement keeps the same characters.
  EXPECT_TRUE(Errors(client->Run(U("create database a on (name = a, filename = '" + folder +
                                   "\xE6\x95\xB0\xE6\x8D\xAE-a.mdf')")))
                  .empty());
  EXPECT_TRUE(Errors(client->Run(U("create database b on (name = b, filename = N'" + folder +
                                   "\xE6\x95\xB0\xE6\x8D\xAE-b.mdf')")))
                  .empty());
  EXPECT_TRUE(fs::exists(work_.Path() / "?"
                                        "?-a.mdf"));
  EXPECT_TRUE(fs::exists(work_.Path() / "\xE6\x95\xB0\xE6\x8D\xAE-b.mdf"));
}

}  // namespace
}  // namespace corvan::test
