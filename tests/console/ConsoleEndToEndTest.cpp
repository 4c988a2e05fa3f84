// The whole console as an operator uses it: the program's own start-up block (the one the
// Corvan executable runs), its message loop and real widgets offscreen, the operator's clicks
// and typing sent to those widgets, boxes and file dialogs answered by the script (or the real
// ones driven through their widgets), and the SQL Server stand-in seeded with the demo database
// behind FreeTDS's configuration.
//
// The program runs in this test program's process (one test starts a second one for a fresh
// home folder): the executable offers no way to answer its boxes and file dialogs from outside,
// and the dialog seam is in-process only.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "BackupRestoreFixture.h"
#include "CodePage.h"
#include "CorvanStartup.h"
#include "FileUtils.h"
#include "Form1Probe.h"
#include "GuiDriver.h"
#include "IniFiles.h"
#include "Qv_crypt32.h"
#include "RegFile.h"
#include "RestoreBoxes.h"
#include "ScopedEnvironment.h"
#include "ScriptedDialogs.h"
#include "StandinProcess.h"
#include "TempFolder.h"
#include "UBackup.h"
#include "USetDir.h"

namespace {

namespace fs = std::filesystem;
using corvan::test::BoxRecord;
using corvan::test::ExecuteToEnd;
using corvan::test::FreeTdsConfig;
using corvan::test::InfoBox;
using corvan::test::ReadBytes;
using corvan::test::RestoreBoxB;
using corvan::test::RestoreBoxC;
using corvan::test::ScopedEnvironmentVariable;
using corvan::test::ScriptedDialogs;
using corvan::test::StandinOptions;
using corvan::test::StandinProcess;
using corvan::test::TempFolder;
using corvan::test::WhenModalShown;

constexpr char kServerName[] = "STANDIN";
constexpr char kSettingsKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings";

const char kConnected[] = "数据库设置成功，请继续……";
const char kBackedUp[] = "数据库备份成功！";

QComboBox* Combo(TComboBox* box) {
  return qobject_cast<QComboBox*>(box->Widget());
}
void Press(TButton* button) {
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
}
void Type(TWinControl* field, const std::string& text) {
  auto* edit = qobject_cast<QLineEdit*>(field->Widget());
  if (auto* combo = qobject_cast<QComboBox*>(field->Widget()))
    edit = combo->lineEdit();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(text));
}
// Picks an item of a list the way the operator does: the item, not typed text.
void Pick(TComboBox* box, const char* item) {
  QComboBox* combo = Combo(box);
  const int index = combo->findText(item);
  ASSERT_GE(index, 0) << item << " is not in the list";
  combo->setCurrentIndex(index);
}

// A session of the program, with the stand-in behind FreeTDS's configuration; boxes and file
// dialogs are the real ones unless a test puts others in their place.
class ConsoleSession : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = fs::current_path();
    fs::create_directories(folder_.Path() / "app");
    appFolder_ = folder_.File("app");
    sealKeys_.Unset();
  }
  void TearDown() override { fs::current_path(startDir_); }

  void StartServer(StandinOptions options) {
    config_.reset();
    server_ = std::make_unique<StandinProcess>(std::move(options));
    config_ = std::make_unique<FreeTdsConfig>(*server_, kServerName);
  }

  // Runs the program; operate runs inside its message loop once the main window is up, as the
  // operator's session, and then the operator closes the window.
  int RunProgram(const std::function<void()>& operate) {
    bool operated = false;
    QTimer::singleShot(0, [&] {
      operated = true;
      EXPECT_NE(Form1, nullptr);
      if (!Form1)
        return;
      EXPECT_TRUE(Form1->Visible());
      operate();
      Form1->Widget()->close();
    });
    const int exitCode = RunCorvan();
    EXPECT_TRUE(operated);
    return exitCode;
  }

  // The login part: the server picked from the list, user and password typed, then the test.
  void LogInAndTest() {
    Pick(Form1->ServerList, kServerName);
    Type(Form1->edUser, server_->User());
    Type(Form1->edKey, server_->Password());
    Press(Form1->Button3);
  }

  // Restore: confirmation, the backup file, then the folder typed into the folder dialog.
  void Restore(const std::string& folder) {
    WhenModalShown([folder](QWidget*) {
      ASSERT_NE(FrmSetDir, nullptr);
      Type(FrmSetDir->edDir, folder);
      Press(FrmSetDir->OKBtn);
    });
    Press(Form1->Button2);
  }

  std::string Folder(const std::string& name) {
    fs::create_directories(folder_.Path() / name);
    return folder_.File(name);
  }

  TempFolder folder_;
  fs::path startDir_;
  std::string appFolder_;
  const std::string hive_ = folder_.File("registry/HKEY_LOCAL_MACHINE.reg");
  ScopedExeFileName exeFileName_{folder_.File("app/Corvan")};
  ScopedEnvironmentVariable registryFile_{"CORVAN_REGISTRY_FILE", hive_};
  ScopedEnvironmentVariable sealKeys_{kSealKeysVariable};
  std::unique_ptr<FreeTdsConfig> config_;
  std::unique_ptr<StandinProcess> server_;
};

