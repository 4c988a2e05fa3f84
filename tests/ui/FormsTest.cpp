// The application object, the default error box, message boxes, the cursor and forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "CodePage.h"
#include "FileUtils.h"
#include "Forms.h"
#include "GuiDriver.h"
#include "ScriptedDialogs.h"
#include "StdCtrls.h"

using corvan::test::BoxRecord;
using corvan::test::ScriptedDialogs;
using corvan::test::Settle;
using corvan::test::WhenModalShown;

namespace {

TEST(DefaultTitle, CutsAtTheFirstDotAndLowersAllButTheFirstCharacter) {
  const struct {
    const char* fileName;
    const char* title;
  } cases[] = {
      {"Corvan", "Corvan"},
      {"CORVAN.EXE", "Corvan"},
      {"corvan.exe", "corvan"},
      {"MY.BACKUP.EXE", "My"},
      {"BackupTool", "Backuptool"},
      {".hidden", ""},
      {"X", "X"},
      {"", ""},
      {"备份ABC.EXE", "备份abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToUtf8(TApplication::DefaultTitle(Utf8ToAnsi(c.fileName))), c.title)
        << c.fileName;
  }
}

TEST(DefaultTitle, IsTheRunningExecutablesOwn) {
  // This program is ui_tests: the first character stays as it is.
  EXPECT_EQ(Application->Title(), "ui_tests");
  EXPECT_EQ(ExtractFileName(ExeFileName()), "ui_tests");
}

TEST(DefaultErrorBox, AppendsADotOnlyAfterACharacterAboveTheDot) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Login failed for user sa", "Login failed for user sa."},
      {"Login failed for user 'sa'", "Login failed for user 'sa'"},  // "'" is below "."
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"", ""},
      {"数据库备份失败", "数据库备份失败."},  // a double-byte character ends it
      {"Error 42", "Error 42."},
      {"path/", "path/."},  // "/" follows "." in the code table
      {"(none)", "(none)"},
      {"a, b,", "a, b,"},
      {"dash -", "dash -"},
      {"trailing blank ", "trailing blank "},
  };
  for (const auto& c : cases) {
    ScriptedDialogs dialogs;
    dialogs.AnswerBox(IDOK);
    Application->ShowException(Exception(Utf8ToAnsi(c.message)));
    ASSERT_EQ(dialogs.Boxes().size(), 1u) << c.message;
    EXPECT_EQ(dialogs.Boxes()[0], (BoxRecord{Utf8ToAnsi(c.shown), "ui_tests", MB_ICONERROR}));
  }
}

TEST(DefaultErrorBox, CatchesWhatEscapesAHandlerAndTheLoopGoesOn) {
  ScriptedDialogs dialogs;
  // Two answers, one for each click that throws, since the third click throws nothing.
  dialogs.AnswerBox(IDOK).AnswerBox(IDOK);
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  int clicks = 0;
  button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++clicks;
    if (clicks == 1)
      throw EConvertError("'x' is not a valid integer value");
    if (clicks == 2)
      throw std::runtime_error("bad thing");
  };
  form.Show();
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  // This third click is handled only if the event loop survived the two exceptions.
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  EXPECT_EQ(clicks, 3);
  ASSERT_EQ(dialogs.Boxes().size(), 2u);
  EXPECT_EQ(dialogs.Boxes()[0].text, "'x' is not a valid integer value.");
  EXPECT_EQ(dialogs.Boxes()[1].text, "bad thing.");
}

