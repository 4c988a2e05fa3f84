// The main window, the folder dialog and the data module as designed, through the real
// widgets: controls, texts, geometry, frames, fonts, colours, tab order, focus, resizing, and
// the folder dialog's three handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "CodePage.h"
#include "GuiDriver.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "UBackup.h"
#include "UBackupDM.h"
#include "USetDir.h"

using corvan::test::BoxRecord;
using corvan::test::ScriptedDialogs;
using corvan::test::Settle;
using corvan::test::TempFolder;
using corvan::test::WhenModalShown;

namespace {

// Both overloads give the AnsiString form that the controls' Text() returns, so expectations are
// compared in the same encoding as the window's values.
AnsiString Gbk(const char* utf8) {
  return Utf8ToAnsi(utf8);
}
AnsiString Gbk(const QString& text) {
  return WideToAnsi(text.toStdU16String());
}

// The text a control shows, whatever its kind.
QString ShownText(TControl* control) {
  // Picks the property that holds the visible text for each widget kind, trying them in turn. Any
  // other kind gives an empty string, so a design row with "" matches Image1 and PBar.
  QWidget* w = control->Widget();
  if (auto* button = qobject_cast<QPushButton*>(w))
    return button->text();
  if (auto* label = qobject_cast<QLabel*>(w))
    return label->text();
  if (auto* box = qobject_cast<QGroupBox*>(w))
    return box->title();
  if (auto* edit = qobject_cast<QLineEdit*>(w))
    return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(w))
    return combo->currentText();
  return {};
}

struct Designed {
  const char* name;
  TControl* control;
  TWinControl* parent;
  QRect bounds;
  // Null skips the text check; an empty string still checks that nothing is shown.
  const char* text;  // null: not looked at
};

// The parent is checked both on the control and on its Qt widget, since the two are kept
// separately. Bounds are relative to that parent, and every listed control must be visible.
void ExpectDesign(const std::vector<Designed>& table) {
  for (const Designed& d : table) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.control->Parent(), d.parent);
    EXPECT_EQ(d.control->Widget()->parentWidget(), d.parent->Widget());
    EXPECT_EQ(d.control->Widget()->geometry(), d.bounds);
    if (d.text) {
      EXPECT_EQ(ShownText(d.control), QString::fromUtf8(d.text));
    }
    EXPECT_TRUE(d.control->Visible());
  }
}

// Tab from the focused control, as many times as the chain is long, noting who gets the focus.
std::vector<TWinControl*> TabChain(const std::vector<TWinControl*>& controls) {
  // Presses Tab once per listed control, starting from whatever has focus, and records which
  // listed control holds the focus after each press, or null if none does. For the main window's 8
  // controls, starting at Button1 gives Button2 … ServerList, then Button1 and Button2 again; PBar
  // never appears.
  std::vector<TWinControl*> chain;
  for (size_t i = 0; i < controls.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TWinControl* focused = nullptr;
    for (TWinControl* control : controls) {
      if (control->Focused())
        focused = control;
    }
    chain.push_back(focused);
  }
  return chain;
}

// ---- The main window --------------------------------------------------------------------

class MainWindow : public ::testing::Test {
 protected:
  MainWindow() {
    // What FormShow does is the operations' own business; these tests look at the window.
    form_.OnShow = nullptr;
  }
  // Built without an owner, so the fixture alone decides how long the window lives.
  TForm1 form_{nullptr};
};

