#include "FileCtrl.h"

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <utility>

#include "UiText.h"

namespace {

constexpr int kLevelRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kIndentPixels = 10;

// The mount table writes blanks, tabs, line breaks and backslashes in a path as \ooo.
std::string DecodeMountField(std::string_view field) {
  std::string decoded;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      decoded += static_cast<char>(std::stoi(std::string(field.substr(i + 1, 3)), nullptr, 8));
      i += 3;
    } else {
      decoded += field[i];
    }
  }
  return decoded;
}

bool IsNetworkFileSystem(const std::string& type) {
  static const std::set<std::string> kNetwork = {
      "nfs",  "nfs4",      "cifs",   "smb3", "smbfs", "ncpfs", "afs",   "coda",
      "ceph", "glusterfs", "lustre", "gfs2", "ocfs2", "9p",    "davfs", "sshfs"};
  if (kNetwork.count(type))
    return true;
  // FUSE file systems name themselves "fuse.<name>"; those that reach other machines.
  return type.rfind("fuse.", 0) == 0 && kNetwork.count(type.substr(5)) != 0;
}

// The drive holding path: the longest root that is path itself or a folder above it.
QString RootOf(const QString& path, const std::vector<QString>& roots) {
  QString best = "/";
  for (const QString& root : roots) {
    const bool holds = root == "/" || path == root || path.startsWith(root + "/");
    if (holds && root.size() > best.size())
      best = root;
  }
  return best;
}

std::string ReadSystemMountTable() {
  std::ifstream file("/proc/self/mounts");
  std::stringstream text;
  if (file)
    text << file.rdbuf();
  return text.str();
}

MountTableReader& MountTableReaderInForce() {
  static MountTableReader reader = ReadSystemMountTable;
  return reader;
}

QString CleanAbsolute(const QString& path) {
  return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Indents each entry by its depth below the drive's root, as the folder tree reads.
class IndentDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.adjust(index.data(kLevelRole).toInt() * kIndentPixels, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
};

class FolderListWidget final : public QListWidget {
 public:
  // onFirstShow runs once, when the list first comes on the screen, before it is painted.
  explicit FolderListWidget(std::function<void()> onFirstShow)
      : onFirstShow_(std::move(onFirstShow)) {}

 protected:
  void showEvent(QShowEvent* event) override {
    if (onFirstShow_)
      std::exchange(onFirstShow_, nullptr)();
    QListWidget::showEvent(event);
  }

  // Enter goes to the window first, so that in a dialog it presses the default button, as it
  // does from any other control there; only when the window leaves it does Enter open the entry.
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && window() != this) {
      QKeyEvent forWindow(event->type(), event->key(), event->modifiers(), event->text(),
                          event->isAutoRepeat(), static_cast<ushort>(event->count()));
      QApplication::sendEvent(window(), &forWindow);
      if (forWindow.isAccepted())
        return;
    }
    QListWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> onFirstShow_;
};

}  // namespace

std::vector<QString> LocalDriveRoots(std::string_view mountsText) {
  std::vector<QString> roots = {"/"};
  std::istringstream lines{std::string(mountsText)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type))
      continue;
    if (device.rfind("/dev/", 0) != 0 || IsNetworkFileSystem(type) || type == "squashfs")
      continue;
    const QString root = QDir::cleanPath(QFile::decodeName(DecodeMountField(mountPoint).c_str()));
    if (std::find(roots.begin(), roots.end(), root) == roots.end())
      roots.push_back(root);
  }
  std::sort(roots.begin() + 1, roots.end());
  return roots;
}

std::vector<QString> LocalDriveRoots() {
  std::vector<QString> roots = LocalDriveRoots(MountTableReaderInForce()());
  std::erase_if(roots, [](const QString& root) { return !QFileInfo(root).isDir(); });
  if (roots.empty() || roots.front() != "/")
    roots.insert(roots.begin(), "/");
  return roots;
}

ScopedMountTableReader::ScopedMountTableReader(MountTableReader read)
    : previous_(std::exchange(MountTableReaderInForce(), std::move(read))) {}

ScopedMountTableReader::~ScopedMountTableReader() {
  MountTableReaderInForce() = std::move(previous_);
}

// ---- TDriveComboBox ------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(TComponent* owner)
    : TWinControl(owner, new QComboBox), roots_(LocalDriveRoots()) {
  combo_ = static_cast<QComboBox*>(Widget());
  const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const QString& root : roots_)
    combo_->addItem(icon, root);
  ShowDriveOf(CleanAbsolute("."));
  QObject::connect(combo_, &QComboBox::activated,
                   [this](int index) { RunGuarded([&] { DriveChosen(index); }); });
}

