// The drive box and the directory list on Linux.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "CodePage.h"
#include "FileCtrl.h"
#include "Forms.h"
#include "GuiDriver.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"

using corvan::test::ScriptedDialogs;
using corvan::test::TempFolder;

namespace {

// The expected list starts with "/" and then gives the /dev-backed ext4 and vfat mounts in sorted
// order. It leaves out overlay, proc, tmpfs, nfs (even on /dev/nbd0), cifs, fuse.sshfs and the
// squashfs loop device. The repeated /dev/sda1 line and the second mount on "/" appear only once,
// the escaped "\040" becomes a space, and the "garbage" line is skipped.
TEST(LocalDriveRoots, RootFirstThenBlockDeviceFileSystemsEachOnce) {
  const char* mounts =
      "overlay / overlay rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "tmpfs /dev tmpfs rw,nosuid 0 0\n"
      "/dev/sda1 /home ext4 rw,relatime 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "//nas/share /mnt/smb cifs rw 0 0\n"
      "/dev/nbd0 /mnt/remote nfs rw 0 0\n"
      "/dev/fuse /mnt/ssh fuse.sshfs rw 0 0\n"
      "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
      "/dev/sda1 /home ext4 rw,relatime 0 0\n"
      "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
      "/dev/sdc1 / ext4 rw 0 0\n"
      "garbage\n";
  EXPECT_EQ(LocalDriveRoots(mounts),
            (std::vector<QString>{"/", "/boot/efi", "/home", "/media/usb stick"}));
  // An empty table still yields the root, so the list of roots is never empty.
  EXPECT_EQ(LocalDriveRoots(""), (std::vector<QString>{"/"}));
}

TEST(LocalDriveRoots, OfThisSystemStartWithTheRootAndAreFolders) {
  // Uses the real mount table, so only properties that hold on any machine are checked: the root
  // comes first and every entry exists as a folder.
  const std::vector<QString> roots = LocalDriveRoots();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.front(), "/");
  for (const QString& root : roots)
    EXPECT_TRUE(QFileInfo(root).isDir()) << root.toStdString();
}

TEST(ScopedMountTableReader, NestedReadersGiveBackTheReaderBeforeThem) {
  TempFolder temp;
  // canonical resolves symlinks and dots, so the expected strings compare equal to a fully
  // resolved path.
  const QString root = QString::fromStdString(std::filesystem::canonical(temp.Path()).string());
  ASSERT_TRUE(QDir().mkpath(root + "/outer"));
  // Read before any scoped reader is installed, to check at the end that the outer reader restored
  // this exact result.
  const std::vector<QString> real = LocalDriveRoots();
  {
    // While this reader is in scope, LocalDriveRoots() parses the lambda's one-line table instead
    // of the system's.
    ScopedMountTableReader outer(
        [&] { return "/dev/sdx " + (root + "/outer").toStdString() + " ext4 rw 0 0\n"; });
    EXPECT_EQ(LocalDriveRoots(), (std::vector<QString>{"/", root + "/outer"}));
    {
      // A reader that yields nothing hides the outer one completely: only "/" is left, as with an
      // empty table.
      ScopedMountTableReader unreadable([] { return std::string(); });
      EXPECT_EQ(LocalDriveRoots(), std::vector<QString>{"/"});
    }
    // Leaving the inner scope puts the outer reader back, not the system one.
    EXPECT_EQ(LocalDriveRoots(), (std::vector<QString>{"/", root + "/outer"}));
  }
  EXPECT_EQ(LocalDriveRoots(), real);
}

class DirectoryList : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetDirectory changes the process's current directory, so it is saved here and restored in
    // TearDown for the tests that follow.
    savedCwd_ = std::filesystem::current_path();
    root_ = QString::fromStdString(std::filesystem::canonical(temp_.Path()).string());
    // ".hidden" and "file.txt" exist only to check that the list leaves them out. "b/inner" gives
    // a second level for entering and going back up, and the non-ASCII name checks the Gbk round
    // trip.
    for (const char* folder : {"b", "A", "c", ".hidden", "数据", "b/inner"})
      ASSERT_TRUE(QDir().mkpath(root_ + "/" + QString::fromUtf8(folder)));
    std::ofstream(temp_.Path() / "file.txt") << "not a folder";
    list_ = new TDirectoryListBox(&form_);
    list_->SetParent(&form_);
    list_->SetBounds(8, 56, 265, 209);
    // Records the directory at each change event and checks the sender, so tests can count events
    // and see the value they carried.
    list_->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, list_);
      changes_.push_back(list_->Directory());
    };
    form_.SetClientSize(300, 300);
    form_.Show();
  }
  void TearDown() override { std::filesystem::current_path(savedCwd_); }

  // The list takes and returns AnsiString, so every expected path goes from UTF-16 through
  // WideToAnsi.
  AnsiString Gbk(const QString& path) const { return WideToAnsi(path.toStdU16String()); }
  QListWidget* Widget() const { return static_cast<QListWidget*>(list_->Widget()); }
  QStringList Entries() const {
    QStringList texts;
    for (int row = 0; row < Widget()->count(); ++row)
      texts << Widget()->item(row)->text();
    return texts;
  }
  void DoubleClick(const QString& text) {
    // found.last() takes the lowest row when a name appears both in the path above and among the
    // subfolders.
    const auto found = Widget()->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    Widget()->scrollToItem(found.last());
    corvan::test::Settle();  // lets the list lay its items out
    const QPoint at = Widget()->visualItemRect(found.last()).center();
    // A real double-click: the first click, then the double-click event (QTest's double-click
    // alone sends only the latter).
    QTest::mouseClick(Widget()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Widget()->viewport(), Qt::LeftButton, {}, at);
  }

  TempFolder temp_;
  std::filesystem::path savedCwd_;
  QString root_;
  TForm form_{nullptr};
  TDirectoryListBox* list_ = nullptr;
  std::vector<AnsiString> changes_;
};