TEST(FatalErrorBox, NamesTheClassTheModuleAndAnAddressThenTheMessage) {
  const struct {
    const char* message;
    const char* ending;
  } cases[] = {{"Malformed key", "\nMalformed key."}, {"Ends here.", "\nEnds here."}};
  for (const auto& c : cases) {
    ScriptedDialogs dialogs;
    dialogs.AnswerBox(IDOK);
    // ShowFatalException returns 1 after its box is answered.
    EXPECT_EQ(Application->ShowFatalException(EConvertError(c.message)), 1);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    const BoxRecord& box = dialogs.Boxes()[0];
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.flags, MB_ICONERROR);
    // rfind with position 0 tests that the text starts with this prefix; the address after it
    // varies from run to run, so only the start and the end are compared.
    EXPECT_EQ(box.text.rfind("Exception EConvertError in module ui_tests at ", 0), 0u) << box;
    // A message already ending in a dot keeps a single dot.
    EXPECT_TRUE(box.text.ends_with(c.ending)) << box;
  }
}

// The real message box, driven through its widgets.
struct RealBoxCase {
  int flags;
  // Zero selects the click path, since no key answers "No" here.
  int key;  // pressed in the box; 0: click the "No" button
  int answer;
};

TEST(MessageBox, RealBoxReturnsTheButtonNumberAndEnterAnswersTheFirstButton) {
  const RealBoxCase cases[] = {
      {MB_OK | MB_ICONINFORMATION, Qt::Key_Return, IDOK},
      {MB_OK | MB_ICONERROR, Qt::Key_Enter, IDOK},
      {MB_YESNO | MB_ICONINFORMATION, Qt::Key_Return, IDYES},
      {MB_YESNO | MB_ICONINFORMATION, 0, IDNO},
  };
  TForm owner(nullptr);
  owner.Show();
  for (const RealBoxCase& c : cases) {
    QString shownText, shownTitle;
    bool modalOverApplication = false;
    // Runs once the box is modal, reads what it shows and answers it, so MessageBox below returns.
    WhenModalShown([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      shownText = box->text();
      shownTitle = box->windowTitle();
      modalOverApplication = box->windowModality() == Qt::ApplicationModal;
      if (c.key != 0) {
        // Return and Enter both answer the first button, OK or Yes.
        QTest::keyClick(box, static_cast<Qt::Key>(c.key));
      } else {
        box->button(QMessageBox::No)->click();
      }
    });
    const int answer =
        Application->MessageBox(Utf8ToAnsi("数据库备份成功！"), Utf8ToAnsi("提示信息"), c.flags);
    EXPECT_EQ(answer, c.answer) << "flags " << c.flags;
    EXPECT_EQ(shownText, QString::fromUtf8("数据库备份成功！"));
    EXPECT_EQ(shownTitle, QString::fromUtf8("提示信息"));
    EXPECT_TRUE(modalOverApplication);
  }
}

TEST(ScopedDialogPresenter, NestedPresentersGiveBackThePresenterBeforeThem) {
  // Saved so the end can check that the outer scope restored the very same presenter object.
  DialogPresenter& real = Application->Presenter();
  {
    ScriptedDialogs outer;
    // Two answers: the outer presenter must still hold the second one after the inner presenter
    // has gone.
    outer.AnswerBox(IDYES).AnswerBox(IDYES);
    EXPECT_EQ(Application->MessageBox("first", "", MB_YESNO), IDYES);
    {
      ScriptedDialogs inner;
      inner.AnswerBox(IDNO);
      EXPECT_EQ(Application->MessageBox("second", "", MB_YESNO), IDNO);
    }
    EXPECT_EQ(Application->MessageBox("third", "", MB_YESNO), IDYES);
    EXPECT_EQ(outer.Boxes().size(), 2u);
  }
  EXPECT_EQ(&Application->Presenter(), &real);
}

