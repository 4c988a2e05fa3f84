// The restore command through the real main window and its real folder dialog (offscreen),
// boxes and file dialogs answered by the script, restores run by the SQL Server stand-in over
// loopback TCP: the refusals, the presets of the folder dialog, what a successful restore
// leaves behind and in which order, the failures, and a second restore started from the first
// one's progress loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "AtomicFile.h"
#include "BackupRestoreFixture.h"
#include "CodePage.h"
#include "FileUtils.h"
#include "Form1Probe.h"
#include "GuiDriver.h"
#include "IniFiles.h"
#include "LockHoldingChild.h"
#include "Qv_crypt32.h"
#include "RegFile.h"
#include "Registry.h"
#include "RestoreBoxes.h"
#include "ScopedEnvironment.h"
#include "ScriptedDialogs.h"
#include "StandinProcess.h"
#include "TempFolder.h"
#include "UBackup.h"
#include "USetDir.h"

namespace {

namespace fs = std::filesystem;
using corvan::test::BarRecorder;
using corvan::test::BoxRecord;
using corvan::test::ExecuteToEnd;
using corvan::test::FileDialogRecord;
using corvan::test::ReadBytes;
using corvan::test::RestoreBoxA;
using corvan::test::RestoreBoxB;
using corvan::test::RestoreBoxC;
using corvan::test::RestoreBoxD;
using corvan::test::ScopedEnvironmentVariable;
using corvan::test::ScriptedDialogs;
using corvan::test::Settle;
using corvan::test::StandinConnectionString;
using corvan::test::StandinOptions;
using corvan::test::StandinProcess;
using corvan::test::TempFolder;
using corvan::test::WhenModalShown;
using corvan::test::WriteBytes;

constexpr char kSettingsKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings";

// The default error box of an executable named "Corvan".
BoxRecord ErrorBox(const AnsiString& text) {
  return {text, "Corvan", 0x10};
}

// One stand-in for the whole program, seeded with the demo database, and two backups made
// before the tests: the demo's, and one of a small database "other" whose files carry the
// command's own logical names.
class Server {
 public:
  static Server& Get() {
    static Server server;
    return server;
  }
  StandinProcess& Process() { return *process_; }
  const std::string& DemoBackup() const { return demoBackup_; }
  const std::string& OtherBackup() const { return otherBackup_; }
  std::string Address() const { return "127.0.0.1," + std::to_string(process_->Port()); }

 private:
  Server() {
    StandinOptions options;
    options.seedDemo = true;
    process_ = std::make_unique<StandinProcess>(options);
    demoBackup_ = backups_.File("demo.bak");
    otherBackup_ = backups_.File("other.bak");
    ExecuteToEnd(*process_, "BACKUP DATABASE [demo] TO DISK = N'" + demoBackup_ + "'");
    ExecuteToEnd(*process_, "CREATE DATABASE [other] ON (NAME = N'other_data', FILENAME = N'" +
                                backups_.File("other_data.mdf") +
                                "') LOG ON (NAME = N'other_Log', FILENAME = N'" +
                                backups_.File("other_Log.ldf") + "')");
    ExecuteToEnd(*process_, "BACKUP DATABASE [other] TO DISK = N'" + otherBackup_ + "'");
  }

  TempFolder backups_;
  std::unique_ptr<StandinProcess> process_;
  std::string demoBackup_;
  std::string otherBackup_;
};

// Forwards every box to the script, after letting the test look at the state at that moment.
class BoxWatch final : public DialogPresenter {
 public:
  BoxWatch(ScriptedDialogs& script, std::function<void(const AnsiString& text)> onBox)
      : script_(script), onBox_(std::move(onBox)) {}
  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags) override {
    onBox_(text);
    return script_.MessageBox(text, caption, flags);
  }
  std::optional<AnsiString> ExecuteFileDialog(const FileDialogRequest& request) override {
    return script_.ExecuteFileDialog(request);
  }

 private:
  ScriptedDialogs& script_;
  std::function<void(const AnsiString&)> onBox_;
  ScopedDialogPresenter installed_{*this};
};

class RestoreCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = fs::current_path();
    fs::create_directories(folder_.Path() / "app");
    appFolder_ = folder_.File("app");
    ini_ = folder_.File("app/SetData.ini");
    ConnStr.clear();
    ConnType = 0;
    LinkDb = TLinkDb{};
    FrmSetDir = nullptr;
    form_ = std::make_unique<TForm1>(nullptr);
    componentsBefore_ = form_->ComponentCount();
  }
  void TearDown() override {
    form_.reset();
    // The folder dialog's list moves the current directory; give the temporary folder back.
    fs::current_path(startDir_);
  }

  AnsiString& DbPath() { return TForm1Probe::DbPath(*form_); }
  void Click() {
    form_->Button2->Click();
    Settle();
  }
  // Fields and connection string of an operator logged in to the stand-in, with blanks around
  // every field as typed.
  void LogIn() {
    Server& server = Server::Get();
    form_->ServerList->SetText(" " + server.Address() + "\t");
    form_->edUser->SetText(" " + server.Process().User());
    form_->edKey->SetText(" " + server.Process().Password() + " ");
    form_->CmbDatabase->SetText(" demo ");
    ConnStr = StandinConnectionString(server.Process());
  }
  // Answers the folder dialog once it is up: the folder typed into its field, then OK.
  void ChooseFolderWhenShown(const AnsiString& typed) {
    WhenModalShown([this, typed](QWidget* modal) {
      ASSERT_NE(FrmSetDir, nullptr);
      EXPECT_EQ(modal, FrmSetDir->Widget());
      EXPECT_EQ(FrmSetDir->Owner(), form_.get()) << "owned by the main window";
      FrmSetDir->edDir->SetText(typed);
      static_cast<QPushButton*>(FrmSetDir->OKBtn->Widget())->click();
    });
  }
  std::string Folder(const std::string& name) {
    fs::create_directories(folder_.Path() / name);
    return folder_.File(name);
  }
  AnsiString IniValue(const char* key) const {
    return TIniFile(ini_).ReadString("SetData", key, "<missing>");
  }
  AnsiString HiveValue(const char* name) const {
    std::optional<RegValue> value = RegFile(ReadBytes(hive_)).Value(kSettingsKey, name);
    return value ? value->data : "<missing>";
  }
  void ExpectNothingSaved() const {
    EXPECT_FALSE(FileExists(ini_)) << "the settings file was written";
    EXPECT_FALSE(FileExists(hive_)) << "the registry store was written";
  }
  // Every dialog this run created is gone, and FrmSetDir names none of them.
  void ExpectDialogReleased() {
    EXPECT_EQ(form_->ComponentCount(), componentsBefore_);
    EXPECT_EQ(FrmSetDir, nullptr);
  }

  TempFolder folder_;
  fs::path startDir_;
  std::string appFolder_;
  std::string ini_;
  const std::string hive_ = folder_.File("hive/HKEY_LOCAL_MACHINE.reg");
  ScopedExeFileName exeFileName_{folder_.File("app/Corvan")};
  ScopedEnvironmentVariable registryFile_{"CORVAN_REGISTRY_FILE", hive_};
  ScriptedDialogs dialogs_;
  std::unique_ptr<TForm1> form_;
  int componentsBefore_ = 0;
};

TEST_F(RestoreCommandTest, EmptyNameIsRefused) {
  DbPath() = "/kept";
  dialogs_.AnswerBox(IDOK);
  Click();
  EXPECT_EQ(dialogs_.Boxes(), std::vector<BoxRecord>{RestoreBoxA()});
  EXPECT_TRUE(dialogs_.FileDialogs().empty());
  EXPECT_EQ(DbPath(), "/kept");
  ExpectNothingSaved();
  ExpectDialogReleased();
}

// Only No stops at the confirmation; a name of blanks passes the name check.
TEST_F(RestoreCommandTest, ConfirmationStopsOnNoAlone) {
  struct Case {
    const char* name;
    int answer;
    bool goesOn;
  };
  const Case cases[] = {{"demo", IDNO, false},    {"   ", IDNO, false}, {"demo", IDYES, true},
                        {"demo", IDCANCEL, true}, {"demo", IDOK, true}, {"   ", IDYES, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.answer));
    ScriptedDialogs script;
    form_->CmbDatabase->SetText(c.name);
    DbPath() = "/kept";
    script.AnswerBox(c.answer);
    if (c.goesOn)
      script.AnswerFileDialog(std::nullopt);
    Click();
    EXPECT_EQ(script.Boxes(), std::vector<BoxRecord>{RestoreBoxB()});
    EXPECT_EQ(script.FileDialogs().size(), c.goesOn ? 1u : 0u);
    EXPECT_EQ(DbPath(), "/kept");
  }
  ExpectNothingSaved();
  ExpectDialogReleased();
}