TEST_F(DirectoryList, ShowsThePathFromTheRootDownThenTheVisibleSubFoldersSorted) {
  list_->SetDirectory(Gbk(root_));
  // Expected rows: "/", then each component of root_ in turn, then the subfolders sorted with
  // neither ".hidden" nor the file among them.
  QStringList expected = root_.split('/', Qt::SkipEmptyParts);
  expected.prepend("/");
  expected << "A"
           << "b"
           << "c" << QString::fromUtf8("数据");
  EXPECT_EQ(Entries(), expected);
  // The selected row is the folder itself, which is the last path component, not its first
  // subfolder.
  EXPECT_EQ(Widget()->currentItem()->text(), root_.section('/', -1));
}

TEST_F(DirectoryList, DirectoryIsAFullPathWithoutTrailingSlashAndBecomesTheCurrentDirectory) {
  const struct {
    QString set;
    QString directory;
  } cases[] = {
      {root_, root_},
      {"/", "/"},
      {root_ + "/", root_},
      {root_ + "//b/./inner/..", root_ + "/b"},
      {"inner", root_ + "/b/inner"},  // relative to the current directory
      {root_ + "/" + QString::fromUtf8("数据"), root_ + "/" + QString::fromUtf8("数据")},
  };
  for (const auto& c : cases) {
    changes_.clear();
    list_->SetDirectory(Gbk(c.set));
    EXPECT_EQ(list_->Directory(), Gbk(c.directory)) << c.set.toStdString();
    EXPECT_EQ(QDir::currentPath(), c.directory);
    // Each case starts somewhere else, so each gives exactly one event carrying the normalised
    // path.
    EXPECT_EQ(changes_, std::vector<AnsiString>{Gbk(c.directory)});
  }
  // The folder the list shows already, in any spelling, is no change: no event, and the
  // current directory stays where something else moved it.
  changes_.clear();
  // Moves the current directory away from what the list shows, to check that a no-op SetDirectory
  // does not move it back.
  ASSERT_TRUE(QDir::setCurrent(root_));
  list_->SetDirectory(Gbk(root_ + "/" + QString::fromUtf8("数据") + "/"));
  list_->SetDirectory(Gbk(root_ + "/./" + QString::fromUtf8("数据")));
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(QDir::currentPath(), root_);
  EXPECT_EQ(list_->Directory(), Gbk(root_ + "/" + QString::fromUtf8("数据")));
}

TEST_F(DirectoryList, AFolderThatCannotBeEnteredRaisesAndChangesNothing) {
  list_->SetDirectory(Gbk(root_));
  changes_.clear();
  const QStringList before = Entries();
  // A missing path and a regular file must both throw EInOutError, and the directory, the current
  // directory and the rows must stay as they were.
  for (const QString& bad : {root_ + "/missing", root_ + "/file.txt"}) {
    EXPECT_THROW(list_->SetDirectory(Gbk(bad)), EInOutError) << bad.toStdString();
    EXPECT_EQ(list_->Directory(), Gbk(root_));
    EXPECT_EQ(QDir::currentPath(), root_);
    EXPECT_EQ(Entries(), before);
  }
  EXPECT_TRUE(changes_.empty());
}

