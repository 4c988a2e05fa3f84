// Showing the main window, the connection test, the server list and the database list, through
// the real window (offscreen) against the SQL Server stand-in over loopback TCP. Message boxes
// are answered by the scripted stand-in, which also fails a test on any box it did not expect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ado.h"
#include "AtomicFile.h"
#include "CodePage.h"
#include "ConnectionStrings.h"
#include "FileUtils.h"
#include "GuiDriver.h"
#include "IniFiles.h"
#include "Qv_crypt32.h"
#include "ScopedEnvironment.h"
#include "ScriptedDialogs.h"
#include "SqlServerList.h"
#include "StandinProcess.h"
#include "TempFolder.h"
#include "UBackup.h"

namespace {

using corvan::test::BoxRecord;
using corvan::test::ReadBytes;
using corvan::test::ScopedEnvironmentVariable;
using corvan::test::ScriptedDialogs;
using corvan::test::Settle;
using corvan::test::StandinLogin;
using corvan::test::StandinOptions;
using corvan::test::StandinProcess;
using corvan::test::TempFolder;
using corvan::test::WriteBytes;
using Clock = std::chrono::steady_clock;

const WideString kBefore = u"Provider=SQLOLEDB.1;Data Source=before";

BoxRecord SuccessBox() {
  return {Utf8ToAnsi("数据库设置成功，请继续……"), Utf8ToAnsi("提示信息"), 0x40};
}
BoxRecord FailureBox() {
  return {Utf8ToAnsi("数据库连接失败，请检查……"), Utf8ToAnsi("错误信息"), 0x10};
}

// A loopback port that refuses connections: bound, so no one else takes it, but never listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot reserve a loopback port");
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

std::vector<AnsiString> ItemsOf(TComboBox& combo) {
  std::vector<AnsiString> items;
  for (int i = 0; i < combo.Items().Count(); ++i)
    items.push_back(combo.Items().Strings(i));
  return items;
}

class ConnectionTest : public ::testing::Test {
 protected:
  // One server for the whole program, started when a test first needs it: two logins, and two
  // user databases created in an order that is not alphabetical, so the list shows the
  // server's order.
  static StandinProcess& Server() {
    static const std::unique_ptr<StandinProcess> server = [] {
      StandinOptions options;
      options.logins = {{"sa", corvan::test::RandomPassword()},
                        {"operator", corvan::test::RandomPassword()}};
      auto started = std::make_unique<StandinProcess>(options);
      const std::string address = "127.0.0.1," + std::to_string(started->Port());
      _ConnectionPtr connection = CoConnection::Create();
      connection->Open(
          AnsiToWide(SqlLoginConnectionString(address, "sa", started->Logins()[0].password)), u"",
          u"", adConnectUnspecified);
      for (const std::string name : {"zeta", "alpha"}) {
        const std::string file = (started->DataDir() / name).string();
        OleVariant affected;
        connection->Execute(Utf8ToWide("CREATE DATABASE [" + name + "] ON PRIMARY (NAME = " + name +
                                       ", FILENAME = '" + file + ".mdf') LOG ON (NAME = " + name +
                                       "_log, FILENAME = '" + file + ".ldf')"),
                            affected, adCmdText);
      }
      return started;
    }();
    return *server;
  }

  static AnsiString DataSource() { return "127.0.0.1," + std::to_string(Server().Port()); }
  static AnsiString SaPassword() { return Server().Logins()[0].password; }

  void SetUp() override {
    settingsFile_ = folder_.File("SetData.ini");
    ConnStr = kBefore;
    ConnType = 0;
    LinkDb = TLinkDb{};
    Screen->SetCursor(crDefault);
  }
  void TearDown() override { form_.reset(); }

