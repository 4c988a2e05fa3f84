// The database layer against the SQL Server stand-in over loopback TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Ado.h"
#include "CodePage.h"
#include "ScopedEnvironment.h"
#include "StandinProcess.h"

namespace {

using corvan::test::ScopedEnvironmentVariable;
using corvan::test::StandinOptions;
using corvan::test::StandinProcess;
using Clock = std::chrono::steady_clock;

// The console's SQL-login string for a server.
WideString LoginString(int port, const std::string& user, const std::string& password,
                       int timeoutSeconds = 30) {
  return Utf8ToWide("Provider=SQLOLEDB.1;Persist Security Info=True;Connect Timeout=" +
                    std::to_string(timeoutSeconds) + ";Data Source=127.0.0.1," +
                    std::to_string(port) + ";Initial Catalog=master;User ID=" + user +
                    ";Password=" + password);
}

// The thread's error object's text, taken; nullopt when there is none.
std::optional<std::string> TakeMessage() {
  // GetErrorInfo hands over the thread's error object and clears it, so a second call finds
  // nothing until a new message arrives. The tests count on this to read each server message
  // exactly once.
  std::shared_ptr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info)
    return std::nullopt;
  // Returning nullopt both when there is no object and when it has no description lets callers
  // compare against std::nullopt for "no message".
  WideString description;
  if (info->GetDescription(&description) != S_OK)
    return std::nullopt;
  return WideToUtf8(description);
}

// The message of the EOleException that `call` raises, in UTF-8.
template <typename Call>
std::string OleFailure(Call call, int32_t* nativeError = nullptr) {
  // `call` must throw EOleException for the test to pass. Any other exception escapes and fails
  // the test on its own.
  try {
    call();
  } catch (const EOleException& e) {
    // The native error is written only when the call throws, so callers must initialise it
    // themselves.
    if (nativeError != nullptr)
      *nativeError = e.NativeError();
    // The exception's message is in the ANSI code page, so it is converted before it is compared
    // with the UTF-8 literals.
    return AnsiToUtf8(e.Message());
  }
  // ADD_FAILURE does not stop the test. The empty string it returns makes every later expectation
  // on the message fail as well.
  ADD_FAILURE() << "no EOleException";
  return {};
}

// NN of "NN percent processed.", the whole message.
std::optional<int> ProgressPercent(const std::string& message) {
  // "40 percent processed." gives digits = 2, and substr(2) equals the suffix, so the result is
  // 40.
  const std::string suffix = " percent processed.";
  const size_t digits = message.find_first_not_of("0123456789");
  // A zero index means no leading digit, for example "Processed 416 pages...". npos means the
  // message is all digits. Both yield nullopt, as does any text after the suffix.
  if (digits == 0 || digits == std::string::npos || message.substr(digits) != suffix)
    return std::nullopt;
  return std::stoi(message.substr(0, digits));
}

// STATS = 10 asks for a progress message at each tenth of the copy. The throttled tests count
// these: at least five in one test, exactly ten in another.
std::string BackupStatement(const std::string& database, const std::string& file) {
  return "BACKUP DATABASE [" + database + "] TO DISK = N'" + file + "' WITH INIT , NOUNLOAD , " +
         "NAME = N'" + database + "' , NOSKIP , STATS = 10 , NOFORMAT ";
}

class AdoStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StandinOptions options;
    // The second login has a non-ASCII user name and password, given as UTF-8 bytes.
    // ALoginNamedInChineseOpens uses them.
    options.logins = {{"sa", "right pw"}, {"\xe7\x94\xa8\xe6\x88\xb7", "\xe5\xaf\x86"}};
    options.seedDemo = true;
    server_ = std::make_unique<StandinProcess>(options);
  }
  static void TearDownTestSuite() { server_.reset(); }
  // This clears any error object a previous test left on the thread, so TakeMessage sees only this
  // test's messages.
  void SetUp() override { SetErrorInfo(0, nullptr); }

  static WideString Sa() { return LoginString(server_->Port(), "sa", "\"right pw\""); }

  static _ConnectionPtr OpenSa() {
    _ConnectionPtr connection = CoConnection::Create();
    connection->Open(Sa(), u"", u"", 0);
    return connection;
  }

  static std::unique_ptr<StandinProcess> server_;
};

std::unique_ptr<StandinProcess> AdoStandinTest::server_;