TEST(ScreenCentre, PutsTheFramesCentreOnTheAreasCentre) {
  const struct {
    QRect area;
    QSize client;
    QMargins frame;  // left, top, right, bottom
    QPoint outerTopLeft;
  } cases[] = {
      // The folder dialog under openbox (1-pixel borders, a 20-pixel caption) on 1280 x 800.
      {{0, 0, 1280, 800}, {363, 326}, {1, 20, 1, 1}, {457, 226}},
      // No frame (offscreen, or before the window manager has told it).
      {{0, 0, 1280, 800}, {363, 326}, {}, {458, 237}},
      // A second screen to the right, with a panel along its top.
      {{1280, 24, 1920, 1056}, {363, 326}, {4, 28, 4, 4}, {2054, 373}},
  };
  for (const auto& c : cases) {
    const QPoint at = CentredFramePosition(c.area, c.client, c.frame);
    EXPECT_EQ(at, c.outerTopLeft) << c.area.x() << "," << c.area.y();
    const QRect outer(at, c.client.grownBy(c.frame));
    // Centres compared doubled, so that an odd difference counts as half a pixel.
    EXPECT_LE(std::abs(2 * outer.x() + outer.width() - (2 * c.area.x() + c.area.width())), 1);
    EXPECT_LE(std::abs(2 * outer.y() + outer.height() - (2 * c.area.y() + c.area.height())), 1);
  }
}

TEST(ScreenCentre, AWindowLargerThanTheAreaKeepsItsCaptionInIt) {
  const QRect area(100, 50, 800, 600);
  const QMargins frame(1, 20, 1, 1);
  // An outer size of 1002 x 721 exceeds the area both ways, so the window is pinned to the area's
  // top-left and its caption stays visible.
  EXPECT_EQ(CentredFramePosition(area, {1000, 700}, frame), QPoint(100, 50));
  // The width fits: (800-402)/2 = 199. The height of 721 does not, so y is clamped to the area's
  // top.
  EXPECT_EQ(CentredFramePosition(area, {400, 700}, frame), QPoint(100 + 199, 50));
  // The height fits: (600-321)/2 = 139.5 gives 139. The width of 1002 does not, so x is clamped to
  // 100.
  EXPECT_EQ(CentredFramePosition(area, {1000, 300}, frame), QPoint(100, 50 + 139));
}

TEST(Screen, DefaultCursorClearsEveryOverride) {
  Screen->SetCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  // Setting the hourglass twice stacks nothing.
  Screen->SetCursor(crHourGlass);
  // These two overrides are pushed straight onto Qt's stack, to check that crDefault removes
  // levels it did not set.
  QApplication::setOverrideCursor(Qt::CrossCursor);
  QApplication::setOverrideCursor(Qt::IBeamCursor);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST(Application, CreateFormMakesTheFirstFormTheMainFormAndFinalizeFreesLastFirst) {
  std::vector<std::string> freed;
  struct Recorder : TForm {
    Recorder(TComponent* owner) : TForm(owner) {}
    ~Recorder() override { (*log).push_back(name); }
    std::vector<std::string>* log = nullptr;
    std::string name;
  };
  struct Module : TDataModule {
    Module(TComponent* owner) : TDataModule(owner) {}
    ~Module() override { (*log).push_back("module"); }
    std::vector<std::string>* log = nullptr;
  };
  Recorder* first = nullptr;
  Module* module = nullptr;
  Recorder* second = nullptr;
  Application->CreateForm(first);
  Application->CreateForm(module);
  Application->CreateForm(second);
  // log is set only after CreateForm has built each object, and before Finalize, because the
  // destructors dereference it.
  first->log = &freed, first->name = "first";
  module->log = &freed;
  second->log = &freed, second->name = "second";
  // Only the first form made becomes the main form; the data module does not.
  EXPECT_EQ(Application->MainForm(), first);
  ASSERT_EQ(Application->ComponentCount(), 3);
  EXPECT_EQ(Application->Components(1), module);
  Application->Finalize();
  // Finalize frees components in reverse order of creation, and the module counts among them.
  EXPECT_EQ(freed, (std::vector<std::string>{"second", "module", "first"}));
  EXPECT_EQ(Application->ComponentCount(), 0);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Application, RunShowsTheMainFormAfterItsOnShowAndEndsWhenItCloses) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  bool visibleDuringOnShow = true;
  // Records whether the window was already visible while OnShow ran; the check expects it not to
  // be.
  form->OnShow = [&](TObject*) { visibleDuringOnShow = form->Widget()->isVisible(); };
  bool visibleInLoop = false;
  // A zero-delay timer fires only once Run's loop is running, after the form has been shown.
  QTimer::singleShot(0, [&] {
    visibleInLoop = form->Widget()->isVisible();
    // Closing the main form is what ends Run and sets Terminated.
    form->Widget()->close();  // the close box
  });
  Application->Run();
  EXPECT_FALSE(visibleDuringOnShow);
  EXPECT_TRUE(visibleInLoop);
  EXPECT_TRUE(Application->Terminated());
  // Frees the form created above so that the tests after it start with no main form.
  Application->Finalize();
}

