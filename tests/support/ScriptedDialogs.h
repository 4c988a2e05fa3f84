// Test fixture: stands in for every message box and file dialog of the program. It records
// what each one was asked to show and answers from a script, so GUI tests run unattended and
// can check the texts byte for byte.
//
// Ownership: the constructor makes this object Application's dialog presenter and the
// destructor puts the previous one back. A box or file dialog that the script does not hold
// fails the running test (unless unscripted boxes were allowed), and so does an answer left in
// the script when the object goes.
// Thread: the GUI thread.
#pragma once

#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"

namespace corvan::test {

struct BoxRecord {
  AnsiString text;
  AnsiString caption;
  int flags = 0;
  friend bool operator==(const BoxRecord&, const BoxRecord&) = default;
};
// Prints GBK texts as UTF-8, for readable test failures.
std::ostream& operator<<(std::ostream& out, const BoxRecord& box);

struct FileDialogRecord {
  TFileDialogKind kind = TFileDialogKind::Open;
  AnsiString initialDir;
  AnsiString fileName;
  friend bool operator==(const FileDialogRecord&, const FileDialogRecord&) = default;
};
std::ostream& operator<<(std::ostream& out, const FileDialogRecord& dialog);

class ScriptedDialogs final : public DialogPresenter {
 public:
  ScriptedDialogs() = default;
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // The next dialog is a message box, answered with button (IDOK, IDYES, IDNO, ...).
  ScriptedDialogs& AnswerBox(int button);
  // The next dialog is a file dialog; chosen is the full path picked, nullopt for Cancel.
  ScriptedDialogs& AnswerFileDialog(std::optional<AnsiString> chosen);
  // Boxes beyond the script are answered with button and recorded instead of failing the test,
  // for tests that look at something else than the boxes along the way.
  void AllowUnscriptedBoxes(int button) { unscriptedAnswer_ = button; }

  const std::vector<BoxRecord>& Boxes() const { return boxes_; }
  const std::vector<FileDialogRecord>& FileDialogs() const { return fileDialogs_; }
  // Answers still waiting in the script.
  size_t Pending() const { return script_.size(); }

  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags) override;
  std::optional<AnsiString> ExecuteFileDialog(const FileDialogRequest& request) override;

 private:
  struct Answer {
    bool isBox;
    int button;
    std::optional<AnsiString> chosen;
  };

  std::deque<Answer> script_;
  std::optional<int> unscriptedAnswer_;
  std::vector<BoxRecord> boxes_;
  std::vector<FileDialogRecord> fileDialogs_;
  ScopedDialogPresenter installed_{*this};
};

}  // namespace corvan::test