// The component keeps the string it was given until Open. After Open it reports the driver's
// completed form, with the keys in a fixed order.
TEST_F(AdoStandinTest, OpensClosesAndReportsTheCompletedString) {
  TADOConnection connection;
  EXPECT_TRUE(connection.LoginPrompt);
  connection.SetConnectionString(Sa());
  EXPECT_EQ(connection.ConnectionString(), Sa());
  connection.Open();
  EXPECT_TRUE(connection.Connected());
  const std::string reported = WideToUtf8(connection.ConnectionString());
  // find(...) == 0 checks only that the completed string starts this way. The driver appends
  // further keys after the prefix, such as the encryption setting checked next.
  EXPECT_EQ(reported.find("Provider=SQLOLEDB.1;Password=right pw;Persist Security Info=True;"
                          "User ID=sa;Initial Catalog=master;Data Source=127.0.0.1," +
                          std::to_string(server_->Port()) + ";Connect Timeout=30;"),
            0u)
      << reported;
  EXPECT_NE(reported.find(";Use Encryption for Data=False;"), std::string::npos);
  connection.Close();
  EXPECT_FALSE(connection.Connected());

  // The reported string reaches the same server as the same login.
  TADOConnection again;
  // Feeding the completed string back must reach the same server as the same login and be reported
  // unchanged. This proves the reported form round-trips.
  again.SetConnectionString(Utf8ToWide(reported));
  again.Open();
  EXPECT_TRUE(again.Connected());
  EXPECT_EQ(WideToUtf8(again.ConnectionString()), reported);
}

TEST_F(AdoStandinTest, ALoginNamedInChineseOpens) {
  _ConnectionPtr connection = CoConnection::Create();
  connection->Open(LoginString(server_->Port(), "\xe7\x94\xa8\xe6\x88\xb7", "\xe5\xaf\x86"), u"",
                   u"", 0);
  EXPECT_TRUE(connection->IsOpen());
}

TEST_F(AdoStandinTest, AServerNamedInFreeTdsConfigurationOpens) {
  corvan::test::FreeTdsConfig config(*server_, "StandinByName");
  TADOConnection connection;
  connection.SetConnectionString(
      u"Provider=SQLOLEDB;Data Source=StandinByName;User ID=sa;Password='right pw'");
  connection.Open();
  EXPECT_TRUE(connection.Connected());
  EXPECT_NE(WideToUtf8(connection.ConnectionString()).find(";Data Source=StandinByName;"),
            std::string::npos);
}

TEST_F(AdoStandinTest, AWrongPasswordRaisesTheServersText) {
  _ConnectionPtr connection = CoConnection::Create();
  int32_t number = 0;
  const std::string message = OleFailure(
      [&] { connection->Open(LoginString(server_->Port(), "sa", "wrong"), u"", u"", 0); }, &number);
  EXPECT_EQ(message, "Login failed for user 'sa'");
  EXPECT_EQ(number, 18456);
  EXPECT_FALSE(connection->IsOpen());
  EXPECT_EQ(TakeMessage(), "Login failed for user 'sa'.");
}

TEST_F(AdoStandinTest, APortNobodyAnswersFailsWithinTheConnectTimeOut) {
  // A listener that accepts nothing: the connection waits until the time-out.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding with port 0 lets the system pick a free port. The backlog of 0 means connections are
  // never accepted, only left waiting.
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 0), 0);
  socklen_t length = sizeof address;
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const int silentPort = ntohs(address.sin_port);

  // And a port nothing listens on: refused at once.
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  // The same address struct is reused with the port reset to 0, so the second socket gets a port
  // of its own.
  address.sin_port = 0;
  bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
  const int closedPort = ntohs(address.sin_port);
  // Closing a bound socket that never listened leaves a port that refuses connections at once.
  close(closed);

  const struct {
    int port;
    const char* message;
  } cases[] = {
      {closedPort,
       "Unable to connect: Adaptive Server is unavailable or does not exist (127.0.0.1) "
       "(Connection refused)"},
      {silentPort, "Adaptive Server connection timed out (127.0.0.1)"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    const std::string message = OleFailure(
        [&] { CoConnection::Create()->Open(LoginString(c.port, "sa", "pw", 2), u"", u"", 0); });
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(message, c.message);
    EXPECT_LT(elapsed, std::chrono::seconds(12)) << c.port;
  }
  close(silent);
}