TEST_F(DirectoryList, OpeningAnEntryMakesItTheFolder) {
  list_->SetDirectory(Gbk(root_));
  changes_.clear();
  // The selected row is the current folder, so opening it must fire no event.
  DoubleClick(root_.section('/', -1));  // the folder it shows: no change
  EXPECT_TRUE(changes_.empty());
  DoubleClick("b");
  EXPECT_EQ(list_->Directory(), Gbk(root_ + "/b"));
  EXPECT_EQ(QDir::currentPath(), root_ + "/b");
  DoubleClick("inner");
  EXPECT_EQ(list_->Directory(), Gbk(root_ + "/b/inner"));
  // An entry of the path above goes back up; the first one is the root.
  DoubleClick(root_.section('/', -1));
  EXPECT_EQ(list_->Directory(), Gbk(root_));
  DoubleClick(QString::fromUtf8("数据"));
  EXPECT_EQ(list_->Directory(), Gbk(root_ + "/" + QString::fromUtf8("数据")));
  DoubleClick("/");
  EXPECT_EQ(list_->Directory(), "/");
  // One event each for b, inner, root_, the non-ASCII folder and "/".
  EXPECT_EQ(changes_.size(), 5u);
  // Enter opens the selected entry too.
  list_->SetDirectory(Gbk(root_));
  Widget()->setCurrentItem(Widget()->findItems("c", Qt::MatchExactly).front());
  QTest::keyClick(Widget(), Qt::Key_Return);
  EXPECT_EQ(list_->Directory(), Gbk(root_ + "/c"));
}

TEST_F(DirectoryList, AnEntryThatCannotBeOpenedShowsTheErrorAndTheListKeepsItsFolder) {
  ScriptedDialogs dialogs;
  dialogs.AnswerBox(IDOK);
  list_->SetDirectory(Gbk(root_));
  changes_.clear();
  // Removed after the list was filled, so "c" is still shown but can no longer be entered.
  ASSERT_TRUE(QDir(root_).rmdir("c"));
  DoubleClick("c");
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  // The box text is the system's message for ENOENT with a dot appended, and the box is captioned
  // with the application title.
  EXPECT_EQ(dialogs.Boxes()[0].text, AnsiString(std::strerror(ENOENT)) + ".");
  EXPECT_EQ(dialogs.Boxes()[0].caption, Application->Title());
  EXPECT_EQ(dialogs.Boxes()[0].flags, MB_ICONERROR);
  EXPECT_EQ(list_->Directory(), Gbk(root_));
  EXPECT_EQ(QDir::currentPath(), root_);
  EXPECT_TRUE(changes_.empty());
}

TEST_F(DirectoryList, TheDriveBoxFollowsTheListToTheDriveHoldingItsFolder) {
  auto* drives = new TDriveComboBox(&form_);
  drives->SetParent(&form_);
  drives->SetDirList(list_);
  for (const QString& folder : {root_, QString("/")}) {
    list_->SetDirectory(Gbk(folder));
    const QString drive = QString::fromStdU16String(AnsiToWide(drives->Drive()));
    // The drive must be "/" or a prefix of the folder ending at a "/", so a drive such as "/home"
    // cannot match "/homework".
    EXPECT_TRUE(drive == "/" || folder == drive || folder.startsWith(drive + "/"))
        << drive.toStdString() << " for " << folder.toStdString();
  }
  EXPECT_EQ(drives->Drive(), "/");
}

// Drives of the test's own: besides "/", two folders of a temporary folder, each named in the
// mount table as a file system on a device; the table's readings are counted. The current
// directory is a folder on the first of them.
class DrivesOfTheirOwn : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCwd_ = std::filesystem::current_path();
    root_ = QString::fromStdString(std::filesystem::canonical(temp_.Path()).string());
    // "one/deep" gives the first drive a folder below its root. Starting the current directory
    // there shows how a drive's first row is its full path.
    for (const char* folder : {"one/deep", "two"})
      ASSERT_TRUE(QDir().mkpath(root_ + "/" + folder));
    for (const char* drive : {"one", "two"})
      mounts_ += "/dev/sdx " + (root_ + "/" + drive).toStdString() + " ext4 rw 0 0\n";
    ASSERT_TRUE(QDir::setCurrent(root_ + "/one/deep"));
  }
  void TearDown() override { std::filesystem::current_path(savedCwd_); }

  // A list made in form and placed there; fills_ counts its fillings from its making on.
  TDirectoryListBox* PlacedList(TForm& form) {
    auto* list = new TDirectoryListBox(&form);
    auto* widget = static_cast<QListWidget*>(list->Widget());
    // A list that holds entries already was filled while it was being made.
    fills_ = widget->count() > 0 ? 1 : 0;
    // Each reset of the widget's model counts as one filling.
    QObject::connect(widget->model(), &QAbstractItemModel::modelReset, [this] { ++fills_; });
    list->SetParent(&form);
    list->SetBounds(8, 56, 265, 209);
    return list;
  }
  // As the folder dialog builds them: the drive box, then the list, linked, and only then shown.
  TDirectoryListBox* LinkedList() {
    drives_ = new TDriveComboBox(&form_);
    drives_->SetParent(&form_);
    TDirectoryListBox* list = PlacedList(form_);
    // The list is linked before form_.Show(), so its first filling can use the box's drives.
    drives_->SetDirList(list);
    form_.Show();
    return list;
  }
  static QStringList Entries(const TDirectoryListBox& list) {
    const auto* widget = static_cast<QListWidget*>(list.Widget());
    QStringList texts;
    for (int row = 0; row < widget->count(); ++row)
      texts << widget->item(row)->text();
    return texts;
  }
  static QString Current(const TDirectoryListBox& list) {
    const QListWidgetItem* item = static_cast<QListWidget*>(list.Widget())->currentItem();
    return item ? item->text() : QString();
  }
  QStringList DriveItems() const {
    auto* combo = static_cast<QComboBox*>(drives_->Widget());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
      items << combo->itemText(i);
    return items;
  }
  // The operator picks the drive in the box.
  void Choose(const QString& drive) {
    auto* combo = static_cast<QComboBox*>(drives_->Widget());
    const int index = combo->findText(drive);
    ASSERT_GE(index, 0) << drive.toStdString();
    combo->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which is QComboBox's user-choice signal, so
    // it is emitted here as the operator's pick would.
    emit combo->activated(index);
  }
  QString Drive() const { return QString::fromStdU16String(AnsiToWide(drives_->Drive())); }
  static QString Folder(const TDirectoryListBox& list) {
    return QString::fromStdU16String(AnsiToWide(list.Directory()));
  }

  TempFolder temp_;
  std::filesystem::path savedCwd_;
  QString root_;
  std::string mounts_;
  int reads_ = 0;
  int fills_ = 0;
  // Declared after mounts_ and reads_ and before form_, so the reader is installed before any
  // control exists and is destroyed only after the form.
  ScopedMountTableReader reader_{[this] {
    ++reads_;
    return mounts_;
  }};
  TForm form_{nullptr};
  TDriveComboBox* drives_ = nullptr;
};