// Boxes and file dialogs answered by the script.
class ConsoleEndToEndTest : public ConsoleSession {
 protected:
  ScriptedDialogs dialogs_;
};

TEST_F(ConsoleEndToEndTest, OperatorBacksUpRestoresAndFindsTheSettingsAfterARestart) {
  StandinOptions options;
  options.seedDemo = true;
  StartServer(options);
  const std::string backupFile = folder_.File("backups/demo.bak");
  fs::create_directories(folder_.Path() / "backups");
  const std::string restored = Folder("restored");

  dialogs_
      .AnswerBox(IDOK)               // connected
      .AnswerFileDialog(backupFile)  // the backup's file
      .AnswerBox(IDOK)               // backed up
      .AnswerBox(IDYES)              // restore: confirmed
      .AnswerFileDialog(backupFile)  // the file to restore
      .AnswerBox(IDOK);              // restored
  const int firstRun = RunProgram([&] {
    EXPECT_EQ(Form1->ServerList->Text(), "127.0.0.1") << "a first start has the defaults";
    EXPECT_EQ(Form1->edUser->Text(), "sa");
    LogInAndTest();
    EXPECT_EQ(ConnType, 1);

    Combo(Form1->CmbDatabase)->showPopup();
    Pick(Form1->CmbDatabase, "demo");
    Combo(Form1->CmbDatabase)->hidePopup();

    Press(Form1->Button1);
    EXPECT_TRUE(fs::exists(backupFile));
    EXPECT_EQ(Form1->PBar->Position(), 0);

    Restore(restored);
    EXPECT_TRUE(fs::exists(restored + "/demo_data.mdf"));
    EXPECT_TRUE(fs::exists(restored + "/demo_Log.ldf"));
    EXPECT_EQ(TForm1Probe::DbPath(*Form1), restored);
  });
  EXPECT_EQ(firstRun, 0);
  EXPECT_EQ(dialogs_.Boxes(), (std::vector<BoxRecord>{InfoBox(kConnected), InfoBox(kBackedUp),
                                                      RestoreBoxB(), RestoreBoxC()}));
  ASSERT_EQ(dialogs_.FileDialogs().size(), 2u);
  EXPECT_EQ(dialogs_.FileDialogs()[0].kind, TFileDialogKind::Save);
  EXPECT_TRUE(dialogs_.FileDialogs()[0].fileName.ends_with("_demo.bak"))
      << dialogs_.FileDialogs()[0];
  EXPECT_EQ(dialogs_.FileDialogs()[1].initialDir, appFolder_);

  // The socket server's key holds what the restore handed over.
  const RegFile hive(ReadBytes(hive_));
  EXPECT_EQ(hive.Value(kSettingsKey, "Server")->data, kServerName);
  EXPECT_EQ(hive.Value(kSettingsKey, "User")->data, server_->User());
  EXPECT_EQ(UnsealSetting(hive.Value(kSettingsKey, "Password")->data), server_->Password());
  EXPECT_EQ(hive.Value(kSettingsKey, "Database")->data, "demo");

  // A restart shows the settings as they were left, and they still connect.
  ScriptedDialogs secondSession;
  secondSession.AnswerBox(IDOK);
  const int secondRun = RunProgram([&] {
    EXPECT_EQ(Form1->ServerList->Text(), kServerName);
    EXPECT_EQ(Form1->edUser->Text(), server_->User());
    EXPECT_EQ(Form1->edKey->Text(), server_->Password());
    EXPECT_EQ(Form1->CmbDatabase->Text(), "demo");
    EXPECT_EQ(TForm1Probe::DbPath(*Form1), restored);
    EXPECT_EQ(ConnType, 1);
    EXPECT_NE(WideToUtf8(ConnStr).find(std::string("Data Source=") + kServerName),
              std::string::npos);
    Press(Form1->Button3);
  });
  EXPECT_EQ(secondRun, 0);
  EXPECT_EQ(secondSession.Boxes(), std::vector<BoxRecord>{InfoBox(kConnected)});
}