TEST_F(MainWindow, ControlsStandWhereDesignedWithTheirTexts) {
  TForm1& f = form_;
  ExpectDesign({
      {"Image1", f.Image1, &f, {0, 0, 165, 297}, ""},
      {"Button1", f.Button1, &f, {344, 248, 75, 25}, "备份"},
      {"PBar", f.PBar, &f, {0, 297, 558, 24}, ""},
      {"Button2", f.Button2, &f, {432, 248, 75, 25}, "恢复"},
      {"GroupBox1", f.GroupBox1, &f, {208, 16, 305, 201}, "设置"},
      {"Label1", f.Label1, f.GroupBox1, {48, 30, 60, 15}, "服务器名："},
      {"Label2", f.Label2, f.GroupBox1, {48, 64, 60, 15}, "登录用户："},
      {"Label3", f.Label3, f.GroupBox1, {48, 94, 60, 15}, "登录密码："},
      {"Label4", f.Label4, f.GroupBox1, {48, 130, 60, 15}, "数据库名："},
      {"edUser", f.edUser, f.GroupBox1, {112, 59, 121, 23}, ""},
      {"edKey", f.edKey, f.GroupBox1, {112, 91, 121, 23}, ""},
      {"Button3", f.Button3, f.GroupBox1, {160, 164, 75, 25}, "测试连接"},
      {"CmbDatabase", f.CmbDatabase, f.GroupBox1, {112, 127, 121, 23}, ""},
      {"ServerList", f.ServerList, f.GroupBox1, {112, 27, 121, 23}, ""},
  });
  // These two alignments are what let the resize test expect only the picture's height and the
  // bar's width to change.
  EXPECT_EQ(f.Image1->Align(), TAlign::alLeft);
  EXPECT_EQ(f.PBar->Align(), TAlign::alBottom);
}

TEST_F(MainWindow, CaptionFrameSizePositionFontAndColours) {
  const QString caption = form_.Widget()->windowTitle();
  const QString title = QString::fromUtf8("Corvan-服务电话");
  ASSERT_TRUE(caption.startsWith(title)) << caption.toStdString();
  const QString number = caption.mid(title.size());
  EXPECT_FALSE(number.isEmpty());
  for (const QChar c : number)
    EXPECT_TRUE(c.isDigit() || c == '-') << caption.toStdString();
  // Caption() holds the same title as the Qt window, converted to GBK.
  EXPECT_EQ(form_.Caption(), Gbk(caption));

  form_.Show();
  Settle();
  QWidget* window = form_.Widget();
  // Checked after Show and Settle, since size and frame position are applied only once the window
  // is shown.
  EXPECT_EQ(window->size(), QSize(558, 321));
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(195, 158));
  // Resizable, with the close box as the only caption button.
  EXPECT_NE(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // The program's icon.
  EXPECT_EQ(window->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());

  EXPECT_EQ(window->font().family(), "Arial");
  EXPECT_EQ(window->font().pixelSize(), 12);
  EXPECT_EQ(form_.Label1->Widget()->font().pixelSize(), 12);  // the controls take the form's
  const QPalette palette = window->palette();
  EXPECT_EQ(palette.color(QPalette::Window), palette.color(QPalette::Button));  // clBtnFace
  for (TControl* field :
       {static_cast<TControl*>(form_.edUser), static_cast<TControl*>(form_.edKey),
        static_cast<TControl*>(form_.CmbDatabase), static_cast<TControl*>(form_.ServerList)}) {
    EXPECT_EQ(field->Widget()->palette().color(QPalette::Base), QColor(Qt::white));
  }
}

TEST_F(MainWindow, FieldsAndBoxesBehaveAsDesigned) {
  auto* key = static_cast<QLineEdit*>(form_.edKey->Widget());
  EXPECT_EQ(form_.edKey->PasswordChar(), '*');
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  form_.edKey->SetText("sa-2026");
  // Seven characters typed, seven asterisks shown.
  EXPECT_EQ(key->displayText(), "*******");
  // The password field has the same length limit as the user field.
  EXPECT_EQ(key->maxLength(), static_cast<QLineEdit*>(form_.edUser->Widget())->maxLength());
  EXPECT_EQ(form_.edUser->PasswordChar(), 0);
  for (TComboBox* combo : {form_.CmbDatabase, form_.ServerList}) {
    auto* widget = static_cast<QComboBox*>(combo->Widget());
    EXPECT_TRUE(widget->isEditable());
    EXPECT_EQ(widget->insertPolicy(), QComboBox::NoInsert);
    // Unsorted: the items keep the order they were added in.
    combo->Items().Add("tempdb");
    combo->Items().Add("master");
    // "tempdb" was added before "master", so it stays first only if the list is unsorted; a sorted
    // list would put "master" first.
    EXPECT_EQ(combo->Items().Strings(0), "tempdb");
  }
  EXPECT_EQ(form_.PBar->Position(), 0);
  EXPECT_EQ(form_.PBar->Min(), 0);
  EXPECT_EQ(form_.PBar->Max(), 100);
}