// Cancel in the open dialog: it was offered the executable's folder without its final "/" and
// the file chosen last time, and nothing goes on.
TEST_F(RestoreCommandTest, CancelInTheOpenDialogStops) {
  form_->CmbDatabase->SetText("demo");
  form_->RestoreDlg->SetFileName("/backups/last.bak");
  DbPath() = "/kept";
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(std::nullopt);
  Click();
  const FileDialogRecord expected{TFileDialogKind::Open, appFolder_, "/backups/last.bak"};
  EXPECT_EQ(dialogs_.FileDialogs(), std::vector<FileDialogRecord>{expected});
  EXPECT_EQ(form_->RestoreDlg->InitialDir(), appFolder_);
  EXPECT_EQ(DbPath(), "/kept");
  ExpectNothingSaved();
  ExpectDialogReleased();
}

TEST_F(RestoreCommandTest, ExecutableInTheRootFolderKeepsItsSlash) {
  ScopedExeFileName inTheRoot("/Corvan");
  form_->CmbDatabase->SetText("demo");
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(std::nullopt);
  Click();
  ASSERT_EQ(dialogs_.FileDialogs().size(), 1u);
  EXPECT_EQ(dialogs_.FileDialogs()[0].initialDir, "/");
}

// Every way out of the folder dialog but OK: nothing is restored or saved, the dialog is
// released, and only the preset's change of the remembered folder stays.
TEST_F(RestoreCommandTest, FolderDialogLeftWithoutOkRestoresNothing) {
  LogIn();
  struct Case {
    const char* how;
    std::function<void(QWidget* modal)> leave;
  };
  const Case cases[] = {
      {"Cancel",
       [](QWidget*) { static_cast<QPushButton*>(FrmSetDir->CancelBtn->Widget())->click(); }},
      {"Esc", [](QWidget*) { QTest::keyClick(FrmSetDir->edDir->Widget(), Qt::Key_Escape); }},
      {"close box", [](QWidget* modal) { modal->close(); }},
  };
  const std::string target = Folder("target");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScriptedDialogs script;
    DbPath() = "";
    script.AnswerBox(IDYES).AnswerFileDialog(Server::Get().DemoBackup());
    WhenModalShown([&](QWidget* modal) {
      ASSERT_NE(FrmSetDir, nullptr);
      FrmSetDir->edDir->SetText(target);
      c.leave(modal);
    });
    Click();
    EXPECT_EQ(script.Boxes(), std::vector<BoxRecord>{RestoreBoxB()});
    EXPECT_EQ(DbPath(), appFolder_) << "the preset's change stays";
    EXPECT_TRUE(fs::is_empty(target));
    ExpectDialogReleased();
  }
  ExpectNothingSaved();
}

// How the remembered folder presets the dialog: what the folder field and the list show when
// it opens, and what is remembered afterwards (the operator cancels).
TEST_F(RestoreCommandTest, RememberedFolderPresetsTheDialog) {
  const std::string data = Folder("data");
  const std::string aFile = folder_.File("plain-file");
  WriteBytes(aFile, "x");
  // Relative folders resolve against the current directory, which the list itself moves.
  const std::string cwd = folder_.Path().string();
  struct Case {
    AnsiString remembered;
    AnsiString field;      // edDir when the dialog opens
    AnsiString list;       // DirList's folder then
    AnsiString afterward;  // FDbPath after Cancel
  };
  const Case cases[] = {
      {"", appFolder_, appFolder_, appFolder_},
      {data + "/", data + "/", data, data + "/"},
      {data, data, data, data},
      {"data", "data", data, "data"},
      {folder_.File("gone"), "", cwd, appFolder_},
      {aFile, "", cwd, appFolder_},
  };
  form_->CmbDatabase->SetText("demo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered);
    fs::current_path(cwd);
    ScriptedDialogs script;
    DbPath() = c.remembered;
    script.AnswerBox(IDYES).AnswerFileDialog("/backups/demo.bak");
    std::optional<AnsiString> field, list;
    WhenModalShown([&](QWidget*) {
      field = FrmSetDir->edDir->Text();
      list = FrmSetDir->DirList->Directory();
      FrmSetDir->CancelBtn->Click();
    });
    Click();
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(DbPath(), c.afterward);
    if (!c.field.empty()) {
      EXPECT_EQ(fs::current_path().string(), c.list) << "the list moved the current directory";
    }
  }
}