// A login whose user or password starts with "=" (or holds the other characters the string's
// syntax gives a meaning) connects in the test, and the backup, which opens the string the
// opened connection reported, logs in with the same values.
TEST_F(ConsoleEndToEndTest, LoginValuesWithSyntaxCharactersSurviveTheReportedString) {
  StandinOptions options;
  options.seedDemo = true;
  options.logins = {{"eq", "=lead"}, {"=u", "pw"}, {"=q\"'", "=;a'b\"c;x"}};
  StartServer(options);
  for (const corvan::test::StandinLogin& login : server_->Logins()) {
    SCOPED_TRACE(login.user + " / " + login.password);
    const std::string backupFile = folder_.File("backup.bak");
    fs::remove(backupFile);
    ScriptedDialogs session;
    session.AnswerBox(IDOK).AnswerFileDialog(backupFile).AnswerBox(IDOK);
    const int exitCode = RunProgram([&] {
      Pick(Form1->ServerList, kServerName);
      Type(Form1->edUser, login.user);
      Type(Form1->edKey, login.password);
      Press(Form1->Button3);
      Type(Form1->CmbDatabase, "demo");
      Press(Form1->Button1);
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(session.Boxes(), (std::vector<BoxRecord>{InfoBox(kConnected), InfoBox(kBackedUp)}));
    EXPECT_TRUE(fs::exists(backupFile));
  }
}

// The server goes away while a (throttled) restore is under way: the default error box, and
// the window goes on working once a server is back.
TEST_F(ConsoleEndToEndTest, ServerStoppedDuringARestoreLeavesTheWindowUsable) {
  // Three servers in turn on one data folder, with the same login, as one server restarted.
  TempFolder data;
  const std::vector<corvan::test::StandinLogin> logins{{"sa", corvan::test::RandomPassword()}};
  const std::string backupFile = folder_.File("demo.bak");
  {
    StandinOptions options;
    options.seedDemo = true;
    options.dataDir = data.Path();
    options.logins = logins;
    StandinProcess maker(options);
    ExecuteToEnd(maker, "BACKUP DATABASE [demo] TO DISK = N'" + backupFile + "'");
  }
  StandinOptions throttled;
  throttled.dataDir = data.Path();
  throttled.logins = logins;
  throttled.throttleBytesPerSecond = 1 << 20;
  StartServer(throttled);
  const std::string restored = Folder("restored");

  dialogs_
      .AnswerBox(IDOK)               // connected
      .AnswerBox(IDYES)              // restore: confirmed
      .AnswerFileDialog(backupFile)  // the file to restore
      .AnswerBox(IDOK)               // the error
      .AnswerBox(IDOK)               // connected again, to the next server
      .AnswerBox(IDYES)              // restore: confirmed
      .AnswerFileDialog(backupFile)  // the file to restore
      .AnswerBox(IDOK);              // restored
  int stoppedAt = -1;
  const int exitCode = RunProgram([&] {
    LogInAndTest();
    Type(Form1->CmbDatabase, "demo");

    // Messages are handled inside the restore's progress loop once the bar has moved: the
    // server is stopped there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (Form1->PBar->Position() == 0)
        return;
      poll.stop();
      stoppedAt = Form1->PBar->Position();
      server_->Stop();
    });
    poll.start(1);
    Restore(restored);
    poll.stop();
    ASSERT_GT(stoppedAt, 0) << "the restore never reached its progress loop";
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(FrmSetDir, nullptr) << "the restore's dialog was released";
    EXPECT_TRUE(Form1->Visible());

    // Another server on the same data, under the same name: the window still works.
    StandinOptions again;
    again.dataDir = data.Path();
    again.logins = logins;
    StartServer(again);
    Press(Form1->Button3);
    Restore(restored);
    EXPECT_TRUE(fs::exists(restored + "/demo_data.mdf"));
    EXPECT_EQ(Form1->PBar->Position(), 0);
  });
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(dialogs_.Boxes().size(), 6u);
  EXPECT_EQ(dialogs_.Boxes()[1], RestoreBoxB());
  const BoxRecord& error = dialogs_.Boxes()[2];
  EXPECT_EQ(error.caption, "Corvan") << error;
  EXPECT_EQ(error.flags, 0x10) << error;
  EXPECT_FALSE(error.text.empty());
  EXPECT_EQ(dialogs_.Boxes()[3], InfoBox(kConnected));
  EXPECT_EQ(dialogs_.Boxes()[5], RestoreBoxC());
}