TEST_F(MainWindow, PictureIsAColourJpegOf165By311StretchedToTheControl) {
  EXPECT_EQ(form_.Image1->PictureWidth(), 165);
  // The picture is 311 high while the control is 297, so it only fits because it is stretched.
  EXPECT_EQ(form_.Image1->PictureHeight(), 311);
  EXPECT_TRUE(form_.Image1->Stretch());
  auto* label = static_cast<QLabel*>(form_.Image1->Widget());
  EXPECT_TRUE(label->hasScaledContents());
  EXPECT_FALSE(label->pixmap().toImage().isGrayscale());
}

TEST_F(MainWindow, NonVisualComponentsAreAsDesigned) {
  EXPECT_TRUE(form_.AdoConn->ConnectionString().empty());
  EXPECT_TRUE(form_.AdoConn->LoginPrompt);
  EXPECT_FALSE(form_.AdoConn->Connected());
  // The query is wired to the form's own connection and starts with no SQL text.
  EXPECT_EQ(form_.QryGetDataBase->Connection(), form_.AdoConn.get());
  EXPECT_EQ(form_.QryGetDataBase->SQL().Count(), 0);
  for (TFileDialog* dialog :
       {static_cast<TFileDialog*>(form_.BackupDlg), static_cast<TFileDialog*>(form_.RestoreDlg)}) {
    EXPECT_EQ(dialog->Owner(), &form_);
    EXPECT_TRUE(dialog->InitialDir().empty());
    EXPECT_TRUE(dialog->FileName().empty());
  }
}

// The listed chain wraps from ServerList back to Button1. PBar is in the list only to show that
// Tab never reaches it.
TEST_F(MainWindow, FirstFocusIsButton1AndTabRunsTheDesignedOrder) {
  form_.Show();
  Settle();
  EXPECT_TRUE(form_.Button1->Focused());
  const std::vector<TWinControl*> controls = {form_.Button1,    form_.Button2, form_.edUser,
                                              form_.edKey,      form_.Button3, form_.CmbDatabase,
                                              form_.ServerList, form_.PBar};
  EXPECT_EQ(TabChain(controls),
            (std::vector<TWinControl*>{form_.Button2, form_.edUser, form_.edKey, form_.Button3,
                                       form_.CmbDatabase, form_.ServerList, form_.Button1,
                                       form_.Button2}));
  // Neither the bar nor the group box ever takes the focus.
  EXPECT_EQ(form_.PBar->Widget()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form_.GroupBox1->Widget()->focusPolicy(), Qt::NoFocus);
}