  // A fresh main window, shown as the start-up shows it (its OnShow first).
  void ShowForm() {
    form_ = std::make_unique<TForm1>(nullptr);
    form_->Show();
    Settle();
  }
  void SetLogin(const AnsiString& server, const AnsiString& user, const AnsiString& password) {
    form_->ServerList->SetText(server);
    form_->edUser->SetText(user);
    form_->edKey->SetText(password);
  }

  void ClickTest() {
    static_cast<QAbstractButton*>(form_->Button3->Widget())->click();
    Settle();
  }
  // The operator's typing into the database field, key by key.
  void TypeDatabase(const QString& text) {
    QLineEdit* edit = DatabaseCombo()->lineEdit();
    edit->setFocus();
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(edit, &press);
    }
  }
  // Alt+Down on the database field, as the operator opens its list; then Enter on the item at
  // choice, or the list closed without a choice.
  void OpenDatabaseList(std::optional<int> choice = std::nullopt) {
    QComboBox* combo = DatabaseCombo();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
    QCoreApplication::sendEvent(combo, &press);
    Settle();
    EXPECT_TRUE(combo->view()->isVisible()) << "the list opened";
    if (choice) {
      QAbstractItemView* view = combo->view();
      view->setCurrentIndex(view->model()->index(*choice, 0));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(view, &enter);
    }
    combo->hidePopup();
    Settle();
  }
  QComboBox* DatabaseCombo() const { return static_cast<QComboBox*>(form_->CmbDatabase->Widget()); }

  // The string the provider reports for an open with these fields, as a fresh connection gets it.
  static WideString Reported(const AnsiString& server, const AnsiString& user,
                             const AnsiString& password) {
    TADOConnection connection;
    connection.SetConnectionString(AnsiToWide(SqlLoginConnectionString(server, user, password)));
    connection.Open();
    return Trim(connection.ConnectionString());
  }
  AnsiString Stored(const char* key) const {
    return TIniFile(settingsFile_).ReadString("SetData", key, "<missing>");
  }

