// The open and save dialogs, and the seam through which every message box and file dialog of
// the program is presented: the real Qt dialogs, or a scripted stand-in in tests.
//
// Thread: the GUI thread only.
#pragma once

#include <memory>
#include <optional>

#include "Controls.h"

enum class TFileDialogKind { Open, Save };

// What a file dialog is asked to show.
struct FileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::Open;
  // The folder it opens in; empty: the folder of FileName, else the current directory.
  AnsiString InitialDir;
  // The name proposed in its name field (a full path or a bare name).
  AnsiString FileName;
};

class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  // Shows a modal message box and returns the number of the button pressed (IDOK, IDYES, ...).
  virtual int MessageBox(const AnsiString& text, const AnsiString& caption, int flags) = 0;
  // Shows a modal file dialog; the full path of the chosen file, or nullopt when cancelled.
  virtual std::optional<AnsiString> ExecuteFileDialog(const FileDialogRequest& request) = 0;
};

// The production presenter: QMessageBox and QFileDialog, modal over the application.
std::unique_ptr<DialogPresenter> MakeQtDialogPresenter();

// A file dialog component with no filter, no default extension and no title of its own.
// The save dialog never asks before an existing file is chosen, and the open dialog accepts a
// name that does not exist: checks are the caller's.
class TFileDialog : public TComponent {
 public:
  // Stored without a final "/", except when the text is that one character (the root), so a
  // folder reads back alike whether it was given with its separator or not.
  const AnsiString& InitialDir() const { return initialDir_; }
  void SetInitialDir(const AnsiString& initialDir);
  // After an Execute that returned true, the full path chosen.
  const AnsiString& FileName() const { return fileName_; }
  void SetFileName(const AnsiString& fileName) { fileName_ = fileName; }

  // Shows the dialog modally; true when the operator chose a file (FileName then holds it),
  // false when cancelled (FileName unchanged).
  bool Execute();

 protected:
  TFileDialog(TComponent* owner, TFileDialogKind kind) : TComponent(owner), kind_(kind) {}

 private:
  TFileDialogKind kind_;
  AnsiString initialDir_;
  AnsiString fileName_;
};

class TOpenDialog final : public TFileDialog {
 public:
  explicit TOpenDialog(TComponent* owner) : TFileDialog(owner, TFileDialogKind::Open) {}
};

class TSaveDialog final : public TFileDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TFileDialog(owner, TFileDialogKind::Save) {}
};