// ---- The operator's home folder ---------------------------------------------------------------

constexpr char kHomeChildVariable[] = "CORVAN_TEST_HOME_CHILD";

// Runs, once each, the actions that answer the modal windows coming up next, in turn.
void AnswerInTurn(std::deque<std::function<void(QWidget*)>> actions) {
  if (actions.empty())
    return;
  std::function<void(QWidget*)> first = std::move(actions.front());
  actions.pop_front();
  WhenModalShown([first = std::move(first), rest = std::move(actions)](QWidget* modal) mutable {
    first(modal);
    AnswerInTurn(std::move(rest));
  });
}

std::function<void(QWidget*)> ClickInBox(QMessageBox::StandardButton button) {
  return [button](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "not a message box: " << modal->windowTitle().toStdString();
    box->button(button)->click();
  };
}

// Enter in the file dialog's name field, after typing name into it unless name is empty.
std::function<void(QWidget*)> ChooseFile(const QString& name) {
  return [name](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << "not a file dialog: " << modal->windowTitle().toStdString();
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    if (!name.isEmpty())
      field->setText(name);
    QTest::keyClick(field, Qt::Key_Return);
  };
}

// The child of UserHome's test: a backup and a restore through the real boxes and file dialogs;
// the backup goes to the name that the save dialog proposes, which is then typed into the open
// dialog.
TEST_F(ConsoleSession, BacksUpAndRestoresThroughTheRealDialogs) {
  if (!std::getenv(kHomeChildVariable))
    GTEST_SKIP() << "runs only in the child process of UserHome's test";
  StandinOptions options;
  options.seedDemo = true;
  StartServer(options);
  const std::string restored = Folder("restored");
  const int exitCode = RunProgram([&] {
    AnswerInTurn({ClickInBox(QMessageBox::Ok)});  // connected
    LogInAndTest();
    Type(Form1->CmbDatabase, "demo");

    AnswerInTurn({ChooseFile(""), ClickInBox(QMessageBox::Ok)});  // the proposed name; backed up
    Press(Form1->Button1);
    std::string backupFile;
    for (const auto& entry : fs::directory_iterator(appFolder_)) {
      if (entry.path().string().ends_with("_demo.bak"))
        backupFile = entry.path().string();
    }
    ASSERT_FALSE(backupFile.empty()) << "no backup in " << TempFolder::ListingOf(appFolder_);

    AnswerInTurn({ClickInBox(QMessageBox::Yes), ChooseFile(QString::fromStdString(backupFile)),
                  [&](QWidget*) {
                    Type(FrmSetDir->edDir, restored);
                    Press(FrmSetDir->OKBtn);
                  },
                  ClickInBox(QMessageBox::Ok)});  // restored
    Press(Form1->Button2);
    EXPECT_TRUE(fs::exists(restored + "/demo_data.mdf"));
    EXPECT_EQ(TForm1Probe::DbPath(*Form1), restored);
  });
  EXPECT_EQ(exitCode, 0);
}

// Besides its settings file and the registry key the program writes nothing of its own: the
// operator's home folder is left as it was. The session runs in a child process, so that HOME
// names a fresh empty folder from the process's start.
TEST(UserHome, HoldsNothingAfterABackupAndARestoreThroughTheRealDialogs) {
  TempFolder home("corvan-home");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(home.Path().string()));
  // Every per-user folder of the desktop's conventions then lies in HOME.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    environment.remove(name);
  environment.insert(kHomeChildVariable, "1");
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=ConsoleSession.BacksUpAndRestoresThroughTheRealDialogs"});
  ASSERT_TRUE(child.waitForFinished(120'000));
  const std::string output = child.readAll().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  std::string written;
  for (const auto& entry : fs::recursive_directory_iterator(home.Path()))
    written += fs::relative(entry.path(), home.Path()).string() + " ";
  EXPECT_EQ(written, "");
}

}  // namespace
