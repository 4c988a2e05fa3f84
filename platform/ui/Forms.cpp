#include "Forms.h"

#include <dlfcn.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMargins>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "FileUtils.h"
#include "StdCtrls.h"
#include "UiText.h"

namespace {

TApplication applicationInstance;
TScreen screenInstance;

// Fusion everywhere, so the windows look alike on every desktop and offscreen, with password
// fields that show each character as the field's own password character.
class CorvanStyle final : public QProxyStyle {
 public:
  CorvanStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter && widget) {
      const QVariant passwordChar = widget->property(kPasswordCharProperty);
      if (passwordChar.isValid())
        return passwordChar.toInt();
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

constexpr char kQtTranslationsName[] = "corvanQtTranslations";

// Qt's own words (the buttons of the message boxes, the file dialogs) in Simplified Chinese,
// whatever the locale, since every text of the program's own is Chinese whatever the locale.
// Once for each Qt application object, which owns the translations. Without Qt's translation
// files those words stay English.
void InstallQtTranslations() {
  QCoreApplication* qtApplication = QCoreApplication::instance();
  if (qtApplication->findChild<QTranslator*>(kQtTranslationsName, Qt::FindDirectChildrenOnly))
    return;
  auto* translations = new QTranslator(qtApplication);
  translations->setObjectName(kQtTranslationsName);
  if (translations->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translations);
}

}  // namespace

TApplication* Application = &applicationInstance;
TScreen* Screen = &screenInstance;

// ---- FormWindow ----------------------------------------------------------------------------

QPoint CentredFramePosition(const QRect& area, const QSize& clientSize, const QMargins& frame) {
  const QSize outer = clientSize.grownBy(frame);
  return {area.x() + std::max(0, (area.width() - outer.width()) / 2),
          area.y() + std::max(0, (area.height() - outer.height()) / 2)};
}

// The top-level widget of a form: it turns the close box and the dialog keys into the form's
// own handling, and keeps a screen-centred window centred with its frame.
class FormWindow final : public QWidget {
 public:
  explicit FormWindow(TForm* form) : form_(form) {}

  // Centres the window on the primary screen, frame included, and does so again whenever the
  // frame's margins change while it is shown. A window manager tells them only after the
  // window is first mapped, so the first placement of a new window knows no frame.
  void CentreOnScreen() {
    centring_ = true;
    Centre();
  }

 protected:
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (centring_ && FrameMargins() != centredWith_)
      Centre();
  }

  void hideEvent(QHideEvent* event) override {
    centring_ = false;
    QWidget::hideEvent(event);
  }

  void closeEvent(QCloseEvent* event) override {
    bool accept = true;
    form_->HandleCloseRequest(accept);
    event->setAccepted(accept);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->modifiers() & ~(Qt::KeypadModifier) || !form_->HandleDialogKey(event->key()))
      QWidget::keyPressEvent(event);
  }

 private:
  QMargins FrameMargins() const {
    const QRect client = geometry();
    const QRect outer = frameGeometry();
    return {client.left() - outer.left(), client.top() - outer.top(),
            outer.right() - client.right(), outer.bottom() - client.bottom()};
  }

  void Centre() {
    QScreen* screen = QApplication::primaryScreen();
    if (!screen)
      return;
    centredWith_ = FrameMargins();
    // A window's position is that of its frame.
    move(CentredFramePosition(screen->availableGeometry(), size(), centredWith_));
  }

  TForm* form_;
  bool centring_ = false;
  QMargins centredWith_;
};

// ---- TForm ---------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWindow(this)) {
  window_ = static_cast<FormWindow*>(Widget());
  SetTabStop(false);
  SetBorderStyle(TFormBorderStyle::bsSizeable);
  window_->setWindowIcon(QApplication::windowIcon());
}

TForm::~TForm() {
  if (Application->mainForm_ == this)
    Application->mainForm_ = nullptr;
  // The components go while the window still stands, so that their widgets leave it first.
  DestroyComponents();
}