// After a restore: the chosen folder remembered and saved, the registry key written from the
// freshly saved fields, and only then the success box.
TEST_F(RestoreCommandTest, SuccessfulRestoreRemembersSavesHandsOffThenTellsTheOperator) {
  LogIn();
  LinkDb = {"stale", "stale", "stale", "stale"};
  const std::string target = Folder("restored");
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(Server::Get().DemoBackup()).AnswerBox(IDOK);
  ChooseFolderWhenShown("  " + target + " \t");
  bool checkedAtBoxC = false;
  {
    BoxWatch watch(dialogs_, [&](const AnsiString& text) {
      if (text != RestoreBoxC().text)
        return;
      checkedAtBoxC = true;
      EXPECT_EQ(DbPath(), target);
      EXPECT_EQ(IniValue("DbPath"), target);
      EXPECT_EQ(HiveValue("Server"), Server::Get().Address());
      EXPECT_EQ(HiveValue("User"), Server::Get().Process().User());
      EXPECT_EQ(UnsealSetting(HiveValue("Password")), Server::Get().Process().Password());
      EXPECT_EQ(HiveValue("Database"), "demo");
      EXPECT_NE(FrmSetDir, nullptr) << "the dialog is released after the box";
    });
    Click();
  }
  EXPECT_TRUE(checkedAtBoxC);
  EXPECT_EQ(dialogs_.Boxes(), (std::vector<BoxRecord>{RestoreBoxB(), RestoreBoxC()}));
  EXPECT_TRUE(fs::exists(target + "/demo_data.mdf"));
  EXPECT_TRUE(fs::exists(target + "/demo_Log.ldf"));
  EXPECT_EQ(LinkDb.Server, Server::Get().Address());
  EXPECT_EQ(LinkDb.Password, Server::Get().Process().Password());
  EXPECT_EQ(form_->PBar->Position(), 0);
  ExpectDialogReleased();
}

// The registry key cannot take its first value: the default error box, no success box, and
// what was done before stays done.
TEST_F(RestoreCommandTest, FailingRegistryWriteEndsInTheDefaultErrorBox) {
  LogIn();
  fs::create_directories(folder_.Path() / "hive");
  WriteBytes(hive_,
             std::string("REGEDIT4\r\n\r\n[") + kSettingsKey + "]\r\n\"Port\"=dword:00001f90\r\n");
  const std::string before = ReadBytes(hive_);
  ScopedReplaceFaultHook fault([this](const AnsiString& path, ReplaceStep step) {
    return path == hive_ && step == ReplaceStep::kWrite ? ENOSPC : 0;
  });
  const std::string target = Folder("restored");
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(Server::Get().DemoBackup()).AnswerBox(IDOK);
  ChooseFolderWhenShown(target);
  Click();
  EXPECT_EQ(dialogs_.Boxes(),
            (std::vector<BoxRecord>{RestoreBoxB(), ErrorBox("Failed to set data for 'Server'")}));
  EXPECT_EQ(DbPath(), target);
  EXPECT_EQ(IniValue("DbPath"), target) << "the settings file was saved before the hand-off";
  EXPECT_EQ(ReadBytes(hive_), before);
  ExpectDialogReleased();
}

// Seals under a fixed date and time; at one reading of the date it lets the test act first.
// Sealing a password reads the date once, so during a restore the settings file's seal is the
// first reading and the hand-off's, between its "User" and "Password" values, the second.
class SealClockWithCue final : public SealClock {
 public:
  SealClockWithCue(int cueAtReading, std::function<void()> cue)
      : cueAtReading_(cueAtReading), cue_(std::move(cue)) {}
  SealDate Date() const override {
    if (++readings_ == cueAtReading_)
      cue_();
    return {2026, 12, 16};
  }
  SealTimeOfDay TimeOfDay() const override { return {9, 30, 15, 500}; }

 private:
  int cueAtReading_;
  std::function<void()> cue_;
  mutable int readings_ = 0;
};

