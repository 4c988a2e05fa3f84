// The progress reading and the backup command, through the real window against the stand-in.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "BackupRestoreFixture.h"
#include "LocalClock.h"

namespace {

using corvan::test::BackupFileList;
using corvan::test::BarRecorder;
using corvan::test::BoxMoments;
using corvan::test::BoxRecord;
using corvan::test::ConsoleFixture;
using corvan::test::ExecuteToEnd;
using corvan::test::FileDialogRecord;
using corvan::test::LoginCount;
using corvan::test::ScriptedDialogs;
namespace fs = std::filesystem;

// An error object whose description cannot be read.
class UnreadableErrorInfo final : public IErrorInfo {
 public:
  HRESULT GetDescription(WideString*) override { return E_FAIL; }
};

// The local date the tests' backups are proposed under, unless a test moves it.
class FixedDateClock final : public LocalClock {
 public:
  LocalDate Today() const override { return date; }
  LocalDate date{2026, 12, 15};
};
const AnsiString kToday = "20261215";

const AnsiString kSucceeded = Utf8ToAnsi("数据库备份成功！");
const AnsiString kFailed = Utf8ToAnsi("数据库备份失败，请检查……");
const AnsiString kInformation = Utf8ToAnsi("提示信息");
const AnsiString kError = Utf8ToAnsi("错误信息");

class ProgressReadingTest : public ConsoleFixture {};

TEST_F(ProgressReadingTest, JoinsTheDigitsAmongTheFirstTenCharacters) {
  const struct {
    const char* description;  // UTF-8; null: no error object at all
    int32_t reading;
  } cases[] = {
      {"10 percent processed.", 10},
      {"100 percent processed.", 100},
      {"1 2", 12},
      {"1a2b3c", 123},
      {"abcdefghij1 percent", -1},
      {"abcdefghi1", 1},
      {"Processed 1024 pages for database 'demo'", -1},
      {"5%", 5},
      {"7", 7},
      {"", -1},
      {nullptr, -1},
      {"no digits at all", -1},
      {"2147483647", 2147483647},
      {"2147483648", -1},
      {"9999999999", -1},
      {"0000000042", 42},
      {"0", 0},
      {"１０ percent", -1},
      {"１5 percent", 5},
      {"百分之三十 30", 30},
      {"250 percent", 250},
  };
  for (const auto& c : cases) {
    SetErrorInfo(0, c.description ? CreateErrorInfo(Utf8ToWide(c.description)) : nullptr);
    EXPECT_EQ(form_->GetProgressPercent(), c.reading)
        << (c.description ? c.description : "(no object)");
  }
}

TEST_F(ProgressReadingTest, TakesTheObjectAwaySoTheNextReadingSeesOnlyNewMessages) {
  SetErrorInfo(0, CreateErrorInfo(u"40 percent processed."));
  EXPECT_EQ(form_->GetProgressPercent(), 40);
  EXPECT_EQ(form_->GetProgressPercent(), -1);
}

TEST_F(ProgressReadingTest, AnUnreadableDescriptionReadsAsNone) {
  SetErrorInfo(0, std::make_shared<UnreadableErrorInfo>());
  EXPECT_EQ(form_->GetProgressPercent(), -1);
}

class BackupCommandTest : public ConsoleFixture {
 protected:
  void ClickBackup() { qobject_cast<QPushButton*>(form_->Button1->Widget())->click(); }