// Image1 keeps its width of 165 and fills the height above the 24-pixel bar, and the bar spans the
// full width. At 700 x 420 that gives (0,0,165,396) and (0,396,700,24). Other controls keep their
// designed place even when the window shrinks below them, and the last size restores the design.
TEST_F(MainWindow, ResizingMovesOnlyThePictureHeightAndTheBarWidth) {
  form_.Show();
  Settle();
  const std::vector<std::pair<TControl*, QRect>> fixed = {{form_.Button1, {344, 248, 75, 25}},
                                                          {form_.Button2, {432, 248, 75, 25}},
                                                          {form_.GroupBox1, {208, 16, 305, 201}},
                                                          {form_.ServerList, {112, 27, 121, 23}}};
  for (const QSize size : {QSize(700, 420), QSize(600, 500), QSize(400, 250), QSize(558, 321)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    form_.Widget()->resize(size);
    Settle();
    // ASSERT rather than EXPECT: if the window refused the size, every geometry check below would
    // compare against the wrong numbers.
    ASSERT_EQ(form_.Widget()->size(), size);
    EXPECT_EQ(form_.Image1->Widget()->geometry(), QRect(0, 0, 165, size.height() - 24));
    EXPECT_EQ(form_.PBar->Widget()->geometry(), QRect(0, size.height() - 24, size.width(), 24));
    for (const auto& [control, bounds] : fixed)
      EXPECT_EQ(control->Widget()->geometry(), bounds);
  }
}

TEST_F(MainWindow, ClosingAsksNothing) {
  ScriptedDialogs dialogs;  // fails the test on any box
  form_.Show();
  Settle();
  form_.Widget()->close();
  Settle();
  EXPECT_FALSE(form_.Widget()->isVisible());
  EXPECT_TRUE(dialogs.Boxes().empty());
}

// Checks that the shared values are empty and the three global instance pointers are null when
// this test runs.
TEST(ProcessWideValues, StartEmpty) {
  EXPECT_TRUE(ConnStr.empty());
  EXPECT_EQ(ConnType, 0);
  EXPECT_TRUE(LinkDb.Server.empty() && LinkDb.User.empty() && LinkDb.Password.empty() &&
              LinkDb.Database.empty());
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(FrmSetDir, nullptr);
  EXPECT_EQ(CustomerData, nullptr);
}

TEST(DataModule, HoldsOneEmptyCommand) {
  TForm1 owner(nullptr);
  TCustomerData module(&owner);
  // The data module builds its command at construction; the command has no connection or text, and
  // the module records the form that owns it.
  ASSERT_NE(module.ADOComRestore, nullptr);
  EXPECT_EQ(module.ADOComRestore->Connection(), nullptr);
  EXPECT_TRUE(module.ADOComRestore->CommandText().empty());
  EXPECT_EQ(module.Owner(), &owner);
}

// ---- The folder dialog ------------------------------------------------------------------

class FolderDialog : public ::testing::Test {
 protected:
  // The current directory is saved because opening a folder in the list changes it. root_ is
  // canonical so it matches the paths the list shows. One sub-folder has a non-ASCII name so the
  // GBK conversion is exercised. The dialog is built only after the folders exist.
  void SetUp() override {
    savedCwd_ = std::filesystem::current_path();
    root_ = QString::fromStdString(std::filesystem::canonical(temp_.Path()).string());
    for (const char* folder : {"data", "logs", "备份"})
      ASSERT_TRUE(QDir().mkpath(root_ + "/" + QString::fromUtf8(folder)));
    dialog_ = new TFrmSetDir(&owner_);
  }
  // The dialog is deleted before owner_, and the working directory is restored before temp_, a
  // member, removes the folder it may point into.
  void TearDown() override {
    delete dialog_;
    std::filesystem::current_path(savedCwd_);
  }

  QLineEdit* EdDir() const { return static_cast<QLineEdit*>(dialog_->edDir->Widget()); }
  QListWidget* List() const { return static_cast<QListWidget*>(dialog_->DirList->Widget()); }
  // Entries list "/" and each ancestor before the sub-folders, so the last exact match is the
  // deepest entry with that name. Settle first so item rectangles are laid out. The click selects
  // the entry, and the double click opens it.
  void OpenInList(const QString& text) {
    const auto found = List()->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    Settle();
    const QPoint at = List()->visualItemRect(found.last()).center();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
  }
  // Runs act once the dialog is up, and then, after the events it caused, check; ends with
  // ShowModal's result.
  int RunModal(std::function<void()> act, std::function<void()> check = {}) {
    // act runs inside ShowModal's event loop once the dialog is up. The 10 ms timer lets the
    // events act caused be handled before check runs. If the dialog is still open, Cancel is
    // clicked so ShowModal returns. The wait up to 5 s covers a timer that fires after act has
    // already closed the dialog, since its lambda refers to this call's locals.
    bool checked = false;
    WhenModalShown([&](QWidget* modal) {
      EXPECT_EQ(modal, dialog_->Widget());
      act();
      QTimer::singleShot(10, [&] {
        if (check)
          check();
        // Still open after act: close it the operator's way.
        if (dialog_->Widget()->isVisible())
          QTest::mouseClick(dialog_->CancelBtn->Widget(), Qt::LeftButton);
        checked = true;
      });
    });
    const int result = dialog_->ShowModal();
    // The check may come after the dialog closed; it must not outlive this call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked; }, 5000));
    return result;
  }

  // temp_ is declared first so it is destroyed last, after the dialog and the owner.
  TempFolder temp_;
  std::filesystem::path savedCwd_;
  QString root_;
  TForm1 owner_{nullptr};
  TFrmSetDir* dialog_ = nullptr;
};

TEST_F(FolderDialog, ControlsStandWhereDesignedWithTheirTexts) {
  TFrmSetDir& d = *dialog_;
  ExpectDesign({
      {"OKBtn", d.OKBtn, &d, {284, 256, 75, 25}, "确定"},
      {"CancelBtn", d.CancelBtn, &d, {284, 294, 75, 25}, "取消"},
      {"GroupBox1", d.GroupBox1, &d, {0, 0, 281, 326}, "选择目录"},
      {"Label1", d.Label1, d.GroupBox1, {8, 272, 96, 15}, "数据库存放目录："},
      {"DriveComboBox1", d.DriveComboBox1, d.GroupBox1, {8, 24, 265, 21}, nullptr},
      {"DirList", d.DirList, d.GroupBox1, {8, 56, 265, 209}, ""},
      {"edDir", d.edDir, d.GroupBox1, {8, 296, 265, 23}, ""},
  });
  EXPECT_EQ(d.GroupBox1->Align(), TAlign::alLeft);
  // The OK and Cancel buttons end the modal loop through their ModalResult, with no click handler
  // needed.
  EXPECT_EQ(d.OKBtn->ModalResult(), mrOk);
  EXPECT_EQ(d.CancelBtn->ModalResult(), mrCancel);
}

TEST_F(FolderDialog, CaptionFixedFrameCentredFontAndFocus) {
  QWidget* window = dialog_->Widget();
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("设置数据的存放目录"));
  EXPECT_EQ(window->font().family(), "Arial");
  EXPECT_EQ(window->font().pixelSize(), 12);
  const QPalette palette = window->palette();
  EXPECT_EQ(palette.color(QPalette::Window), palette.color(QPalette::Button));
  // Equal minimum and maximum sizes give a fixed frame of 363 x 326.
  EXPECT_EQ(window->minimumSize(), QSize(363, 326));
  EXPECT_EQ(window->maximumSize(), QSize(363, 326));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  // Moving to (0,0) makes centring on show observable.
  window->move(0, 0);  // the designed place is not used
  const int result = RunModal([&] {
    // The frame's centre on the screen's centre, both doubled against rounding.
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    const QRect outer = window->frameGeometry();
    // Twice the frame's centre is 2·topLeft plus its size, and the same holds for the screen, so
    // the difference avoids halving odd sizes. With the screen at (0,0,1920,1080) and a 364 x 326
    // frame at (778,377): 1556 + 364 − 1920 = 0 and 754 + 326 − 1080 = 0.
    const QPoint offCentre = outer.topLeft() * 2 + QPoint(outer.width(), outer.height()) -
                             screen.topLeft() * 2 - QPoint(screen.width(), screen.height());
    EXPECT_LE(offCentre.manhattanLength(), 2);
    // Moved by the operator, it stays where it was put.
    window->move(screen.topLeft() + QPoint(10, 10));
    Settle();
    EXPECT_EQ(window->frameGeometry().topLeft(), screen.topLeft() + QPoint(10, 10));
    EXPECT_TRUE(dialog_->OKBtn->Focused());
    const std::vector<TWinControl*> controls = {dialog_->OKBtn, dialog_->CancelBtn,
                                                dialog_->DriveComboBox1, dialog_->DirList,
                                                dialog_->edDir};
    EXPECT_EQ(TabChain(controls),
              (std::vector<TWinControl*>{dialog_->CancelBtn, dialog_->DriveComboBox1,
                                         dialog_->DirList, dialog_->edDir, dialog_->OKBtn}));
  });
  // Nothing in act closes the dialog, so RunModal's own Cancel click decides the result.
  EXPECT_EQ(result, mrCancel);
}