// Another program takes the registry store's lock while the hand-off is between two of its values.
// Kept past the wait: the restore ends in the default error box naming the first value, within
// the wait and a margin, and the store is byte for byte as before, so the socket server never
// reads the new server beside the old login. Let go within the wait: all four values are stored
// and the success box follows.
TEST_F(RestoreCommandTest, LockTakenDuringTheHandOffStoresAllFourValuesOrNone) {
  using Clock = std::chrono::steady_clock;
  fs::create_directories(folder_.Path() / "hive");
  WriteBytes(hive_, std::string("REGEDIT4\r\n\r\n[") + kSettingsKey +
                        "]\r\n\"Server\"=\"old\"\r\n\"User\"=\"old\"\r\n\"Port\"=dword:00001f90\r\n");
  const std::string before = ReadBytes(hive_);
  const struct {
    std::chrono::milliseconds holdFor;
    BoxRecord outcome;
  } cases[] = {
      {std::chrono::seconds(60), ErrorBox("Failed to set data for 'Server'")},
      {kRegistryLockWait / 3, RestoreBoxC()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome.text);
    LogIn();
    const std::string target = Folder("restored");
    ScriptedDialogs dialogs;
    dialogs.AnswerBox(IDYES).AnswerFileDialog(Server::Get().DemoBackup()).AnswerBox(IDOK);
    ChooseFolderWhenShown(target);
    std::optional<corvan::test::LockHoldingChild> holder;
    Clock::time_point taken;
    Clock::time_point outcomeShown;
    SealClockWithCue clock(2, [&] {
      holder.emplace(hive_ + ".lock", c.holdFor);
      taken = Clock::now();
    });
    {
      ScopedSealClock sealClock(clock);
      BoxWatch watch(dialogs, [&](const AnsiString&) { outcomeShown = Clock::now(); });
      Click();
    }
    ASSERT_TRUE(holder) << "the hand-off sealed no password";
    EXPECT_EQ(dialogs.Boxes(), (std::vector<BoxRecord>{RestoreBoxB(), c.outcome}));
    EXPECT_LT(outcomeShown - taken, kRegistryLockWait + std::chrono::seconds(5));
    holder->Release();
    if (c.outcome == RestoreBoxC()) {
      EXPECT_EQ(HiveValue("Server"), Server::Get().Address());
      EXPECT_EQ(HiveValue("User"), Server::Get().Process().User());
      EXPECT_EQ(UnsealSetting(HiveValue("Password")), Server::Get().Process().Password());
      EXPECT_EQ(HiveValue("Database"), "demo");
    } else {
      EXPECT_GE(outcomeShown - taken, kRegistryLockWait - std::chrono::milliseconds(100));
      EXPECT_EQ(ReadBytes(hive_), before);
    }
    ExpectDialogReleased();
  }
}

// The settings file cannot take the new folder: the default error box, and neither the registry
// key nor the success box follows.
TEST_F(RestoreCommandTest, FailingSettingsSaveSkipsTheHandOffAndTheSuccessBox) {
  LogIn();
  const std::string before = "[SetData]\r\nDbPath=/old\r\n";
  WriteBytes(ini_, before);
  ASSERT_EQ(chmod(ini_.c_str(), 0444), 0);
  const std::string target = Folder("restored");
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(Server::Get().DemoBackup()).AnswerBox(IDOK);
  ChooseFolderWhenShown(target);
  Click();
  EXPECT_EQ(dialogs_.Boxes(),
            (std::vector<BoxRecord>{RestoreBoxB(), ErrorBox("Unable to write to " + ini_ + ".")}));
  EXPECT_EQ(DbPath(), target);
  EXPECT_EQ(ReadBytes(ini_), before);
  EXPECT_FALSE(FileExists(hive_)) << "the registry store was written";
  ExpectDialogReleased();
}

// A registry store that can be neither opened nor created takes nothing and says nothing: the
// restore still counts as done and the success box follows the saved settings.
TEST_F(RestoreCommandTest, UnopenableRegistryKeyStillEndsInTheSuccessBox) {
  LogIn();
  const std::string blocker = folder_.File("plain-file");
  WriteBytes(blocker, "x");
  registryFile_.Set(blocker + "/HKEY_LOCAL_MACHINE.reg");
  const std::string target = Folder("restored");
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(Server::Get().DemoBackup()).AnswerBox(IDOK);
  ChooseFolderWhenShown(target);
  Click();
  EXPECT_EQ(dialogs_.Boxes(), (std::vector<BoxRecord>{RestoreBoxB(), RestoreBoxC()}));
  EXPECT_EQ(IniValue("DbPath"), target);
  EXPECT_EQ(ReadBytes(blocker), "x");
  ExpectDialogReleased();
}