TEST_F(AdoStandinTest, AskingForEncryptionNeverFallsBackToPlainText) {
  // The stand-in offers no encryption: the login must fail rather than go on in the clear.
  const std::string message = OleFailure(
      [&] { CoConnection::Create()->Open(Sa() + u";Use Encryption for Data=True", u"", u"", 0); });
  EXPECT_EQ(message.find("Use Encryption for Data=True cannot be honoured"), 0u) << message;
}

TEST_F(AdoStandinTest, IntegratedSecurityWithoutATicketSaysSo) {
  // Pointing the Kerberos cache at a missing file makes sure there is no ticket, whatever the
  // machine running the test has cached.
  ScopedEnvironmentVariable noTicket("KRB5CCNAME", "FILE:/nonexistent/corvan-no-ticket");
  const std::string message = OleFailure([&] {
    CoConnection::Create()->Open(
        Utf8ToWide("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
                   "Initial Catalog=master;Data Source=127.0.0.1," +
                   std::to_string(server_->Port())),
        u"", u"", 0);
  });
  EXPECT_EQ(message.find("Integrated security needs a Kerberos ticket"), 0u) << message;
}

TEST_F(AdoStandinTest, TheDatabaseListComesRowByRow) {
  TADOConnection connection;
  connection.SetConnectionString(Sa());
  connection.Open();
  TADOQuery query;
  query.SetConnection(&connection);
  query.SQL().Clear();
  query.SQL().Add("use master ");
  // The statement is split over two lines with extra blanks, as the console sends it. The driver
  // must join them into one batch.
  query.SQL().Add("select   name   from   sysdatabases ");
  query.Open();
  EXPECT_TRUE(query.Active());
  query.First();
  std::vector<std::string> names;
  while (!query.Eof()) {
    // Field lookup ignores case ("NAME" versus "name"). Trim strips any blank padding around the
    // value.
    names.push_back(Trim(query.FieldByName("NAME").AsString()));
    query.Next();
  }
  // The four system databases come first, in this order, and then demo, which seedDemo created.
  EXPECT_EQ(names, (std::vector<std::string>{"master", "tempdb", "model", "msdb", "demo"}));
  EXPECT_THROW(query.FieldByName("filename"), EDatabaseError);
  query.Close();
  EXPECT_FALSE(query.Active());
  EXPECT_THROW(query.FieldByName("name"), EDatabaseError);
  // The connection is free for the next statement.
  query.Open();
  EXPECT_FALSE(query.Eof());
}

// A query left open (a row loop that raised midway) must not hand out its old rows again:
// changing its text or closing its connection closes it, so the next Open runs afresh.
TEST_F(AdoStandinTest, NewTextOrAClosedConnectionClosesTheQuery) {
  TADOConnection connection;
  connection.SetConnectionString(Sa());
  TADOQuery query;
  query.SetConnection(&connection);
  query.SQL().Add("select name from sysdatabases where name = N'master'");
  query.Open();
  ASSERT_TRUE(query.Active());

  // Clearing the SQL text alone must deactivate the query, before any new text is added.
  query.SQL().Clear();
  EXPECT_FALSE(query.Active());
  query.SQL().Add("select name from sysdatabases where name = N'msdb'");
  query.Open();
  EXPECT_EQ(query.FieldByName("name").AsString(), "msdb");

  connection.Close();
  EXPECT_FALSE(query.Active());
  // Opening a query whose connection was closed opens the connection again. The query reuses its
  // current text, so it still selects msdb.
  query.Open();  // reopens the connection
  EXPECT_TRUE(connection.Connected());
  EXPECT_EQ(query.FieldByName("name").AsString(), "msdb");
}