AnsiString TForm::Caption() const {
  return FromQString(window_->windowTitle());
}
void TForm::SetCaption(const AnsiString& caption) {
  window_->setWindowTitle(ToQString(caption));
}

void TForm::SetBorderStyle(TFormBorderStyle borderStyle) {
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  switch (borderStyle) {
    case TFormBorderStyle::bsSizeable:
      flags = Qt::Window;
      break;
    case TFormBorderStyle::bsDialog:
      flags |= Qt::Dialog;
      break;
    case TFormBorderStyle::bsSizeToolWin:
      flags |= Qt::Window;
      break;
  }
  window_->setWindowFlags(flags);
  dialogFrame_ = borderStyle == TFormBorderStyle::bsDialog;
  if (dialogFrame_) {
    window_->setFixedSize(window_->size());
  } else {
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::SetLeftTop(int left, int top) {
  window_->move(left, top);
}
int TForm::ClientWidth() const {
  return window_->width();
}
int TForm::ClientHeight() const {
  return window_->height();
}

void TForm::SetClientSize(int width, int height) {
  if (dialogFrame_)
    window_->setFixedSize(width, height);
  else
    window_->resize(width, height);
  // A hidden window gets its resize event only when shown; the layout must hold before.
  Realign();
}

void TForm::ApplyTabChain() {
  std::vector<TWinControl*> chain;
  CollectTabChain(chain);
  for (size_t i = 1; i < chain.size(); ++i)
    QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
  QWidget* focused = window_->focusWidget();
  if (!chain.empty() && (!focused || focused == window_))
    chain.front()->SetFocus();
}

void TForm::Show() {
  if (window_->isVisible())
    return;
  DispatchEvent(OnShow, this);
  if (position_ == TPosition::poScreenCenter)
    window_->CentreOnScreen();
  ApplyTabChain();
  window_->show();
  window_->activateWindow();
}

void TForm::Hide() {
  window_->hide();
}

void TForm::Close() {
  window_->close();
}

void TForm::HandleCloseRequest(bool& accept) {
  if (modal_) {
    // The nested loop of ShowModal hides the form once it sees the result.
    modalResult_ = mrCancel;
    accept = false;
    return;
  }
  accept = true;
  Application->FormClosed(this);
}

bool TForm::HandleDialogKey(int key) {
  TButton* target = nullptr;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    target = defaultButton_;
    if (auto* pushButton = qobject_cast<QPushButton*>(window_->focusWidget())) {
      // A focused button answers Enter itself, as it does on the original platform.
      if (pushButton->isEnabled()) {
        pushButton->click();
        return true;
      }
    }
  } else if (key == Qt::Key_Escape) {
    target = cancelButton_;
  }
  if (!target || !target->Enabled() || !target->Visible())
    return false;
  target->Click();
  return true;
}

int TForm::ShowModal() {
  // Given back its activation, and with it its focused control, once this form is hidden:
  // not every window manager (nor the offscreen platform) does that by itself.
  const QPointer<QWidget> wasActive = QApplication::activeWindow();
  modalResult_ = mrNone;
  window_->setWindowModality(Qt::ApplicationModal);
  modal_ = true;
  Show();
  while (modalResult_ == mrNone && window_->isVisible() && !Application->Terminated())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (modalResult_ == mrNone)
    modalResult_ = mrCancel;
  modal_ = false;
  window_->hide();
  window_->setWindowModality(Qt::NonModal);
  if (wasActive && wasActive != window_ && wasActive->isVisible())
    wasActive->activateWindow();
  return modalResult_;
}

// ---- TApplication --------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (!QApplication::instance()) {
    // The program takes no command-line arguments, so Qt is handed none either.
    static int argc = 1;
    static char programName[] = "Corvan";
    static char* argv[] = {programName, nullptr};
    ownedQtApplication_ = std::make_unique<QApplication>(argc, argv);
  }
  InstallQtTranslations();
  // The program writes no file of its own besides its settings file and the registry store,
  // but Qt's file dialog writes its history to Qt's per-user settings file as it goes. Put below
  // /dev/null, that file can never be created, so Qt writes nothing there and reads nothing.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/dev/null");
  QApplication::setStyle(new CorvanStyle);
  QApplication::setPalette(QApplication::style()->standardPalette());
  QApplication::setQuitOnLastWindowClosed(false);
  if (QFile::exists(":/MAINICON.png"))
    QApplication::setWindowIcon(QIcon(":/MAINICON.png"));
}

