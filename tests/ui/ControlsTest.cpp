// The standard controls at their interface and through their widgets.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "CodePage.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "GuiDriver.h"
#include "ScriptedDialogs.h"
#include "StdCtrls.h"

using corvan::test::FileDialogRecord;
using corvan::test::ScriptedDialogs;
using corvan::test::Settle;

namespace {

// Captions and texts go in as GBK bytes from Utf8ToAnsi; the Qt widgets must show the Unicode
// text, and the getters must return the same GBK bytes.
TEST(Texts, GbkAtTheInterfaceUnicodeInTheWidget) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  auto* label = new TLabel(&form);
  auto* box = new TGroupBox(&form);
  auto* edit = new TEdit(&form);
  // Checking the encoded bytes first makes sure the widget checks below test a real GBK-to-Unicode
  // conversion, not UTF-8 passed through unchanged.
  const AnsiString backup = Utf8ToAnsi("备份");
  ASSERT_EQ(backup, "\xB1\xB8\xB7\xDD");  // the GBK bytes
  button->SetCaption(backup);
  label->SetCaption(Utf8ToAnsi("服务器名："));
  box->SetCaption(Utf8ToAnsi("设置"));
  edit->SetText(Utf8ToAnsi("数据库"));
  form.SetCaption(Utf8ToAnsi("设置数据的存放目录"));
  EXPECT_EQ(static_cast<QPushButton*>(button->Widget())->text(), QString::fromUtf8("备份"));
  EXPECT_EQ(static_cast<QGroupBox*>(box->Widget())->title(), QString::fromUtf8("设置"));
  EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->text(), QString::fromUtf8("数据库"));
  EXPECT_EQ(form.Widget()->windowTitle(), QString::fromUtf8("设置数据的存放目录"));
  // The getters read back from the widget, so these checks cover the Unicode-to-GBK direction as
  // well.
  EXPECT_EQ(button->Caption(), backup);
  EXPECT_EQ(label->Caption(), Utf8ToAnsi("服务器名："));
  // Typed text comes back as GBK.
  static_cast<QLineEdit*>(edit->Widget())->setText(QString::fromUtf8("恢复"));
  EXPECT_EQ(edit->Text(), Utf8ToAnsi("恢复"));
}

// A new bar starts at 0 in a range of 0 to 100 and never takes keyboard focus.
TEST(ProgressBar, HoldsAPositionOutsideTheRangeAtItsEnd) {
  TProgressBar bar(nullptr);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.Widget()->focusPolicy(), Qt::NoFocus);
  const struct {
    int set;
    int shown;
  } cases[] = {{10, 10}, {100, 100}, {150, 100}, {0, 0}, {-5, 0}, {55, 55}};
  for (const auto& c : cases) {
    bar.SetPosition(c.set);
    // Streaming the set value names the failing case in the test output.
    EXPECT_EQ(bar.Position(), c.shown) << c.set;
    EXPECT_EQ(static_cast<QProgressBar*>(bar.Widget())->value(), c.shown) << c.set;
  }
}