TEST_F(AdoStandinTest, ChineseNamesTravelBothWays) {
  _ConnectionPtr connection = OpenSa();
  OleVariant affected;
  // 数据库 ("database") as a database name, 备份 ("backup") in a file name.
  const std::string name = "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93";
  const std::string folder = server_->DataDir().string();
  connection->Execute(
      Utf8ToWide("create database [" + name + "] on (name = N'" + name + "_data', filename = N'" +
                 folder + "/" + name + "_data.mdf') log on (name = N'" + name +
                 "_Log', filename = N'" + folder + "/" + name + "_Log.ldf')"),
      affected, adCmdText);
  // The loop body is empty on purpose: walking every result set lets the backup run to its end
  // before the file check.
  for (_RecordsetPtr result = connection->Execute(
           Utf8ToWide(BackupStatement(name, folder + "/\xe5\xa4\x87\xe4\xbb\xbd.bak")), affected,
           adCmdText);
       result; result = result->NextRecordset(affected)) {
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/\xe5\xa4\x87\xe4\xbb\xbd.bak"));

  TADOConnection component;
  component.SetConnectionString(Sa());
  TADOQuery query;
  query.SetConnection(&component);
  query.SQL().Add("select name from sysdatabases");
  query.Open();
  std::string last;
  for (query.First(); !query.Eof(); query.Next())
    last = query.FieldByName("Name").AsString();
  // AsString returns the name in the process's ANSI code page, not UTF-8, so the expected bytes
  // differ from `name`.
  EXPECT_EQ(last, "\xca\xfd\xbe\xdd\xbf\xe2");  // GBK
  // Dropping the database keeps the suite's shared server as the other tests expect it.
  connection->Execute(Utf8ToWide("drop database [" + name + "]"), affected, adCmdText);
}

TEST_F(AdoStandinTest, EveryServerMessageBecomesTheErrorObjectTakenOnce) {
  _ConnectionPtr connection = OpenSa();
  // This discards whatever message the login itself left, so the next take is the one from "use
  // demo".
  TakeMessage();
  OleVariant affected;
  _RecordsetPtr result = connection->Execute(u"use demo", affected, adCmdText);
  ASSERT_NE(result, nullptr);
  // "use" returns a result set with no fields rather than none, which is why `result` is not null.
  EXPECT_EQ(result->FieldCount(), 0);
  EXPECT_EQ(TakeMessage(), "Changed database context to 'demo'.");
  EXPECT_EQ(TakeMessage(), std::nullopt);
  // Only one result belongs to the statement, and a further take finds the message already
  // consumed.
  EXPECT_EQ(result->NextRecordset(affected), nullptr);
  EXPECT_EQ(TakeMessage(), std::nullopt);
}

TEST_F(AdoStandinTest, AFailingStatementRaisesItsFirstError) {
  _ConnectionPtr connection = OpenSa();
  OleVariant affected;
  int32_t number = 0;
  std::string message =
      OleFailure([&] { connection->Execute(u"use nosuchdb", affected, adCmdText); }, &number);
  EXPECT_EQ(message,
            "Database 'nosuchdb' does not exist. Make sure that the name is entered correctly");
  EXPECT_EQ(number, 911);

  // A backup to a folder that is not there: 3201, the cause, rather than 3013.
  message = OleFailure(
      [&] {
        connection->Execute(Utf8ToWide(BackupStatement("demo", "/no/such/folder/x.bak")), affected,
                            adCmdText);
      },
      &number);
  // The backup yields both the cause and a general failure. The first error, 3201, is the one
  // raised.
  EXPECT_EQ(number, 3201) << message;
  EXPECT_EQ(message.find("Cannot open backup device '/no/such/folder/x.bak'"), 0u) << message;

  // The connection goes on working.
  EXPECT_NE(connection->Execute(u"use master", affected, adCmdText), nullptr);
}

TEST_F(AdoStandinTest, AnErrorLeftUnreadIsRaisedByTheNextStatement) {
  _ConnectionPtr connection = OpenSa();
  OleVariant affected;
  // The first result succeeds; the drop's failure comes after it, unread.
  ASSERT_NE(connection->Execute(u"use master\r\ndrop database [nosuchdb]", affected, adCmdText),
            nullptr);
  int32_t number = 0;
  // The next Execute first reads the earlier batch's leftovers, so it raises the drop's error 3701
  // instead of running the select.
  const std::string message = OleFailure(
      [&] { connection->Execute(u"select name from sysdatabases", affected, adCmdText); }, &number);
  EXPECT_EQ(message.find("Cannot drop the database 'nosuchdb'"), 0u) << message;
  EXPECT_EQ(number, 3701);
  // The failure has been told; the statement after it runs.
  EXPECT_NE(connection->Execute(u"select name from sysdatabases", affected, adCmdText), nullptr);
}

// Each test gets its own server, because these tests stop it, leave backups unfinished or create
// databases.
class AdoThrottledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StandinOptions options;
    options.logins = {{"sa", "pw"}};
    options.seedDemo = true;
    // The demo database (8 MB) copies in about two seconds, so progress arrives while it copies.
    options.throttleBytesPerSecond = 4 << 20;
    server_ = std::make_unique<StandinProcess>(options);
    SetErrorInfo(0, nullptr);
  }

  _ConnectionPtr Open() {
    _ConnectionPtr connection = CoConnection::Create();
    connection->Open(LoginString(server_->Port(), "sa", "pw"), u"", u"", 0);
    return connection;
  }

  std::string BackupFile(const std::string& name) const {
    return (server_->DataDir() / name).string();
  }

  std::unique_ptr<StandinProcess> server_;
};