TEST(Application, AnErrorInOnShowIsShownAndTheWindowShowsAllTheSame) {
  ScriptedDialogs dialogs;
  dialogs.AnswerBox(IDOK);
  TForm* form = nullptr;
  Application->CreateForm(form);
  // The exception must not stop the window from being shown: it is reported, and Run carries on.
  form->OnShow = [](TObject*) { throw Exception("Cannot read the settings"); };
  bool visible = false;
  QTimer::singleShot(0, [&] {
    visible = form->Widget()->isVisible();
    // Close() ends the loop in the same way as the close box.
    form->Close();
  });
  Application->Run();
  EXPECT_TRUE(visible);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].text, "Cannot read the settings.");
  Application->Finalize();
}

// A small dialog: an edit, OK (default, mrOk) and Cancel (cancel, mrCancel).
struct SmallDialog {
  SmallDialog() : form(nullptr) {
    form.SetBorderStyle(TFormBorderStyle::bsDialog);
    form.SetClientSize(200, 100);
    edit = new TEdit(&form);
    edit->SetParent(&form);
    ok = new TButton(&form);
    ok->SetParent(&form);
    ok->SetBounds(10, 60, 75, 25);
    ok->SetModalResult(mrOk);
    cancel = new TButton(&form);
    cancel->SetParent(&form);
    cancel->SetBounds(100, 60, 75, 25);
    cancel->SetModalResult(mrCancel);
    // The default button answers Enter from any control that does not take it itself; the cancel
    // button answers Esc.
    form.SetDefaultButton(ok);
    form.SetCancelButton(cancel);
  }
  TForm form;
  TEdit* edit;
  TButton* ok;
  TButton* cancel;
};

TEST(ShowModal, KeysButtonsAndTheCloseBoxEndIt) {
  const struct {
    const char* name;
    std::function<void(SmallDialog&)> act;
    int result;
  } cases[] = {
      {"Enter in the edit",
       [](SmallDialog& d) { QTest::keyClick(d.edit->Widget(), Qt::Key_Return); }, mrOk},
      {"Esc", [](SmallDialog& d) { QTest::keyClick(d.edit->Widget(), Qt::Key_Escape); }, mrCancel},
      {"OK clicked", [](SmallDialog& d) { QTest::mouseClick(d.ok->Widget(), Qt::LeftButton); },
       mrOk},
      {"Cancel clicked",
       [](SmallDialog& d) { QTest::mouseClick(d.cancel->Widget(), Qt::LeftButton); }, mrCancel},
      {"Enter on the focused Cancel",
       [](SmallDialog& d) {
         d.cancel->SetFocus();
         // Enter on a focused button presses that button, not the default one, so the result is
         // mrCancel.
         QTest::keyClick(d.cancel->Widget(), Qt::Key_Return);
       },
       mrCancel},
      {"close box", [](SmallDialog& d) { d.form.Widget()->close(); }, mrCancel},
      {"Close", [](SmallDialog& d) { d.form.Close(); }, mrCancel},
  };
  for (const auto& c : cases) {
    SmallDialog dialog;
    bool modal = false;
    WhenModalShown([&](QWidget* window) {
      modal = window == dialog.form.Widget();
      c.act(dialog);
    });
    EXPECT_EQ(dialog.form.ShowModal(), c.result) << c.name;
    EXPECT_TRUE(modal) << c.name;
    EXPECT_FALSE(dialog.form.Widget()->isVisible()) << c.name;
  }
}