// The server cannot read the backup: its own message in the default error box, no failure box,
// nothing saved, and the remembered folder as the preset left it.
TEST_F(RestoreCommandTest, RestoreErrorEndsInTheDefaultErrorBox) {
  LogIn();
  const std::string missing = folder_.File("missing.bak");
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(missing).AnswerBox(IDOK);
  ChooseFolderWhenShown(Folder("restored"));
  Click();
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[0], RestoreBoxB());
  const BoxRecord& error = dialogs_.Boxes()[1];
  EXPECT_EQ(error.caption, "Corvan");
  EXPECT_EQ(error.flags, 0x10);
  EXPECT_NE(error.text.find(missing), std::string::npos) << error;
  EXPECT_EQ(DbPath(), appFolder_);
  ExpectNothingSaved();
  ExpectDialogReleased();
}

// The one way a restore reports failure itself: no backup file name.
TEST_F(RestoreCommandTest, RestoreWithoutAFileNameShowsTheFailureBox) {
  LogIn();
  dialogs_.AnswerBox(IDYES).AnswerFileDialog(AnsiString()).AnswerBox(IDOK);
  ChooseFolderWhenShown(Folder("restored"));
  Click();
  EXPECT_EQ(dialogs_.Boxes(), (std::vector<BoxRecord>{RestoreBoxB(), RestoreBoxD()}));
  EXPECT_EQ(DbPath(), appFolder_);
  ExpectNothingSaved();
  ExpectDialogReleased();
}

// The operator starts a second restore while the first one's progress loop runs. The second
// gets a dialog of its own and finishes first; the first then remembers its own folder and
// releases its own dialog.
TEST_F(RestoreCommandTest, SecondRestoreFromTheProgressLoopWorksOnItsOwnDialog) {
  LogIn();
  const std::string first = Folder("first");
  const std::string second = Folder("second");
  dialogs_.AnswerBox(IDYES)
      .AnswerFileDialog(Server::Get().DemoBackup())
      .AnswerBox(IDYES)
      .AnswerFileDialog(Server::Get().OtherBackup())
      .AnswerBox(IDOK)
      .AnswerBox(IDOK);
  TFrmSetDir* firstDialog = nullptr;
  TFrmSetDir* secondDialog = nullptr;
  WhenModalShown([&](QWidget*) {
    firstDialog = FrmSetDir;
    FrmSetDir->edDir->SetText(first);
    FrmSetDir->OKBtn->Click();
  });
  // Once the bar has moved, the operator's click waits for the message pump of the first
  // restore's progress loop, which runs right after each step of the bar, however fast the
  // restore goes.
  BarRecorder bar(form_->PBar);
  bool started = false;
  bar.OnStep([&](int position) {
    if (started || position == 0)
      return;
    started = true;
    QTimer::singleShot(0, [&] {
      form_->CmbDatabase->SetText("other");
      WhenModalShown([&](QWidget*) {
        secondDialog = FrmSetDir;
        FrmSetDir->edDir->SetText(second);
        FrmSetDir->OKBtn->Click();
      });
      form_->Button2->Click();
    });
  });
  Click();

  ASSERT_TRUE(started) << "the first restore never reached its progress loop";
  EXPECT_NE(firstDialog, nullptr);
  EXPECT_NE(secondDialog, nullptr);
  EXPECT_NE(firstDialog, secondDialog);
  EXPECT_EQ(dialogs_.Boxes(),
            (std::vector<BoxRecord>{RestoreBoxB(), RestoreBoxB(), RestoreBoxC(), RestoreBoxC()}));
  EXPECT_TRUE(fs::exists(first + "/demo_data.mdf"));
  EXPECT_TRUE(fs::exists(second + "/other_data.mdf"));
  EXPECT_EQ(DbPath(), first) << "the first run remembers its own folder";
  EXPECT_EQ(IniValue("DbPath"), first);
  ExpectDialogReleased();
}

}  // namespace