TEST_F(AdoThrottledTest, EachStepOfABackupHoldsTheNextMessageWhileTheServerCopies) {
  _ConnectionPtr connection = Open();
  TakeMessage();
  OleVariant affected;
  _RecordsetPtr result = connection->Execute(
      Utf8ToWide(BackupStatement("demo", BackupFile("demo.bak"))), affected, adCmdText);
  // The server puts the backup in place only once it is whole, and at the throttle the copy
  // goes on for well over a second after the first report.
  const bool wholeAtFirstReport = std::filesystem::exists(BackupFile("demo.bak"));
  std::vector<std::string> steps;
  while (result) {
    // Each result set carries one message. A step without one is recorded as "(none)", so it fails
    // the prefix checks below.
    steps.push_back(TakeMessage().value_or("(none)"));
    result = result->NextRecordset(affected);
  }
  ASSERT_GE(steps.size(), 3u);
  // Progress reports, rising, with the per-file "Processed ..." lines among them; the summary
  // last.
  int percentSteps = 0;
  int lastPercent = 0;
  // The last step is the summary and is checked on its own, so the loop stops one short.
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    if (const std::optional<int> percent = ProgressPercent(steps[i])) {
      EXPECT_GT(*percent, lastPercent) << steps[i];
      lastPercent = *percent;
      ++percentSteps;
    } else {
      EXPECT_EQ(steps[i].find("Processed "), 0u) << steps[i];
    }
  }
  // At least five rising percentages show the reports came while the copy ran, not all at once
  // after it.
  EXPECT_GE(percentSteps, 5);
  EXPECT_EQ(steps.front(), "10 percent processed.");
  EXPECT_EQ(steps.back().find("BACKUP DATABASE successfully processed"), 0u) << steps.back();
  EXPECT_FALSE(wholeAtFirstReport) << "the first report came only after the copy";
  EXPECT_TRUE(std::filesystem::exists(BackupFile("demo.bak")));
}

TEST_F(AdoThrottledTest, AResultSetReleasedMidwayStopsTheBackup) {
  {
    _ConnectionPtr connection = Open();
    OleVariant affected;
    _RecordsetPtr result = connection->Execute(
        Utf8ToWide(BackupStatement("demo", BackupFile("half.bak"))), affected, adCmdText);
    ASSERT_NE(result, nullptr);
    result = result->NextRecordset(affected);
    ASSERT_NE(result, nullptr);
    // The result set goes first, then the connection, as the console releases them.
    const auto start = Clock::now();
    // The result set is released first, then the connection. This order must make the driver send
    // an attention and get the server's acknowledgement within 5 seconds.
    result.reset();
    connection.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // The server acknowledged the attention by abandoning the backup.
    EXPECT_EQ(TakeMessage(), "BACKUP DATABASE is terminating abnormally.");
  }
  // A new connection finds the database free: its backup runs to the end.
  _ConnectionPtr connection = Open();
  OleVariant affected;
  _RecordsetPtr result = connection->Execute(
      Utf8ToWide(BackupStatement("demo", BackupFile("whole.bak"))), affected, adCmdText);
  std::string last;
  while (result) {
    // value_or(last) keeps the previous message when a step carries none, so `last` ends as the
    // final message seen.
    last = TakeMessage().value_or(last);
    result = result->NextRecordset(affected);
  }
  EXPECT_EQ(last.find("BACKUP DATABASE successfully processed"), 0u) << last;
}