TEST_F(DrivesOfTheirOwn, ALinkedListIsFilledOnceShownFromTheBoxsDrivesWithoutATableOfItsOwn) {
  const TDirectoryListBox* list = LinkedList();
  // One reading only: the linked list uses the box's drives instead of reading the table again.
  EXPECT_EQ(reads_, 1) << "the drive box's reading only";
  EXPECT_EQ(fills_, 1);
  EXPECT_EQ(DriveItems(), (QStringList{"/", root_ + "/one", root_ + "/two"}));
  EXPECT_EQ(Drive(), root_ + "/one");
  // On a drive other than "/", the first row is the drive's full path, followed by the folders
  // below it.
  EXPECT_EQ(Entries(*list), (QStringList{root_ + "/one", "deep"}));
  EXPECT_EQ(Current(*list), "deep");
}

TEST_F(DrivesOfTheirOwn, AListOnItsOwnReadsTheTableItselfWhenFirstShown) {
  const TDirectoryListBox* list = PlacedList(form_);
  form_.Show();
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(fills_, 1);
  // Unlinked, the list reads the table itself on Show and still fills only once.
  EXPECT_EQ(Entries(*list), (QStringList{root_ + "/one", "deep"}));
  EXPECT_EQ(Current(*list), "deep");
}

TEST_F(DrivesOfTheirOwn, ChoosingADriveGoesToTheFolderLastShownOnIt) {
  TDirectoryListBox* list = LinkedList();
  std::vector<QString> changes;
  list->OnChange = [&](TObject*) { changes.push_back(Folder(*list)); };
  const struct {
    QString drive;
    QString folder;
  } choices[] = {
      {root_ + "/two", root_ + "/two"},  // not shown before: its root
      {"/", "/"},
      {root_ + "/one", root_ + "/one/deep"},
  };
  for (const auto& c : choices) {
    changes.clear();
    Choose(c.drive);
    EXPECT_EQ(Folder(*list), c.folder) << c.drive.toStdString();
    EXPECT_EQ(QDir::currentPath(), c.folder);
    EXPECT_EQ(Drive(), c.drive);
    EXPECT_EQ(changes, std::vector<QString>{c.folder});
  }

  // A drive gone since the box listed it: the error box, and the list and the box stay.
  ScriptedDialogs dialogs;
  dialogs.AnswerBox(IDOK);
  // root_/two stays in the box's list although the folder no longer exists.
  ASSERT_TRUE(QDir(root_ + "/two").removeRecursively());
  changes.clear();
  Choose(root_ + "/two");
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].text, AnsiString(std::strerror(ENOENT)) + ".");
  EXPECT_EQ(Folder(*list), root_ + "/one/deep");
  EXPECT_EQ(QDir::currentPath(), root_ + "/one/deep");
  // The box falls back to the drive of the folder the list kept.
  EXPECT_EQ(Drive(), root_ + "/one");
  EXPECT_TRUE(changes.empty());
}

}  // namespace
