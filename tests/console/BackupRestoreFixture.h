// Fixtures of the backup and restore tests: the real main window offscreen, a stand-in server it
// reaches through ConnStr, a record of the progress bar's positions taken from the widget, and
// a view of the bar and the cursor at the moment each message box shows.
//
// Thread: the GUI thread.
#pragma once

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ado.h"
#include "CodePage.h"
#include "FileUtils.h"
#include "ScriptedDialogs.h"
#include "StandinProcess.h"
#include "TempFolder.h"
#include "UBackup.h"

namespace corvan::test {

// The console's SQL-login string for the stand-in's first login.
inline WideString StandinConnectionString(const StandinProcess& server) {
  return Utf8ToWide(
      "Provider=SQLOLEDB.1;Persist Security Info=True;Connect Timeout=30;"
      "Data Source=127.0.0.1," +
      std::to_string(server.Port()) + ";Initial Catalog=master;User ID=" + server.User() +
      ";Password=" + server.Password());
}

// Rows of the first row set of a batch (UTF-8 text, NULL as ""), after walking every result to
// its end on a connection of the test's own; the layer's EOleException passes.
inline std::vector<std::vector<std::string>> QueryRows(const StandinProcess& server,
                                                       const std::string& sqlUtf8) {
  _ConnectionPtr connection = CoConnection::Create();
  connection->Open(StandinConnectionString(server), u"", u"", 0);
  OleVariant affected;
  std::vector<std::vector<std::string>> rows;
  bool haveRows = false;
  for (_RecordsetPtr result = connection->Execute(Utf8ToWide(sqlUtf8), affected, adCmdText); result;
       result = result->NextRecordset(affected)) {
    if (haveRows || result->FieldCount() == 0)
      continue;
    haveRows = true;
    for (int r = 0; r < result->RecordCount(); ++r) {
      std::vector<std::string> row;
      for (const auto& value : result->Row(r))
        row.push_back(AnsiToUtf8(value.value_or(AnsiString())));
      rows.push_back(row);
    }
  }
  SetErrorInfo(0, nullptr);
  return rows;
}

inline void ExecuteToEnd(const StandinProcess& server, const std::string& sqlUtf8) {
  QueryRows(server, sqlUtf8);
}

// The logical names and types of a backup file's set, "name:type" each, in the server's order.
inline std::vector<std::string> BackupFileList(const StandinProcess& server,
                                               const std::string& fileUtf8) {
  std::string literal;
  for (char c : fileUtf8)
    literal += c == '\'' ? std::string("''") : std::string(1, c);
  std::vector<std::string> list;
  for (const auto& row : QueryRows(server, "RESTORE FILELISTONLY FROM DISK = N'" + literal + "'"))
    list.push_back(row.at(0) + ":" + row.at(2));
  return list;
}

// How many logins the server has accepted so far.
inline int LoginCount(const StandinProcess& server) {
  const std::string log = server.Log();
  int count = 0;
  for (size_t at = log.find("login of '"); at != std::string::npos;
       at = log.find("login of '", at + 1))
    ++count;
  return count;
}

// Every position the progress bar's widget takes, in order, with the cursor at that moment.
class BarRecorder {
 public:
  struct Step {
    int position;
    TCursor cursor;
  };

  explicit BarRecorder(TProgressBar* bar) : widget_(qobject_cast<QProgressBar*>(bar->Widget())) {
    connection_ = QObject::connect(widget_, &QProgressBar::valueChanged, [this](int value) {
      steps_.push_back({value, Screen->Cursor()});
      if (onStep_)
        onStep_(value);
    });
  }
  ~BarRecorder() { QObject::disconnect(connection_); }
  BarRecorder(const BarRecorder&) = delete;
  BarRecorder& operator=(const BarRecorder&) = delete;

  // Runs action after each recorded step, while the operation is still inside its loop.
  void OnStep(std::function<void(int position)> action) { onStep_ = std::move(action); }

  const std::vector<Step>& Steps() const { return steps_; }
  std::vector<int> Positions() const {
    std::vector<int> positions;
    for (const Step& step : steps_)
      positions.push_back(step.position);
    return positions;
  }

 private:
  QProgressBar* widget_;
  QMetaObject::Connection connection_;
  std::vector<Step> steps_;
  std::function<void(int)> onStep_;
};

// Stands in front of the scripted dialogs and notes the bar's position and the cursor when each
// message box comes up.
class BoxMoments final : public DialogPresenter {
 public:
  struct Moment {
    int position;
    TCursor cursor;
  };

  BoxMoments(ScriptedDialogs& script, TProgressBar* bar) : script_(script), bar_(bar) {}
  BoxMoments(const BoxMoments&) = delete;
  BoxMoments& operator=(const BoxMoments&) = delete;

  const std::vector<Moment>& Moments() const { return moments_; }

  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags) override {
    moments_.push_back({bar_->Position(), Screen->Cursor()});
    return script_.MessageBox(text, caption, flags);
  }
  std::optional<AnsiString> ExecuteFileDialog(const FileDialogRequest& request) override {
    return script_.ExecuteFileDialog(request);
  }

 private:
  ScriptedDialogs& script_;
  TProgressBar* bar_;
  std::vector<Moment> moments_;
  ScopedDialogPresenter installed_{*this};
};

// The main window offscreen, with the "executable" in a folder of the test's own.
class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm1>(nullptr);
    SetErrorInfo(0, nullptr);
    Screen->SetCursor(crDefault);
  }
  void TearDown() override {
    form_.reset();
    ConnStr.clear();
    Screen->SetCursor(crDefault);
  }

  // A fresh server with the demo database; ConnStr then reaches it.
  void StartServer(int64_t throttleBytesPerSecond = 0) {
    StandinOptions options;
    options.seedDemo = true;
    options.throttleBytesPerSecond = throttleBytesPerSecond;
    server_ = std::make_unique<StandinProcess>(options);
    ConnStr = StandinConnectionString(*server_);
  }

  void SetDatabaseField(const std::string& utf8) { form_->CmbDatabase->SetText(Utf8ToAnsi(utf8)); }

  // The default error box's caption: the application's title.
  static AnsiString DefaultBoxCaption() { return Application->Title(); }

  TempFolder exeFolder_;
  ScopedExeFileName exeFileName_{exeFolder_.File("Corvan")};
  TempFolder work_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<StandinProcess> server_;
};

}  // namespace corvan::test
