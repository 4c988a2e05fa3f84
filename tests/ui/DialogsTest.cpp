// The production dialog presenter: the real message boxes and file dialogs, driven through their
// widgets, with Qt's own words in Simplified Chinese.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "CodePage.h"
#include "Dialogs.h"
#include "Forms.h"
#include "GuiDriver.h"
#include "TempFolder.h"

using corvan::test::TempFolder;
using corvan::test::WhenModalShown;
using corvan::test::WriteBytes;

namespace {

QStringList ButtonTexts(const QList<QAbstractButton*>& buttons) {
  QStringList texts;
  for (const QAbstractButton* button : buttons)
    texts << button->text();
  texts.sort();
  return texts;
}

TEST(QtMessageBox, ButtonsReadAsOnAChineseWorkstation) {
  const struct {
    int flags;
    QStringList buttons;  // sorted
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, {QString::fromUtf8("确定")}},
      {MB_OK | MB_ICONERROR, {QString::fromUtf8("确定")}},
      {MB_YESNO | MB_ICONINFORMATION, {QString::fromUtf8("否(&N)"), QString::fromUtf8("是(&Y)")}},
      {MB_OKCANCEL, {QString::fromUtf8("取消"), QString::fromUtf8("确定")}},
  };
  for (const auto& c : cases) {
    QStringList shown;
    WhenModalShown([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      shown = ButtonTexts(box->buttons());
      box->buttons().front()->click();
    });
    Application->MessageBox(Utf8ToAnsi("数据库备份成功！"), Utf8ToAnsi("提示信息"), c.flags);
    EXPECT_EQ(shown, c.buttons) << "flags " << c.flags;
  }
}

// What a shown file dialog was: its title, the texts of its labels and buttons, its folder and
// the name in its name field.
struct ShownFileDialog {
  QString title;
  QStringList labels;
  QStringList buttons;
  QString folder;
  QString name;
};

// Runs dialog, answering the file dialog it shows: typed (when not empty) goes into the name
// field and Enter accepts; otherwise the dialog is cancelled.
ShownFileDialog ExecuteAnswering(TFileDialog& dialog, const QString& typed, bool& chosen) {
  ShownFileDialog shown;
  WhenModalShown([&](QWidget* modal) {
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(fileDialog, nullptr);
    shown.title = fileDialog->windowTitle();
    for (const QLabel* label : fileDialog->findChildren<QLabel*>()) {
      if (!label->text().isEmpty())
        shown.labels << label->text();
    }
    shown.labels.sort();
    shown.buttons = ButtonTexts(fileDialog->findChild<QDialogButtonBox*>()->buttons());
    shown.folder = fileDialog->directory().absolutePath();
    auto* name = fileDialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    shown.name = name->text();
    if (typed.isEmpty()) {
      fileDialog->reject();
      return;
    }
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
  });
  chosen = dialog.Execute();
  return shown;
}

TEST(QtFileDialogs, SaveAndOpenSpeakChineseStartInTheFolderAndGiveTheFullPath) {
  TempFolder folder("corvan-dialogs");
  const QString path = QString::fromStdString(folder.Path().string());
  WriteBytes(folder.File("old.bak"), "");
  const QStringList labels = {QString::fromUtf8("文件名称(&N)："), QString::fromUtf8("文件类型："),
                              QString::fromUtf8("查找范围：")};

  TSaveDialog save(nullptr);
  save.SetInitialDir(folder.Path().string());
  save.SetFileName("20261215_demo.bak");
  bool chosen = false;
  ShownFileDialog shown = ExecuteAnswering(save, "new.bak", chosen);
  EXPECT_EQ(shown.title, QString::fromUtf8("另存为"));
  EXPECT_EQ(shown.buttons, (QStringList{QString::fromUtf8("保存(&S)"), QString::fromUtf8("取消")}));
  EXPECT_EQ(shown.labels, labels);
  EXPECT_EQ(shown.folder, path);
  EXPECT_EQ(shown.name, "20261215_demo.bak");
  EXPECT_TRUE(chosen);
  EXPECT_EQ(save.FileName(), folder.File("new.bak"));

  TOpenDialog open(nullptr);
  open.SetInitialDir(folder.Path().string());
  shown = ExecuteAnswering(open, "old.bak", chosen);
  EXPECT_EQ(shown.title, QString::fromUtf8("打开"));
  EXPECT_EQ(shown.buttons, (QStringList{QString::fromUtf8("取消"), QString::fromUtf8("打开(&O)")}));
  EXPECT_EQ(shown.labels, labels);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(open.FileName(), folder.File("old.bak"));

  // Cancel keeps the name that was there.
  shown = ExecuteAnswering(open, "", chosen);
  EXPECT_EQ(shown.name, "old.bak");
  EXPECT_FALSE(chosen);
  EXPECT_EQ(open.FileName(), folder.File("old.bak"));
}

// Qt's file dialog keeps its folder history in a settings file that the program does not
// write; within a run the next dialog still offers the folders of the last.
TEST(QtFileDialogs, ALaterDialogOffersTheFoldersOfAnEarlierOneInItsHistory) {
  TempFolder first("corvan-first");
  TempFolder second("corvan-second");
  TOpenDialog open(nullptr);
  bool chosen = true;
  open.SetInitialDir(first.Path().string());
  ExecuteAnswering(open, "", chosen);
  QStringList history;
  WhenModalShown([&](QWidget* modal) {
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(fileDialog, nullptr);
    history = fileDialog->history();
    fileDialog->reject();
  });
  open.SetInitialDir(second.Path().string());
  open.Execute();
  EXPECT_TRUE(history.contains(QString::fromStdString(first.Path().string())))
      << history.join(", ").toStdString();
}

}  // namespace