TEST(Edit, PasswordCharIsWhatTheFieldShows) {
  TEdit edit(nullptr);
  auto* widget = static_cast<QLineEdit*>(edit.Widget());
  EXPECT_EQ(widget->echoMode(), QLineEdit::Normal);
  edit.SetPasswordChar('*');
  edit.SetText("secret");
  EXPECT_EQ(widget->echoMode(), QLineEdit::Password);
  // Six characters of "secret" show as six masks.
  EXPECT_EQ(widget->displayText(), "******");
  EXPECT_EQ(edit.Text(), "secret");
  // Typed characters are masked alike, and another character replaces the first.
  widget->end(false);
  QTest::keyClicks(widget, "x");
  widget->insert(QString::fromUtf8("密"));
  // One typed key plus one inserted non-ASCII character gives 6 + 1 + 1 = 8 masks.
  EXPECT_EQ(widget->displayText(), "********");
  edit.SetPasswordChar('#');
  EXPECT_EQ(widget->displayText(), "########");
  // A password character of 0 turns masking off, and the real text, including the typed
  // characters, shows again.
  edit.SetPasswordChar(0);
  EXPECT_EQ(widget->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(widget->displayText(), QString::fromUtf8("secretx密"));
}

TEST(ComboBox, ItemsAreALiveViewAndAddingKeepsTheText) {
  TComboBox combo(nullptr);
  auto* widget = static_cast<QComboBox*>(combo.Widget());
  EXPECT_TRUE(widget->isEditable());
  combo.SetText("typed");
  TStrings& items = combo.Items();
  // Add returns the index of the new item, counting from 0.
  EXPECT_EQ(items.Add("master"), 0);
  EXPECT_EQ(items.Add(Utf8ToAnsi("销售库")), 1);
  // Adding items leaves the typed edit text as it was.
  EXPECT_EQ(combo.Text(), "typed");
  EXPECT_EQ(widget->count(), 2);
  EXPECT_EQ(widget->itemText(1), QString::fromUtf8("销售库"));
  // An item added straight to the QComboBox shows up through TStrings, because both read one list.
  widget->addItem("model");  // the widget's list is the same list
  EXPECT_EQ(items.Count(), 3);
  EXPECT_EQ(items.Strings(2), "model");
  // Index 3 is one past the last item and throws ERangeError.
  EXPECT_THROW(items.Strings(3), ERangeError);
  // Text ends every item with CRLF, the last one too.
  EXPECT_EQ(items.Text(), "master\r\n" + Utf8ToAnsi("销售库") + "\r\nmodel\r\n");

  // An empty text stays empty too.
  TComboBox empty(nullptr);
  // Adding the first item must not put that item into an empty text.
  empty.Items().Add("first");
  EXPECT_EQ(empty.Text(), "");
}

// Clearing the combo and clearing only its Items each empty both the text and the list.
TEST(ComboBox, ClearEmptiesTextAndList) {
  TComboBox combo(nullptr);
  combo.Items().Add("a");
  combo.SetText("b");
  combo.Clear();
  EXPECT_EQ(combo.Text(), "");
  EXPECT_EQ(combo.Items().Count(), 0);
  combo.Items().Add("a");
  combo.SetText("b");
  combo.Items().Clear();
  EXPECT_EQ(combo.Text(), "");
  EXPECT_EQ(combo.Items().Count(), 0);
}

TEST(ComboBox, OnDropDownRunsBeforeTheListOpensAndFillsIt) {
  TForm form(nullptr);
  auto* combo = new TComboBox(&form);
  combo->SetParent(&form);
  combo->SetBounds(10, 10, 121, 23);
  bool openWhenCalled = true;
  // The handler records whether the popup was already visible, then refills the list. The check
  // below then shows that it ran before the popup opened and that the popup lists the new items.
  combo->OnDropDown = [&](TObject* sender) {
    EXPECT_EQ(sender, combo);
    openWhenCalled = static_cast<QComboBox*>(combo->Widget())->view()->isVisible();
    combo->Clear();
    combo->Items().Add("master");
    combo->Items().Add("demo");
  };
  form.Show();
  auto* widget = static_cast<QComboBox*>(combo->Widget());
  widget->showPopup();
  // Settle lets pending events run before the popup's visibility is checked.
  Settle();
  EXPECT_FALSE(openWhenCalled);
  EXPECT_TRUE(widget->view()->isVisible());
  EXPECT_EQ(widget->view()->model()->rowCount(), 2);
  widget->hidePopup();
  // Choosing an item puts it into the text.
  widget->showPopup();
  // Selecting row 1 and pressing Return must put "demo" into the text.
  widget->view()->setCurrentIndex(widget->model()->index(1, 0));
  QTest::keyClick(widget->view(), Qt::Key_Return);
  EXPECT_EQ(combo->Text(), "demo");
}

TEST(ComboBox, AnErrorInOnDropDownGoesToTheErrorBox) {
  ScriptedDialogs dialogs;
  // The scripted presenter answers the error box with IDOK.
  dialogs.AnswerBox(IDOK);
  TComboBox combo(nullptr);
  combo.OnDropDown = [](TObject*) { throw Exception("No list"); };
  static_cast<QComboBox*>(combo.Widget())->showPopup();
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  // The box shows the exception message with a period added.
  EXPECT_EQ(dialogs.Boxes()[0].text, "No list.");
  static_cast<QComboBox*>(combo.Widget())->hidePopup();
}

TEST(ComboBox, TypedTextIsCompletedFromTheItems) {
  TForm form(nullptr);
  auto* combo = new TComboBox(&form);
  combo->SetParent(&form);
  combo->Items().Add("master");
  combo->Items().Add("msdb");
  form.Show();
  combo->SetFocus();
  Settle();
  QTest::keyClicks(static_cast<QComboBox*>(combo->Widget())->lineEdit(), "mas");
  // Only "master" begins with "mas", so the typed text is completed to it.
  EXPECT_EQ(combo->Text(), "master");
}

TEST(FileDialogs, ExecuteAsksThePresenterAndTakesTheChosenName) {
  ScriptedDialogs dialogs;
  // The presenter's answers are queued in call order: a chosen path for the save, then a cancel
  // for the open.
  dialogs.AnswerFileDialog("/srv/backups/20261215_demo.bak").AnswerFileDialog(std::nullopt);
  TSaveDialog save(nullptr);
  save.SetInitialDir("/opt/corvan/");
  save.SetFileName("20261215_demo.bak");
  // A trailing slash is dropped, but "/" on its own stays as it is.
  EXPECT_EQ(save.InitialDir(), "/opt/corvan");
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), "/srv/backups/20261215_demo.bak");
  TOpenDialog open(nullptr);
  open.SetInitialDir("/");
  EXPECT_EQ(open.InitialDir(), "/");
  open.SetInitialDir("");
  open.SetFileName("old.bak");
  // When the dialog is cancelled, Execute returns false and the earlier FileName stays.
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName(), "old.bak");
  // Each record holds the kind, initial folder and file name handed to the presenter, in call
  // order.
  EXPECT_EQ(dialogs.FileDialogs(), (std::vector<FileDialogRecord>{
                                       {TFileDialogKind::Save, "/opt/corvan", "20261215_demo.bak"},
                                       {TFileDialogKind::Open, "", "old.bak"}}));
}

TEST(Components, AnOwnerFreesWhatItOwnsAndAFreedComponentLeavesIt) {
  TForm form(nullptr);
  auto* a = new TButton(&form);
  auto* b = new TEdit(&form);
  EXPECT_EQ(form.ComponentCount(), 2);
  // Deleting an owned component removes it from its owner, and the remaining one moves to index 0.
  delete a;
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), b);
  EXPECT_THROW(form.Components(1), ERangeError);
}

TEST(TabOrder, SettingOneShiftsTheOthers) {
  TForm form(nullptr);
  auto* a = new TButton(&form);
  auto* b = new TButton(&form);
  auto* c = new TButton(&form);
  for (TButton* button : {a, b, c})
    button->SetParent(&form);
  // Moving c to 0 pushes a and b up to 1 and 2.
  c->SetTabOrder(0);
  EXPECT_EQ(c->TabOrder(), 0);
  EXPECT_EQ(a->TabOrder(), 1);
  EXPECT_EQ(b->TabOrder(), 2);
  // An order past the end stops at the last place, 2, and b moves down to 1.
  a->SetTabOrder(99);
  EXPECT_EQ(a->TabOrder(), 2);
  EXPECT_EQ(b->TabOrder(), 1);
}

}  // namespace