TDriveComboBox::~TDriveComboBox() {
  if (dirList_)
    dirList_->driveBox_ = nullptr;
}

AnsiString TDriveComboBox::Drive() const {
  return FromQString(combo_->currentText());
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) {
  if (dirList_)
    dirList_->driveBox_ = nullptr;
  dirList_ = dirList;
  if (dirList_) {
    dirList_->driveBox_ = this;
    // A list not filled yet lists from this box's drives when it is; one that shows its path
    // already may have started it from another drive.
    if (dirList_->filled_)
      dirList_->Fill();
    ShowDriveOf(dirList_->directory_);
  }
}

void TDriveComboBox::ShowDriveOf(const QString& directory) {
  const QString root = RootOf(directory, roots_);
  lastFolderOnDrive_[root] = directory;
  const auto at = std::find(roots_.begin(), roots_.end(), root);
  combo_->setCurrentIndex(static_cast<int>(at - roots_.begin()));
}

void TDriveComboBox::DriveChosen(int index) {
  if (!dirList_ || index < 0 || index >= static_cast<int>(roots_.size()))
    return;
  const QString root = roots_[static_cast<size_t>(index)];
  const auto remembered = lastFolderOnDrive_.find(root);
  const QString target = remembered != lastFolderOnDrive_.end() ? remembered->second : root;
  try {
    dirList_->ChangeDirectory(target);
  } catch (...) {
    ShowDriveOf(dirList_->directory_);
    throw;
  }
}

// ---- TDirectoryListBox ---------------------------------------------------------------------

// Filled when it first comes on the screen, not here: a drive box linked to it before then lends
// it its drives, so the mount table is not read a second time, and a folder set before then (as
// a dialog sets the one to offer) is listed once instead of twice.
TDirectoryListBox::TDirectoryListBox(TComponent* owner)
    : TWinControl(owner, new FolderListWidget([this] {
                    if (!filled_)
                      Fill();
                  })),
      directory_(CleanAbsolute(".")) {
  list_ = static_cast<QListWidget*>(Widget());
  list_->setItemDelegate(new IndentDelegate(list_));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  QObject::connect(list_, &QListWidget::itemActivated, [this](QListWidgetItem* item) {
    const QString path = item->data(kPathRole).toString();
    RunGuarded([&] { ChangeDirectory(path); });
  });
}

TDirectoryListBox::~TDirectoryListBox() {
  if (driveBox_)
    driveBox_->dirList_ = nullptr;
}

AnsiString TDirectoryListBox::Directory() const {
  return FromQString(directory_);
}

void TDirectoryListBox::SetDirectory(const AnsiString& path) {
  ChangeDirectory(ToQString(path));
}

void TDirectoryListBox::ChangeDirectory(const QString& path) {
  const QString target = CleanAbsolute(path);
  if (target == directory_)
    return;
  if (::chdir(QFile::encodeName(target).constData()) != 0)
    throw EInOutError(std::strerror(errno));
  directory_ = target;
  Fill();
  if (driveBox_)
    driveBox_->ShowDriveOf(directory_);
  if (OnChange)
    OnChange(this);
}

void TDirectoryListBox::Fill() {
  filled_ = true;
  list_->clear();
  const QString root = RootOf(directory_, driveBox_ ? driveBox_->roots_ : LocalDriveRoots());
  QStyle* style = list_->style();
  const QIcon openIcon = style->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style->standardIcon(QStyle::SP_DirClosedIcon);

  auto add = [&](const QString& text, const QString& path, int level, const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, text, list_);
    item->setData(kLevelRole, level);
    item->setData(kPathRole, path);
  };

  // The path from the drive's root down to the folder.
  add(root, root, 0, openIcon);
  int level = 1;
  QString path = root;
  const QString below = directory_.mid(root.size());
  for (const QString& part : below.split('/', Qt::SkipEmptyParts)) {
    path = path == "/" ? "/" + part : path + "/" + part;
    add(part, path, level++, openIcon);
  }
  list_->setCurrentRow(list_->count() - 1);

  // Its sub-folders.
  const QFileInfoList folders =
      QDir(directory_)
          .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& folder : folders) {
    const QString child =
        directory_ == "/" ? "/" + folder.fileName() : directory_ + "/" + folder.fileName();
    add(folder.fileName(), child, level, closedIcon);
  }
}