TEST_F(FolderDialog, OkWithAnEmptyFolderFieldSaysSoAndStaysOpen) {
  for (const bool byEnter : {true, false}) {
    SCOPED_TRACE(byEnter ? "Enter" : "click");
    // Each pass gets its own script with one answer, so exactly one information box (flag 0x40) is
    // allowed per pass.
    ScriptedDialogs dialogs;
    dialogs.AnswerBox(IDOK);
    bool stillOpen = false;
    const int result = RunModal(
        [&] {
          if (byEnter) {
            dialog_->edDir->SetFocus();
            QTest::keyClick(EdDir(), Qt::Key_Return);
          } else
            QTest::mouseClick(dialog_->OKBtn->Widget(), Qt::LeftButton);
        },
        [&] { stillOpen = dialog_->Widget()->isVisible(); });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, mrCancel);  // closed by Cancel afterwards
    EXPECT_EQ(dialogs.Boxes(),
              (std::vector<BoxRecord>{
                  {Gbk("很抱歉，请先选择目标数据库存放的目录！"), Gbk("提示信息"), 0x40}}));
  }
}

TEST_F(FolderDialog, OkCloseBoxEscAndCancelEndItAsDesigned) {
  const struct {
    const char* name;
    const char* folderText;
    std::function<void(TFrmSetDir&)> act;
    int result;
  } cases[] = {
      // The field is tested untrimmed: blanks are a folder here (the restore trims them).
      {"OK with blanks", "   ",
       [](TFrmSetDir& d) { QTest::mouseClick(d.OKBtn->Widget(), Qt::LeftButton); }, mrOk},
      {"Enter in the folder field", "/srv/data",
       [](TFrmSetDir& d) {
         d.edDir->SetFocus();
         QTest::keyClick(d.edDir->Widget(), Qt::Key_Return);
       },
       mrOk},
      {"Enter on the focused Cancel", "/srv/data",
       [](TFrmSetDir& d) {
         d.CancelBtn->SetFocus();
         QTest::keyClick(d.CancelBtn->Widget(), Qt::Key_Return);
       },
       mrCancel},
      {"Cancel", "/srv/data",
       [](TFrmSetDir& d) { QTest::mouseClick(d.CancelBtn->Widget(), Qt::LeftButton); }, mrCancel},
      {"Esc", "/srv/data",
       [](TFrmSetDir& d) { QTest::keyClick(d.edDir->Widget(), Qt::Key_Escape); }, mrCancel},
      {"Esc with an empty field", "",
       [](TFrmSetDir& d) { QTest::keyClick(d.OKBtn->Widget(), Qt::Key_Escape); }, mrCancel},
      {"close box", "", [](TFrmSetDir& d) { d.Widget()->close(); }, mrCancel},
  };
  // The same dialog is shown again for each case. The field is preset each time, and no action may
  // change it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs;  // no box expected
    dialog_->edDir->SetText(c.folderText);
    EXPECT_EQ(RunModal([&] { c.act(*dialog_); }), c.result);
    EXPECT_FALSE(dialog_->Widget()->isVisible());
    EXPECT_EQ(dialog_->edDir->Text(), c.folderText);
  }
}

