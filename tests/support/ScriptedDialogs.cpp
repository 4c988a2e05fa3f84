/*
 * Answers message boxes and file dialogs from one queue shared by both kinds, in the order the
 * answers were scripted. Each call is recorded before it is answered, so Boxes and FileDialogs
 * also list the unexpected ones. When the next scripted answer is of the other kind, the test
 * fails; the queue does not skip ahead.
 */
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

#include "CodePage.h"

namespace corvan::test {

std::ostream& operator<<(std::ostream& out, const BoxRecord& box) {
  return out << "box {text \"" << AnsiToUtf8(box.text) << "\", caption \""
             << AnsiToUtf8(box.caption) << "\", flags 0x" << std::hex << box.flags << std::dec
             << "}";
}

std::ostream& operator<<(std::ostream& out, const FileDialogRecord& dialog) {
  return out << (dialog.kind == TFileDialogKind::Save ? "save" : "open") << " dialog {folder \""
             << AnsiToUtf8(dialog.initialDir) << "\", file name \"" << AnsiToUtf8(dialog.fileName)
             << "\"}";
}

ScriptedDialogs::~ScriptedDialogs() {
  EXPECT_TRUE(script_.empty()) << script_.size() << " scripted answer(s) never asked for";
}

ScriptedDialogs& ScriptedDialogs::AnswerBox(int button) {
  script_.push_back({true, button, std::nullopt});
  return *this;
}

ScriptedDialogs& ScriptedDialogs::AnswerFileDialog(std::optional<AnsiString> chosen) {
  script_.push_back({false, 0, std::move(chosen)});
  return *this;
}

int ScriptedDialogs::MessageBox(const AnsiString& text, const AnsiString& caption, int flags) {
  const BoxRecord box{text, caption, flags};
  boxes_.push_back(box);
  // A file-dialog answer at the front stays queued; the box then gets the unscripted answer or
  // fails the test.
  if (!script_.empty() && script_.front().isBox) {
    const int button = script_.front().button;
    script_.pop_front();
    return button;
  }
  if (unscriptedAnswer_)
    return *unscriptedAnswer_;
  ADD_FAILURE() << "unexpected " << box;
  // IDOK lets the code under test go on once the failure is recorded.
  return IDOK;
}

std::optional<AnsiString> ScriptedDialogs::ExecuteFileDialog(const FileDialogRequest& request) {
  const FileDialogRecord dialog{request.Kind, request.InitialDir, request.FileName};
  fileDialogs_.push_back(dialog);
  // A box answer at the front stays queued for the box it was meant for.
  if (script_.empty() || script_.front().isBox) {
    ADD_FAILURE() << "unexpected " << dialog;
    return std::nullopt;
  }
  std::optional<AnsiString> chosen = script_.front().chosen;
  script_.pop_front();
  return chosen;
}

}  // namespace corvan::test