TEST_F(AdoThrottledTest, AServerThatDiesMidwayRaisesRatherThanHangs) {
  _ConnectionPtr connection = Open();
  OleVariant affected;
  _RecordsetPtr result = connection->Execute(
      Utf8ToWide(BackupStatement("demo", BackupFile("lost.bak"))), affected, adCmdText);
  ASSERT_NE(result, nullptr);
  // Stopping the server closes the connection while the backup is still reporting. Reading on must
  // raise, not wait forever.
  server_->Stop();
  const auto start = Clock::now();
  const std::string message = OleFailure([&] {
    while (result)
      result = result->NextRecordset(affected);
  });
  // The client library's text for the lost connection (EOF, or a reset if the close raced).
  EXPECT_TRUE(message.find("Unexpected EOF from the server") == 0 ||
              message.find("Read from the server failed") == 0)
      << message;
  // The bound applies to the whole read loop, so a driver that waited on a dead socket would fail
  // here.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // The connection knows it is gone.
  EXPECT_THROW(connection->Execute(u"use master", affected, adCmdText), EOleException);
}

TEST_F(AdoThrottledTest, ANewStatementReadsThePreviousOnesResultsFirst) {
  _ConnectionPtr connection = Open();
  OleVariant affected;
  // The drop-or-create batch of a restore: its results are left unread.
  const std::string folder = server_->DataDir().string();
  // On a fresh server 'fresh' does not exist, so the else branch creates it. The batch's results
  // are left unread.
  _RecordsetPtr batch = connection->Execute(
      Utf8ToWide("if exists (select * from master.dbo.sysdatabases where Name = 'fresh')\r\n"
                 "begin use master drop database [fresh] end\r\nelse\r\n"
                 "begin use master create database [fresh] on (name = 'fresh_data', filename = '" +
                 folder + "/fresh_data.mdf') log on (name = 'fresh_Log', filename = '" + folder +
                 "/fresh_Log.ldf') end"),
      affected, adCmdText);
  ASSERT_NE(batch, nullptr);
  _RecordsetPtr list = connection->Execute(u"select name from sysdatabases", affected, adCmdText);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (list->MoveFirst(); !list->Eof(); list->MoveNext())
    names.push_back(list->FieldValue(0));
  // The new statement read the batch first, so 'fresh' already exists when the list is taken and
  // shows up last.
  EXPECT_EQ(names.back(), "fresh");
  // The batch's result set is no longer the statement's latest.
  EXPECT_THROW(batch->NextRecordset(affected), EOleException);
}

}  // namespace

namespace {

TEST_F(AdoThrottledTest, EachThreadSeesOnlyItsOwnConnectionsMessages) {
  OleVariant affected;
  const std::string folder = server_->DataDir().string();
  // A second database is created so the two threads can back up different databases at the same
  // time.
  Open()->Execute(Utf8ToWide("create database [other] on (name = 'other_data', filename = '" +
                             folder + "/other_data.mdf') log on (name = 'other_Log', filename = '" +
                             folder + "/other_Log.ldf')"),
                  affected, adCmdText);
  auto backup = [this](const std::string& database, std::vector<std::string>* messages) {
    // Error objects are per thread, so each worker clears and reads only its own.
    SetErrorInfo(0, nullptr);
    _ConnectionPtr connection = Open();
    TakeMessage();
    OleVariant affected;
    for (_RecordsetPtr result = connection->Execute(
             Utf8ToWide(BackupStatement(database, BackupFile(database + ".bak"))), affected,
             adCmdText);
         result; result = result->NextRecordset(affected)) {
      messages->push_back(TakeMessage().value_or("(none)"));
    }
  };
  std::vector<std::string> demo;
  std::vector<std::string> other;
  // Each thread writes only its own vector, so the vectors need no lock until both threads are
  // joined.
  std::thread first(backup, "demo", &demo);
  std::thread second(backup, "other", &other);
  first.join();
  second.join();
  for (const auto& [database, messages] : {std::pair{"demo", &demo}, std::pair{"other", &other}}) {
    int percent = 0;
    for (const std::string& message : *messages) {
      if (ProgressPercent(message)) {
        ++percent;
      } else if (message.find("Processed ") == 0) {
        // A "Processed" line naming the other database would mean messages crossed between
        // threads.
        EXPECT_NE(message.find("database '" + std::string(database) + "'"), std::string::npos)
            << message;
      }
    }
    // With STATS = 10, a backup run to its end gives exactly ten progress reports, counted
    // separately for each thread.
    EXPECT_EQ(percent, 10) << database;
    EXPECT_EQ(messages->back().find("BACKUP DATABASE successfully processed"), 0u) << database;
  }
}

}  // namespace