  TempFolder folder_;
  ScopedExeFileName exeFileName_{folder_.File("Corvan")};
  std::string settingsFile_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(ConnectionTest, SuccessfulTestSavesTheFieldsAndMakesTheReportedStringCurrent) {
  ShowForm();
  SetLogin(" " + DataSource() + " ", "sa", SaPassword());
  form_->CmbDatabase->SetText("shop");
  // The settings are saved while the connection is open: the hourglass shows meanwhile.
  std::vector<TCursor> cursorsWhileSaving;
  {
    ScopedReplaceFaultHook watch([&cursorsWhileSaving](const AnsiString&, ReplaceStep) {
      cursorsWhileSaving.push_back(Screen->Cursor());
      return 0;
    });
    dialogs_.AnswerBox(IDOK);
    ClickTest();
  }
  ASSERT_FALSE(cursorsWhileSaving.empty());
  for (TCursor cursor : cursorsWhileSaving)
    EXPECT_EQ(cursor, crHourGlass);

  EXPECT_EQ(dialogs_.Boxes(), std::vector<BoxRecord>{SuccessBox()});
  EXPECT_EQ(Stored("ConnectedType"), "1");
  EXPECT_EQ(Stored("Server"), DataSource());
  EXPECT_EQ(Stored("User"), "sa");
  EXPECT_EQ(UnsealSetting(Stored("Password")), SaPassword());
  EXPECT_EQ(Stored("Database"), "shop");

  const WideString reported = Reported(DataSource(), "sa", SaPassword());
  EXPECT_EQ(ConnStr, reported);
  EXPECT_NE(ConnStr, AnsiToWide(SqlLoginConnectionString(DataSource(), "sa", SaPassword())))
      << "the provider's completed form, not the string that was built";
  EXPECT_EQ(ConnType, 1);
  EXPECT_FALSE(form_->AdoConn->Connected());
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Every way the open can fail ends in the same box, and leaves the file and the current
// connection as they were.
struct RefusedCase {
  const char* name;
  AnsiString user;
  bool wrongPassword;
  bool refusingServer;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedTest : public ConnectionTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, ShowsTheFailureBoxAndChangesNothing) {
  const RefusedCase& c = GetParam();
  const std::string before = "[SetData]\r\nServer=db01\r\nConnectedType=0\r\n";
  WriteBytes(settingsFile_, before);
  ShowForm();
  ConnStr = kBefore;
  RefusingPort refusing;
  const AnsiString server =
      c.refusingServer ? "127.0.0.1," + std::to_string(refusing.Port()) : DataSource();
  SetLogin(server, c.user, c.wrongPassword ? SaPassword() + "x" : SaPassword());
  Screen->SetCursor(crHourGlass);
  dialogs_.AnswerBox(IDOK);
  const auto start = Clock::now();
  ClickTest();

  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(dialogs_.Boxes(), std::vector<BoxRecord>{FailureBox()});
  EXPECT_EQ(ReadBytes(settingsFile_), before);
  EXPECT_EQ(ConnStr, kBefore);
  EXPECT_EQ(ConnType, 0);
  EXPECT_EQ(LinkDb.Server, "");
  EXPECT_FALSE(form_->AdoConn->Connected());
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTest,
    ::testing::Values(RefusedCase{"wrongPassword", "sa", true, false},
                      RefusedCase{"unknownUser", "nobody", false, false},
                      // No login dialog stands in for the missing password: the server refuses.
                      RefusedCase{"emptyUser", "", false, false},
                      RefusedCase{"refusingServer", "sa", false, true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The server accepts the login but the settings cannot be saved: the test fails, and the
// connection that opened stays open until the next test or drop-down.
struct UnwritableCase {
  const char* name;
  bool readOnlyFile;  // else the folder lies on a read-only file system, which binds root too
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
  *out << c.name;
}

class UnwritableTest : public ConnectionTest,
                       public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTest, ReachableServerStillShowsTheFailureBox) {
  const std::string before = "[SetData]\r\nServer=db01\r\n";
  std::optional<ScopedExeFileName> unwritableFolder;
  if (GetParam().readOnlyFile) {
    WriteBytes(settingsFile_, before);
    ASSERT_EQ(chmod(settingsFile_.c_str(), 0444), 0);
  } else {
    unwritableFolder.emplace("/proc/Corvan");
  }
  ShowForm();
  ConnStr = kBefore;
  ConnType = 0;
  SetLogin(DataSource(), "sa", SaPassword());
  dialogs_.AnswerBox(IDOK);
  ClickTest();

  EXPECT_EQ(dialogs_.Boxes(), std::vector<BoxRecord>{FailureBox()});
  EXPECT_TRUE(form_->AdoConn->Connected());
  EXPECT_EQ(ConnStr, kBefore);
  EXPECT_EQ(ConnType, 0);
  EXPECT_EQ(LinkDb.Server, "");
  EXPECT_EQ(Screen->Cursor(), crDefault);
  if (GetParam().readOnlyFile) {
    EXPECT_EQ(ReadBytes(settingsFile_), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableTest,
                         ::testing::Values(UnwritableCase{"readOnlyFile", true},
                                           UnwritableCase{"readOnlyFileSystem", false}),
                         [](const ::testing::TestParamInfo<UnwritableCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ConnectionTest, DropDownReplacesTypedNameWithTheServersDatabasesEachTime) {
  ShowForm();
  SetLogin(DataSource(), "sa", SaPassword());
  form_->CmbDatabase->Items().Add("stale");
  TypeDatabase("typed");
  ASSERT_EQ(form_->CmbDatabase->Text(), "typed");

  const std::vector<AnsiString> expected = {"master", "tempdb", "model", "msdb", "zeta", "alpha"};
  for (int opening = 1; opening <= 2; ++opening) {
    OpenDatabaseList();
    EXPECT_EQ(ItemsOf(*form_->CmbDatabase), expected) << "opening " << opening;
    EXPECT_EQ(form_->CmbDatabase->Text(), "") << "closed without a choice, opening " << opening;
  }
  OpenDatabaseList(4);
  EXPECT_EQ(form_->QryGetDataBase->SQL().Text(),
            "use master \r\nselect   name   from   sysdatabases \r\n");
  EXPECT_EQ(form_->CmbDatabase->Text(), "zeta");
  EXPECT_TRUE(dialogs_.Boxes().empty());
  EXPECT_EQ(ConnStr, Reported(DataSource(), "sa", SaPassword()));
  EXPECT_EQ(ConnType, 1);
  EXPECT_TRUE(form_->AdoConn->Connected()) << "the drop-down leaves its connection open";
}

TEST_F(ConnectionTest, DropDownAgainstAnUnreachableServerKeepsListAndText) {
  ShowForm();
  RefusingPort refusing;
  SetLogin("127.0.0.1," + std::to_string(refusing.Port()), "sa", SaPassword());
  form_->CmbDatabase->Items().Add("kept1");
  form_->CmbDatabase->Items().Add("kept2");
  form_->CmbDatabase->SetText("shop");
  ConnStr = kBefore;
  const auto start = Clock::now();
  OpenDatabaseList();

  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(dialogs_.Boxes().empty());
  EXPECT_EQ(ItemsOf(*form_->CmbDatabase), (std::vector<AnsiString>{"kept1", "kept2"}));
  EXPECT_EQ(form_->CmbDatabase->Text(), "shop");
  EXPECT_EQ(ConnStr, kBefore);
  EXPECT_EQ(ConnType, 0);
  EXPECT_FALSE(form_->AdoConn->Connected());
}

TEST_F(ConnectionTest, DropDownWritesNothingAndARestartGoesByTheFile) {
  const std::string before =
      "[SetData]\r\nServer=" + DataSource() + "\r\nUser=sa\r\nConnectedType=0\r\n";
  WriteBytes(settingsFile_, before);
  ShowForm();
  ASSERT_EQ(ConnStr, kIntegratedSecurityConnectionString);
  form_->edKey->SetText(SaPassword());
  OpenDatabaseList();
  ASSERT_EQ(ConnType, 1);
  ASSERT_EQ(ConnStr, Reported(DataSource(), "sa", SaPassword()));
  EXPECT_EQ(ReadBytes(settingsFile_), before);
  EXPECT_EQ(LinkDb.Server, "");

  // The next run: a new window, shown again.
  ShowForm();
  EXPECT_EQ(ConnType, 0);
  EXPECT_EQ(ConnStr, kIntegratedSecurityConnectionString);
  EXPECT_EQ(form_->ServerList->Text(), DataSource());
}

TEST_F(ConnectionTest, TestAfterADropDownClosesItsConnectionAndUsesTheFieldsAsTheyAreNow) {
  ShowForm();
  SetLogin(DataSource(), "sa", SaPassword());
  OpenDatabaseList();
  ASSERT_TRUE(form_->AdoConn->Connected());

  const StandinLogin& other = Server().Logins()[1];
  SetLogin(DataSource(), other.user, other.password);
  dialogs_.AnswerBox(IDOK);
  ClickTest();
  EXPECT_EQ(dialogs_.Boxes().back(), SuccessBox());
  EXPECT_EQ(ConnStr, Reported(DataSource(), other.user, other.password));
  EXPECT_EQ(Stored("User"), other.user);
  EXPECT_FALSE(form_->AdoConn->Connected());

  // Nor is the drop-down's open connection taken for a good test of a wrong password.
  SetLogin(DataSource(), "sa", SaPassword());
  OpenDatabaseList();
  ASSERT_TRUE(form_->AdoConn->Connected());
  const WideString afterDropDown = ConnStr;
  form_->edKey->SetText(SaPassword() + "x");
  dialogs_.AnswerBox(IDOK);
  ClickTest();
  EXPECT_EQ(dialogs_.Boxes().back(), FailureBox());
  EXPECT_FALSE(form_->AdoConn->Connected());
  EXPECT_EQ(ConnStr, afterDropDown);
  EXPECT_EQ(Stored("User"), other.user);
}

// The server names come from FreeTDS's configuration: the file FREETDSCONF names, then the
// user's own, then the system's.
class ServerListTest : public ConnectionTest {
 protected:
  void WriteConfig(const std::string& path, const std::vector<std::string>& sections) {
    std::string text = "[global]\n\ttds version = 7.4\n";
    for (const std::string& section : sections)
      text += "[" + section + "]\n\thost = 127.0.0.1\n\tport = 1433\n";
    WriteBytes(path, text);
  }
  // What the system's own file adds on this workstation, after ours.
  static std::vector<AnsiString> SystemNames() {
    FreeTdsConfigFiles files;
    files.system = FreeTdsConfigFiles::Current().system;
    TNameList names = TSqlServerApplication(files).ListAvailableSQLServers();
    std::vector<AnsiString> result;
    for (int i = 1; i <= names.Count(); ++i)
      result.push_back(names.Item(i));
    return result;
  }
  // The window as the start-up shows it, with items already in the server list.
  void ShowFormWithServerItems() {
    WriteBytes(settingsFile_, "[SetData]\r\nServer=db01\r\n");
    form_ = std::make_unique<TForm1>(nullptr);
    form_->ServerList->Items().Add("already");
    form_->Show();
    Settle();
  }
};

TEST_F(ServerListTest, NamesFromTheConfigurationFollowTheItemsAlreadyThere) {
  const std::string home = (folder_.Path() / "home").string();
  std::filesystem::create_directory(home);
  WriteConfig(folder_.File("freetds.conf"), {"corvan-beta", "corvan-alpha"});
  WriteConfig(home + "/.freetds.conf", {"corvan-gamma"});
  ScopedEnvironmentVariable conf("FREETDSCONF", folder_.File("freetds.conf"));
  ScopedEnvironmentVariable homeEnv("HOME", home);
  ShowFormWithServerItems();

  std::vector<AnsiString> expected = {"already", "corvan-beta", "corvan-alpha", "corvan-gamma"};
  for (const AnsiString& name : SystemNames())
    expected.push_back(name);
  EXPECT_EQ(ItemsOf(*form_->ServerList), expected);
  EXPECT_EQ(form_->ServerList->Text(), "db01");
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(ServerListTest, UnreadableConfigurationGivesNoListAndNoBox) {
  // A folder where the configuration file should be cannot be read as one.
  ScopedEnvironmentVariable conf("FREETDSCONF", folder_.Path().string());
  ShowFormWithServerItems();

  EXPECT_EQ(ItemsOf(*form_->ServerList), std::vector<AnsiString>{"already"});
  EXPECT_EQ(form_->ServerList->Text(), "db01");
  EXPECT_TRUE(dialogs_.Boxes().empty());
  TStringList list;
  EXPECT_FALSE(form_->ListSqlServers(list));
  EXPECT_EQ(list.Count(), 0);
}

// With no file of the operator's own, only the system file (none on a bare workstation) names
// servers, and nothing is shown either way.
TEST_F(ServerListTest, WithoutAConfigurationOfItsOwnOnlyTheSystemFileSpeaks) {
  const std::string home = (folder_.Path() / "home").string();
  std::filesystem::create_directory(home);
  ScopedEnvironmentVariable conf("FREETDSCONF");
  conf.Unset();
  ScopedEnvironmentVariable homeEnv("HOME", home);
  ShowFormWithServerItems();

  std::vector<AnsiString> expected = {"already"};
  for (const AnsiString& name : SystemNames())
    expected.push_back(name);
  EXPECT_EQ(ItemsOf(*form_->ServerList), expected);
  EXPECT_EQ(form_->ServerList->Text(), "db01");
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

}  // namespace