TEST_F(FolderDialog, AFolderOpenedInTheListLandsInTheFieldInTheListsForm) {
  // Setting the list's directory writes it into the field through the list's change event,
  // converted to GBK.
  dialog_->DirList->SetDirectory(Gbk(root_));
  EXPECT_EQ(dialog_->edDir->Text(), Gbk(root_));  // by the change event
  // As the restore presets it: the list first, then the field.
  dialog_->edDir->SetText("typed by the operator");
  std::vector<AnsiString> seen;
  const int result = RunModal([&] {
    OpenInList("data");
    seen.push_back(dialog_->edDir->Text());
    // Opening the root's own entry goes back up one level, so the next open of 备份 happens in the
    // root again.
    OpenInList(root_.section('/', -1));
    OpenInList(QString::fromUtf8("备份"));
    seen.push_back(dialog_->edDir->Text());
    OpenInList("/");
    seen.push_back(dialog_->edDir->Text());
    OpenInList(root_.split('/', Qt::SkipEmptyParts).front());
    seen.push_back(dialog_->edDir->Text());
    QTest::mouseClick(dialog_->OKBtn->Widget(), Qt::LeftButton);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(seen, (std::vector<AnsiString>{
                      Gbk(root_ + "/data"), Gbk(root_ + "/" + QString::fromUtf8("备份")), "/",
                      Gbk("/" + root_.split('/', Qt::SkipEmptyParts).front())}));
  // The process's current directory follows the folder last opened in the list, which is why SetUp
  // saves it and TearDown restores it.
  EXPECT_EQ(QDir::currentPath(), "/" + root_.split('/', Qt::SkipEmptyParts).front());
}

TEST_F(FolderDialog, EnterInTheListPressesOkAndOpensNothing) {
  dialog_->DirList->SetDirectory(Gbk(root_));
  dialog_->edDir->SetText("/srv/data");
  ScriptedDialogs dialogs;  // no box expected
  // Enter with a sub-folder selected ends the dialog with OK. The list stays in the root and the
  // field keeps its preset text.
  const int result = RunModal([&] {
    dialog_->DirList->SetFocus();
    List()->setCurrentItem(List()->findItems("data", Qt::MatchExactly).front());
    QTest::keyClick(List(), Qt::Key_Return);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(dialog_->DirList->Directory(), Gbk(root_));
  EXPECT_EQ(dialog_->edDir->Text(), "/srv/data");
}

TEST_F(FolderDialog, TypingIntoTheFieldNeverMovesTheList) {
  dialog_->DirList->SetDirectory(Gbk(root_));
  // Typing into the field never changes the list's directory; the list only feeds the field.
  RunModal([&] {
    EdDir()->clear();
    QTest::keyClicks(EdDir(), "/usr");
  });
  EXPECT_EQ(dialog_->DirList->Directory(), Gbk(root_));
  EXPECT_EQ(dialog_->edDir->Text(), "/usr");
}

TEST_F(FolderDialog, AFolderThatCannotBeEnteredShowsTheErrorAndEverythingStays) {
  ScriptedDialogs dialogs;
  dialogs.AnswerBox(IDOK);
  dialog_->DirList->SetDirectory(Gbk(root_));
  dialog_->edDir->SetText("kept");
  bool stillOpen = false;
  RunModal(
      [&] {
        // The folder is removed after the list was filled, so its entry is still shown but can no
        // longer be entered.
        ASSERT_TRUE(QDir(root_).rmdir("logs"));
        OpenInList("logs");
      },
      [&] { stillOpen = dialog_->Widget()->isVisible(); });
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  // The error box shows the system's text for ENOENT followed by a period, under the application's
  // title, with flag 0x10.
  EXPECT_EQ(dialogs.Boxes()[0],
            (BoxRecord{AnsiString(std::strerror(ENOENT)) + ".", Application->Title(), 0x10}));
  EXPECT_EQ(dialog_->DirList->Directory(), Gbk(root_));
  EXPECT_EQ(dialog_->edDir->Text(), "kept");
}

// Built and shown, the dialog lists its folder once and reads the mount table once, also when
// the restore moves its list to the remembered folder before showing it.
TEST_F(FolderDialog, ListsItsFolderOnceAndReadsTheMountTableOnce) {
  const struct {
    const char* name;
    QString movedTo;  // empty: shown at the current directory it was built in
    QStringList subFolders;
  } cases[] = {
      {"shown as built", "", {"data", "logs", QString::fromUtf8("备份")}},
      {"moved to a folder first, as the restore does", root_ + "/data", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir::setCurrent(root_));
    int reads = 0;
    // The mount table reader is replaced by one that counts its calls and returns empty text.
    ScopedMountTableReader countingReads([&] {
      ++reads;
      return std::string();
    });
    // Outlives the dialog, whose list empties itself once more as it goes.
    int fills = 0;
    TFrmSetDir dialog(&owner_);
    auto* list = static_cast<QListWidget*>(dialog.DirList->Widget());
    // A list that holds entries already was filled while the dialog was being built.
    fills = list->count() > 0 ? 1 : 0;
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++fills; });
    if (!c.movedTo.isEmpty())
      dialog.DirList->SetDirectory(Gbk(c.movedTo));
    dialog.Widget()->show();
    Settle();

    EXPECT_EQ(reads, 1);
    EXPECT_EQ(fills, 1);
    const QString shown = c.movedTo.isEmpty() ? root_ : c.movedTo;
    // Expected entries: "/", then each part of the shown path, then its sub-folders. data has
    // none. The current item is the last part of the path.
    QStringList expected = shown.split('/', Qt::SkipEmptyParts);
    expected.prepend("/");
    expected << c.subFolders;
    QStringList entries;
    for (int row = 0; row < list->count(); ++row)
      entries << list->item(row)->text();
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(list->currentItem()->text(), shown.section('/', -1));
  }
}

// FrmSetDir is cleared only when the dialog it names is freed, whether that dialog is deleted
// directly or with its owner. Freeing another dialog leaves it set.
TEST_F(FolderDialog, FrmSetDirNeverNamesAFreedDialog) {
  FrmSetDir = new TFrmSetDir(&owner_);
  auto* other = new TFrmSetDir(&owner_);
  delete other;
  EXPECT_NE(FrmSetDir, nullptr);
  delete FrmSetDir;
  EXPECT_EQ(FrmSetDir, nullptr);
  // Freed with its owner as well.
  {
    TForm1 owner(nullptr);
    FrmSetDir = new TFrmSetDir(&owner);
  }
  EXPECT_EQ(FrmSetDir, nullptr);
}

}  // namespace