void TApplication::Run() {
  if (!mainForm_)
    return;
  terminated_ = false;
  mainForm_->Show();
  if (terminated_)
    return;
  QEventLoop loop;
  runLoop_ = &loop;
  loop.exec();
  runLoop_ = nullptr;
}

void TApplication::Terminate() {
  terminated_ = true;
  if (runLoop_)
    runLoop_->quit();
}

void TApplication::FormClosed(TForm* form) {
  if (form == mainForm_)
    Terminate();
}

void TApplication::ProcessMessages() {
  QApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Finalize() {
  DestroyComponents();
  mainForm_ = nullptr;
  terminated_ = false;
  // The Qt presenter stays: it holds no Qt object, and whoever took it from Presenter() (to
  // hand it back to SetDialogPresenter later) must not be left with a freed one.
  ownedQtApplication_.reset();
}

DialogPresenter& TApplication::Presenter() {
  if (presenter_)
    return *presenter_;
  if (!qtPresenter_)
    qtPresenter_ = MakeQtDialogPresenter();
  return *qtPresenter_;
}

ScopedDialogPresenter::ScopedDialogPresenter(DialogPresenter& presenter)
    : previous_(std::exchange(Application->presenter_, &presenter)) {}

ScopedDialogPresenter::~ScopedDialogPresenter() {
  Application->presenter_ = previous_;
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags) {
  return Presenter().MessageBox(text, caption, flags);
}

AnsiString TApplication::DefaultTitle(const AnsiString& exeFileName) {
  const AnsiString name = exeFileName.substr(0, exeFileName.find('.'));
  QString title = ToQString(name);
  if (title.size() > 1)
    title = title.left(1) + title.mid(1).toLower();
  return FromQString(title);
}

AnsiString TApplication::Title() const {
  return DefaultTitle(ExtractFileName(ExeFileName()));
}

void TApplication::ShowException(const Exception& e) {
  AnsiString text = e.Message();
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  MessageBox(text, Title(), MB_ICONERROR);
}

int TApplication::ShowFatalException(const std::exception& e) {
  const auto* exception = dynamic_cast<const Exception*>(&e);
  AnsiString message = exception ? exception->Message() : AnsiString(e.what());
  if (message.empty() || message.back() != '.')
    message += '.';
  const AnsiString className = exception ? exception->ClassName() : "Exception";

  // The code address is the start-up code's place in the executable, as an offset from where
  // the executable is loaded, so it is the same from one run to the next.
  uintptr_t address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fbase)
    address -= reinterpret_cast<uintptr_t>(info.dli_fbase);
  char addressText[32];
  std::snprintf(addressText, sizeof addressText, "%08llX",
                static_cast<unsigned long long>(address));

  const AnsiString text = "Exception " + className + " in module " +
                          ExtractFileName(ExeFileName()) + " at " + addressText + ".\n" + message;
  MessageBox(text, "Application Error", MB_ICONERROR);
  return 1;
}

// ---- TScreen -------------------------------------------------------------------------------

void TScreen::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (cursor == crDefault) {
    while (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
    return;
  }
  const QCursor shape(cursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor);
  if (QApplication::overrideCursor())
    QApplication::changeOverrideCursor(shape);
  else
    QApplication::setOverrideCursor(shape);
}
