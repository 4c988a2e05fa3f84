// Windows, data modules, the application object with its message loop and message boxes, and
// the screen's cursor.
//
// Ownership: Application owns what CreateForm creates until Finalize; a form owns its
// components. The global Application and Screen objects live for the whole process.
// Thread: the GUI thread only.
#pragma once

#include <memory>
#include <type_traits>

#include "Controls.h"
#include "Dialogs.h"

class QApplication;
class QEventLoop;
class QMargins;
class QPoint;
class QRect;
class QSize;
class QWidget;
class FormWindow;

// Modal results (TForm::ShowModal, TButton::ModalResult).
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// Message-box flags and the numbers of the buttons, as the original platform numbers them.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// bsSizeable: an ordinary resizable window. bsDialog: fixed size, a close box and no other
// caption button. bsSizeToolWin: resizable, with a close box as its only caption button.
enum class TFormBorderStyle { bsSizeable, bsDialog, bsSizeToolWin };
// poDesigned: shown where Left and Top say. poScreenCenter: centred on the screen at each show,
// frame included (once the window manager has told the frame's size, the window is centred
// again with it).
enum class TPosition { poDesigned, poScreenCenter };

// Where the outer top-left corner of a window goes so that its outer rectangle (clientSize
// plus the frame's margins) is centred in area; a window larger than area keeps its top-left
// corner in it, so its caption stays reachable.
QPoint CentredFramePosition(const QRect& area, const QSize& clientSize, const QMargins& frame);

class TButton;

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  void SetBorderStyle(TFormBorderStyle borderStyle);
  void SetPosition(TPosition position) { position_ = position; }
  // The window's outer position on the screen.
  void SetLeftTop(int left, int top);
  int ClientWidth() const;
  int ClientHeight() const;
  // Sets the size of the client area; for bsDialog that size is then fixed.
  void SetClientSize(int width, int height);

  // Runs OnShow, then makes the window visible; the first control of the tab order gets the
  // focus unless another control has it. Showing a visible form does nothing.
  void Show();
  void Hide();
  // A modal form ends its ShowModal with mrCancel; the main form ends Application->Run; any
  // other form hides.
  void Close();
  // Shows the form modally over the application (every other window is disabled meanwhile) and
  // runs a nested message loop until ModalResult is not mrNone, then hides the form and returns
  // that result. The close box and Close give mrCancel.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int modalResult) { modalResult_ = modalResult; }

  // Enter clicks the focused button, or else this one.
  void SetDefaultButton(TButton* button) { defaultButton_ = button; }
  // Esc clicks this one.
  void SetCancelButton(TButton* button) { cancelButton_ = button; }

  TNotifyEvent OnShow;

 private:
  friend class FormWindow;
  void ApplyTabChain();
  void HandleCloseRequest(bool& accept);
  bool HandleDialogKey(int key);

  FormWindow* window_;
  TPosition position_ = TPosition::poDesigned;
  int modalResult_ = mrNone;
  bool modal_ = false;
  bool dialogFrame_ = false;
  TButton* defaultButton_ = nullptr;
  TButton* cancelButton_ = nullptr;
};

// A container for non-visual components; it has no window.
class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* owner) : TComponent(owner) {}
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Creates the Qt application object unless one exists already, with no command-line
  // arguments of the program's (the program takes none), and sets the style and the program's
  // icon (the resource ":/MAINICON.png" when the program has one).
  // Qt's own words are Simplified Chinese from here on, whatever the locale, when Qt's
  // translations are installed. Qt's per-user settings (QtProject.conf, where its file dialog
  // keeps its history) are neither read nor written by this process from here on.
  void Initialize();

  // Creates a form or data module owned by the application, names it by reference and
  // returns it. The first form created becomes the main form. Whatever the constructor raises
  // passes to the caller.
  template <typename T>
  void CreateForm(T*& reference) {
    static_assert(std::is_base_of_v<TComponent, T>);
    reference = new T(this);
    if constexpr (std::is_base_of_v<TForm, T>) {
      if (!mainForm_)
        mainForm_ = reference;
    }
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form (its OnShow first) and handles messages until it closes. Returns at
  // once without a main form.
  void Run();
  // Ends Run's loop.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles every message that is waiting, then returns.
  void ProcessMessages();

  // Frees the owned forms and data modules, the last created first, then the Qt application
  // object if Initialize created it. The process calls it once before it ends.
  void Finalize();

  // The system's standard message box, modal over the application; returns the button pressed
  // (IDOK, IDYES, IDNO, ...). Enter answers the default button, the first one.
  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);

  // The title: the executable's file name cut at its first "." with every character after
  // the first in lower case. The system sets no title of its own.
  AnsiString Title() const;
  // The default title rule applied to any executable file name (without its folder).
  static AnsiString DefaultTitle(const AnsiString& exeFileName);

  // The default error box: the message, with "." appended when it is not empty and its last
  // byte compares greater than "."; caption Title(); flags MB_ICONERROR.
  void ShowException(const Exception& e);
  // The fatal-error box of a failed start-up: caption "Application Error", MB_ICONERROR, the
  // text naming the exception's class, the executable's file name and a code address, then the
  // message ending in ".". Returns the exit code the process ends with, 1.
  int ShowFatalException(const std::exception& e);

  // Where message boxes and file dialogs go, for the rest of the process (a program that
  // presents them its own way; a test takes ScopedDialogPresenter instead). null restores the
  // real dialogs. Not owned. Presenter() never hands out one that is freed before the process
  // ends.
  void SetDialogPresenter(DialogPresenter* presenter) { presenter_ = presenter; }
  DialogPresenter& Presenter();

 private:
  friend class TForm;
  friend class ScopedDialogPresenter;
  void FormClosed(TForm* form);

  std::unique_ptr<QApplication> ownedQtApplication_;
  TForm* mainForm_ = nullptr;
  QEventLoop* runLoop_ = nullptr;
  bool terminated_ = false;
  DialogPresenter* presenter_ = nullptr;
  std::unique_ptr<DialogPresenter> qtPresenter_;
};

// Test seam: while the guard lives, Application's message boxes and file dialogs go to
// presenter; then the presenter in force before comes back (the real dialogs, unless guards are
// nested). Guards end in the reverse order of their making. Not owned: presenter must outlive
// the guard, and Application must exist from its making to its end.
class ScopedDialogPresenter {
 public:
  explicit ScopedDialogPresenter(DialogPresenter& presenter);
  ~ScopedDialogPresenter();
  ScopedDialogPresenter(const ScopedDialogPresenter&) = delete;
  ScopedDialogPresenter& operator=(const ScopedDialogPresenter&) = delete;

 private:
  DialogPresenter* previous_;
};

using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crHourGlass = -11;

class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  // crDefault shows the default cursor, whatever was set before through this object or any
  // other override of the application's cursor.
  void SetCursor(TCursor cursor);

 private:
  TCursor cursor_ = crDefault;
};

extern TApplication* Application;
extern TScreen* Screen;