TEST(ShowModal, AHandlerThatClearsTheResultKeepsTheDialogOpen) {
  SmallDialog dialog;
  int okClicks = 0;
  dialog.ok->OnClick = [&](TObject*) {
    ++okClicks;
    // Clearing the modal result in the OK handler cancels the close that the button's mrOk would
    // cause.
    dialog.form.SetModalResult(mrNone);
  };
  WhenModalShown([&](QWidget*) {
    QTest::mouseClick(dialog.ok->Widget(), Qt::LeftButton);
    // Checked after 20 ms, so the dialog had time to close had it been going to. Cancel then ends
    // it.
    QTimer::singleShot(20, [&] {
      EXPECT_TRUE(dialog.form.Widget()->isVisible());
      QTest::mouseClick(dialog.cancel->Widget(), Qt::LeftButton);
    });
  });
  EXPECT_EQ(dialog.form.ShowModal(), mrCancel);
  EXPECT_EQ(okClicks, 1);
}

// Whoever the window manager favours, a real message box and a modal form both give the
// activation back to the window that was active, with its focused control.
TEST(Modal, TheWindowActiveBeforeGetsTheActivationAndItsFocusBack) {
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"message box",
       [] {
         WhenModalShown([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
         EXPECT_EQ(Application->MessageBox("text", "caption", MB_OK | MB_ICONINFORMATION), IDOK);
       }},
      {"modal form",
       [] {
         SmallDialog dialog;
         WhenModalShown(
             [&](QWidget*) { QTest::mouseClick(dialog.cancel->Widget(), Qt::LeftButton); });
         EXPECT_EQ(dialog.form.ShowModal(), mrCancel);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForm main(nullptr);
    main.SetClientSize(200, 100);
    auto* first = new TEdit(&main);
    first->Place(&main, 10, 10, 80, 23);
    auto* second = new TEdit(&main);
    second->Place(&main, 10, 40, 80, 23);
    main.Show();
    // The window must be active before the focus is set, or the focus would have no window to go
    // back to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.Widget()));
    second->SetFocus();
    Settle();
    c.run();
    // The window manager may give the activation back after a delay, so this waits for it instead
    // of checking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main.Widget(); }));
    EXPECT_TRUE(second->Focused());
  }
}

TEST(Align, LeftAndBottomFollowTheClientAreaAndTheRestStays) {
  TForm form(nullptr);
  form.SetClientSize(300, 200);
  auto* left = new TButton(&form);
  left->SetParent(&form);
  left->SetBounds(0, 0, 50, 10);
  left->SetAlign(TAlign::alLeft);
  auto* bottom = new TButton(&form);
  bottom->SetParent(&form);
  bottom->SetBounds(0, 0, 10, 20);
  bottom->SetAlign(TAlign::alBottom);
  auto* free = new TButton(&form);
  free->SetParent(&form);
  free->SetBounds(100, 40, 75, 25);
  // Includes a size smaller than the first, to check that aligned controls shrink as well as grow.
  for (const QSize size : {QSize(300, 200), QSize(500, 420), QSize(120, 90)}) {
    form.SetClientSize(size.width(), size.height());
    // Bottom-aligned: it keeps its height of 20 and takes the full width at the bottom.
    EXPECT_EQ(bottom->Widget()->geometry(), QRect(0, size.height() - 20, size.width(), 20));
    // Left-aligned: it keeps its width of 50 and stops where the bottom control starts, so its
    // height is the client height minus 20.
    EXPECT_EQ(left->Widget()->geometry(), QRect(0, 0, 50, size.height() - 20));
    // An unaligned control keeps its bounds whatever the client size.
    EXPECT_EQ(free->Widget()->geometry(), QRect(100, 40, 75, 25));
  }
}

}  // namespace
