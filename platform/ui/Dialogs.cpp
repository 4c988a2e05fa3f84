#include "Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "Forms.h"
#include "UiText.h"

namespace {

// The message box itself, owned by owner (null: by no window); returns the answer.
int AskInBox(QWidget* owner, const AnsiString& text, const AnsiString& caption, int flags) {
  QMessageBox box(owner);
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQString(text));
  box.setWindowTitle(ToQString(caption));
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int answer;
  };
  std::vector<Choice> choices;
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  for (const Choice& choice : choices)
    box.addButton(choice.button);
  // The first button is the default one, as on the original platform.
  box.setDefaultButton(choices.front().button);
  box.exec();
  const auto clicked = box.standardButton(box.clickedButton());
  for (const Choice& choice : choices) {
    if (choice.button == clicked)
      return choice.answer;
  }
  // Closed without a button (Esc on a box without Cancel): the last button's answer.
  return choices.back().answer;
}

class QtDialogPresenter final : public DialogPresenter {
 public:
  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags) override {
    // The window that was active gets the activation back when the box closes, and with it
    // its focused control; not every window manager (nor the offscreen platform) does that.
    const QPointer<QWidget> wasActive = QApplication::activeWindow();
    const int answer = AskInBox(wasActive, text, caption, flags);
    if (wasActive && wasActive->isVisible())
      wasActive->activateWindow();
    return answer;
  }

  std::optional<AnsiString> ExecuteFileDialog(const FileDialogRequest& request) override {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(request.Kind == TFileDialogKind::Save ? QFileDialog::AcceptSave
                                                               : QFileDialog::AcceptOpen);
    // What the last dialog of this run left: its folder history, view and column widths. Qt
    // would carry them over in its settings file, which the program does not write.
    if (!fileDialogState_.isEmpty())
      dialog.restoreState(fileDialogState_);
    const QString fileName = ToQString(request.FileName);
    QString folder = ToQString(request.InitialDir);
    if (folder.isEmpty())
      folder = QFileInfo(fileName).isAbsolute() ? QFileInfo(fileName).path() : QDir::currentPath();
    dialog.setDirectory(folder);
    if (!fileName.isEmpty())
      dialog.selectFile(QFileInfo(fileName).fileName());
    const int result = dialog.exec();
    fileDialogState_ = dialog.saveState();
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::nullopt;
    return FromQString(QDir::toNativeSeparators(dialog.selectedFiles().front()));
  }

 private:
  QByteArray fileDialogState_;
};

}  // namespace

std::unique_ptr<DialogPresenter> MakeQtDialogPresenter() {
  return std::make_unique<QtDialogPresenter>();
}

void TFileDialog::SetInitialDir(const AnsiString& initialDir) {
  initialDir_ = initialDir;
  if (initialDir_.size() > 1 && initialDir_.back() == '/')
    initialDir_.pop_back();
}

bool TFileDialog::Execute() {
  const FileDialogRequest request{kind_, initialDir_, fileName_};
  std::optional<AnsiString> chosen = Application->Presenter().ExecuteFileDialog(request);
  if (!chosen)
    return false;
  fileName_ = *chosen;
  return true;
}