  FixedDateClock clock_;
  ScopedLocalClock clockInForce_{clock_};
};

// The date is read at each click, so a backup started after midnight is named for its own day.
TEST_F(BackupCommandTest, TheProposedNameIsTheDateOfTheClickTheTrimmedDatabaseAndBak) {
  const struct {
    LocalDate date;
    const char* database;  // UTF-8
    const char* proposed;  // UTF-8
  } cases[] = {
      {{2026, 12, 15}, "demo", "20261215_demo.bak"},
      {{2026, 12, 16}, "demo", "20261216_demo.bak"},
      {{2027, 1, 5}, " \tSales\r\n", "20270105_Sales.bak"},
      {{2000, 2, 29}, "销售 库", "20000229_销售 库.bak"},
      {{1999, 12, 31}, "", "19991231_.bak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    clock_.date = c.date;
    SetDatabaseField(c.database);
    ScriptedDialogs dialogs;
    dialogs.AnswerFileDialog(std::nullopt);
    ClickBackup();
    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    EXPECT_EQ(dialogs.FileDialogs()[0].fileName, Utf8ToAnsi(c.proposed));
    EXPECT_TRUE(dialogs.Boxes().empty());
  }
}

TEST_F(BackupCommandTest, WritesTheChosenFileWhileTheBarFollowsTheServer) {
  // About two seconds for the demo's 8 MB: the first report leaves the client nearly all of that
  // to take it in while the server still copies, also on a loaded machine.
  StartServer(4 << 20);
  SetDatabaseField("  demo  ");
  const std::string target = work_.File("demo copy.bak");
  ScriptedDialogs dialogs;
  dialogs.AnswerFileDialog(target).AnswerBox(IDOK);
  BoxMoments moments(dialogs, form_->PBar);
  BarRecorder bar(form_->PBar);
  std::vector<bool> fileThere;
  bar.OnStep([&](int) { fileThere.push_back(fs::exists(target)); });
  // The cursor shown before is not brought back: the backup ends on the default one.
  Screen->SetCursor(crHourGlass);

  ClickBackup();

  EXPECT_EQ(dialogs.FileDialogs(),
            (std::vector<FileDialogRecord>{
                {TFileDialogKind::Save, exeFolder_.Path().string(), kToday + "_demo.bak"}}));
  EXPECT_EQ(dialogs.Boxes(),
            (std::vector<BoxRecord>{{kSucceeded, kInformation, MB_OK | MB_ICONINFORMATION}}));
  ASSERT_EQ(moments.Moments().size(), 1u);
  EXPECT_EQ(moments.Moments()[0].position, 0);
  EXPECT_EQ(moments.Moments()[0].cursor, crDefault);
  EXPECT_EQ(Screen->Cursor(), crDefault);

  // The server's reports in order, 10 first and 100 last, then back to 0.
  const std::vector<int> positions = bar.Positions();
  ASSERT_GE(positions.size(), 6u) << testing::PrintToString(positions);
  EXPECT_EQ(positions.front(), 10);
  EXPECT_EQ(positions[positions.size() - 2], 100);
  EXPECT_EQ(positions.back(), 0);
  for (size_t i = 1; i + 1 < positions.size(); ++i)
    EXPECT_GT(positions[i], positions[i - 1]) << testing::PrintToString(positions);
  for (const BarRecorder::Step& step : bar.Steps())
    EXPECT_EQ(step.cursor, crHourGlass);
  // The server puts the file in place only once it has finished: the first reports came
  // while it was still copying.
  ASSERT_FALSE(fileThere.empty());
  EXPECT_FALSE(fileThere.front());

  EXPECT_EQ(BackupFileList(*server_, target),
            (std::vector<std::string>{"demo_data:D", "demo_Log:L"}));
}

// The share of the bar's width that the window, as rendered, shows filled.
double FilledShare(const QImage& window, const QRect& bar) {
  const int y = bar.center().y();
  int filled = 0;
  int columns = 0;
  for (int x = bar.left() + 3; x <= bar.right() - 3; ++x) {
    const QColor pixel = window.pixelColor(x, y);
    // The chunk is drawn in the style's highlight colour, blue; the groove is grey.
    filled += pixel.blue() - pixel.red() > 60 ? 1 : 0;
    ++columns;
  }
  return columns == 0 ? 0 : static_cast<double>(filled) / columns;
}

TEST_F(BackupCommandTest, TheRenderedBarMovesWhileAThrottledBackupRuns) {
  // About two seconds for the demo's 8 MB.
  StartServer(4 << 20);
  form_->ServerList->SetText("127.0.0.1");
  form_->edUser->SetText("sa");
  SetDatabaseField("demo");
  form_->Widget()->show();
  ScriptedDialogs dialogs;
  dialogs.AnswerFileDialog(work_.File("shown.bak")).AnswerBox(IDOK);
  BarRecorder bar(form_->PBar);
  std::map<int, QImage> shots;
  bar.OnStep([&](int position) {
    if (position == 20 || position == 50 || position == 80)
      shots[position] = form_->Widget()->grab().toImage();
  });

  ClickBackup();

  EXPECT_EQ(dialogs.Boxes(),
            (std::vector<BoxRecord>{{kSucceeded, kInformation, MB_OK | MB_ICONINFORMATION}}));
  ASSERT_EQ(shots.size(), 3u);
  const QRect barArea = form_->PBar->Widget()->geometry();
  for (const auto& [position, shot] : shots)
    EXPECT_NEAR(FilledShare(shot, barArea), position / 100.0, 0.05) << position;
  // scripts/backup-progress-shot.sh keeps the picture of the halfway point.
  if (const char* folder = std::getenv("CORVAN_SCREENSHOT_DIR")) {
    EXPECT_TRUE(shots[50].save(QString::fromLocal8Bit(folder) + "/backup-progress.png"));
  }
}

TEST_F(BackupCommandTest, BracketsAndQuotesInTheNamesReachTheRightDatabaseAndFile) {
  StartServer();
  const std::string folder = work_.Path().string();
  // A database whose name is a prefix of the odd one, so a name cut at the quote would miss.
  ExecuteToEnd(*server_, "CREATE DATABASE [we] ON (NAME = N'we_data', FILENAME = N'" + folder +
                             "/we_data.mdf') LOG ON (NAME = N'we_Log', FILENAME = N'" + folder +
                             "/we_Log.ldf')");
  ExecuteToEnd(*server_, "CREATE DATABASE [we]]ird'db] ON (NAME = N'odd_data', FILENAME = N'" +
                             folder + "/odd_data.mdf') LOG ON (NAME = N'odd_Log', FILENAME = N'" +
                             folder + "/odd_Log.ldf')");
  SetDatabaseField("we]ird'db");
  const std::string target = work_.File("it's [odd].bak");
  ScriptedDialogs dialogs;
  dialogs.AnswerFileDialog(target).AnswerBox(IDOK);

  ClickBackup();

  EXPECT_EQ(dialogs.FileDialogs().at(0).fileName, kToday + "_we]ird'db.bak");
  EXPECT_EQ(dialogs.Boxes(),
            (std::vector<BoxRecord>{{kSucceeded, kInformation, MB_OK | MB_ICONINFORMATION}}));
  EXPECT_EQ(BackupFileList(*server_, target),
            (std::vector<std::string>{"odd_data:D", "odd_Log:L"}));
}

TEST_F(BackupCommandTest, ServerRefusalsShowTheServersMessageInTheDefaultBox) {
  StartServer();
  const struct {
    const char* label;
    const char* database;
    std::string target;
    std::string shown;
  } cases[] = {
      {"empty database field", "", work_.File("nameless.bak"),
       "An object or column name is missing or empty. For SELECT INTO statements, verify each "
       "column has a name. For other statements, look for empty alias names. Aliases defined as "
       "\"\" or [] are not allowed. Change the alias to a valid name."},
      {"unwritable path", "demo", work_.File("no such folder/x.bak"),
       "Cannot open backup device '" + work_.File("no such folder/x.bak") +
           "'. Operating system error 3(The system cannot find the path specified.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetDatabaseField(c.database);
    form_->PBar->SetPosition(0);
    ScriptedDialogs dialogs;
    dialogs.AnswerFileDialog(c.target).AnswerBox(IDOK);
    BoxMoments moments(dialogs, form_->PBar);

    ClickBackup();

    EXPECT_EQ(dialogs.FileDialogs().at(0).fileName, kToday + "_" + c.database + ".bak");
    // Neither of the command's boxes: only the default error box with the server's text.
    EXPECT_EQ(dialogs.Boxes(),
              (std::vector<BoxRecord>{{Utf8ToAnsi(c.shown), DefaultBoxCaption(), MB_ICONERROR}}));
    ASSERT_EQ(moments.Moments().size(), 1u);
    EXPECT_EQ(moments.Moments()[0].cursor, crDefault);
    EXPECT_EQ(form_->PBar->Position(), 0);
    EXPECT_FALSE(fs::exists(c.target));
  }
}

// A current string the layer cannot read: the default error box names where the fault is, and
// shows no piece of the password, also where a stray separator made part of it read as a key.
TEST_F(BackupCommandTest, AnUnreadableStringShowsNoPieceOfItsPassword) {
  SetDatabaseField("demo");
  const std::string secret = "Zq9#Xv";
  for (const std::string& text :
       {"Provider=SQLOLEDB.1;Persist Security Info=True;User ID=eq;Password==" + secret,
        "Provider=SQLOLEDB.1;User ID=sa;Password=" + secret.substr(0, 3) + ";" + secret.substr(3),
        "Provider=SQLOLEDB.1;User ID=sa;Password=\"" + secret,
        "Provider=SQLOLEDB.1;Connect Timeout=" + secret}) {
    SCOPED_TRACE(text);
    ConnStr = Utf8ToWide(text);
    ScriptedDialogs dialogs;
    dialogs.AnswerFileDialog(work_.File("never.bak")).AnswerBox(IDOK);

    ClickBackup();

    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    const BoxRecord& box = dialogs.Boxes()[0];
    EXPECT_EQ(box.caption, DefaultBoxCaption());
    EXPECT_EQ(box.text.rfind("Connection string: ", 0), 0u) << box.text;
    for (size_t at = 0; at + 3 <= secret.size(); ++at)
      EXPECT_EQ(box.text.find(secret.substr(at, 3)), std::string::npos) << box.text;
  }
}

TEST_F(BackupCommandTest, TheServerGoingAwayMidwayLeavesTheBarAtItsLastReading) {
  StartServer(4 << 20);
  SetDatabaseField("demo");
  const std::string target = work_.File("cut.bak");
  ScriptedDialogs dialogs;
  dialogs.AnswerFileDialog(target).AnswerBox(IDOK);
  BoxMoments moments(dialogs, form_->PBar);
  BarRecorder bar(form_->PBar);
  bool stopped = false;
  bar.OnStep([&](int position) {
    if (position >= 20 && !stopped) {
      stopped = true;
      server_->Stop();
    }
  });

  ClickBackup();

  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].caption, DefaultBoxCaption());
  EXPECT_EQ(dialogs.Boxes()[0].flags, MB_ICONERROR);
  EXPECT_FALSE(dialogs.Boxes()[0].text.empty());
  const std::vector<int> positions = bar.Positions();
  ASSERT_FALSE(positions.empty());
  EXPECT_GE(positions.back(), 20) << testing::PrintToString(positions);
  EXPECT_LT(positions.back(), 100) << testing::PrintToString(positions);
  EXPECT_EQ(form_->PBar->Position(), positions.back());
  EXPECT_EQ(moments.Moments().at(0).cursor, crDefault);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(BackupCommandTest, CancelAndAnEmptyNameNeverReachTheServer) {
  StartServer();
  SetDatabaseField("demo");
  const int loginsBefore = LoginCount(*server_);
  {
    SCOPED_TRACE("cancel");
    form_->PBar->SetPosition(37);
    Screen->SetCursor(crHourGlass);
    ScriptedDialogs dialogs;
    dialogs.AnswerFileDialog(std::nullopt);
    ClickBackup();
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(form_->PBar->Position(), 37);
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
  }
  {
    SCOPED_TRACE("empty file name");
    form_->PBar->SetPosition(37);
    Screen->SetCursor(crHourGlass);
    ScriptedDialogs dialogs;
    dialogs.AnswerFileDialog(AnsiString()).AnswerBox(IDOK);
    ClickBackup();
    EXPECT_EQ(dialogs.Boxes(), (std::vector<BoxRecord>{{kFailed, kError, MB_OK | MB_ICONERROR}}));
    EXPECT_EQ(form_->PBar->Position(), 37);
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
  }
  EXPECT_EQ(LoginCount(*server_), loginsBefore);
}

TEST_F(BackupCommandTest, ABackupStartedWhileOneRunsWorksOnItsOwn) {
  StartServer(16 << 20);
  SetDatabaseField("demo");
  const std::string first = work_.File("first.bak");
  const std::string second = work_.File("second.bak");
  ScriptedDialogs dialogs;
  dialogs.AnswerFileDialog(first).AnswerFileDialog(second).AnswerBox(IDOK).AnswerBox(IDOK);
  BarRecorder bar(form_->PBar);
  bool clickedAgain = false;
  bar.OnStep([&](int) {
    if (!clickedAgain) {
      clickedAgain = true;
      // Handled by the running backup's message pump, as the operator's click would be.
      QTimer::singleShot(0, [this] { ClickBackup(); });
    }
  });

  ClickBackup();

  EXPECT_TRUE(clickedAgain);
  EXPECT_EQ(dialogs.Boxes(),
            (std::vector<BoxRecord>{{kSucceeded, kInformation, MB_OK | MB_ICONINFORMATION},
                                    {kSucceeded, kInformation, MB_OK | MB_ICONINFORMATION}}));
  EXPECT_EQ(BackupFileList(*server_, first),
            (std::vector<std::string>{"demo_data:D", "demo_Log:L"}));
  EXPECT_EQ(BackupFileList(*server_, second),
            (std::vector<std::string>{"demo_data:D", "demo_Log:L"}));
  EXPECT_EQ(form_->PBar->Position(), 0);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

}  // namespace
