// The drive box and the directory list of a folder dialog, on Linux.
//
// The "drives" are the roots of the mounted local file systems, "/" first. The directory list
// shows its folder's path from the drive's root down with that folder's sub-folders below;
// opening an entry (double-click, or Enter when the window has no default button to press)
// makes it the folder. Every change of the folder, whoever causes it, makes it the process's
// current directory and fires OnChange.
//
// Paths at this interface are GBK text, like every other text of the program; a folder name
// GBK cannot hold shows, and is handed back, with "?" in its place.
// Ownership and thread as in Controls.h.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Controls.h"

class QComboBox;
class QListWidget;
class TDirectoryListBox;

// The mount points of the local file systems in a /proc/self/mounts text: "/" first, then the
// others in order, each once. Only file systems on a block device count (so no pseudo file
// system and no tmpfs), and no network file system even when it names one.
std::vector<QString> LocalDriveRoots(std::string_view mountsText);
// The same for the running system, leaving out mount points that are not folders (files
// mounted over files); "/" alone when the mount table cannot be read.
std::vector<QString> LocalDriveRoots();

// Gives the text of the mount table, "" when it cannot be read.
using MountTableReader = std::function<std::string()>;
// Test seam: while the guard lives, LocalDriveRoots() takes the mount table from read instead of
// /proc/self/mounts, so that a test decides which drives there are and sees every reading of the
// table; then the reader in force before comes back (the system's, unless guards are nested).
// Guards end in the reverse order of their making. Not thread-safe: make one before the code
// under test runs.
class ScopedMountTableReader {
 public:
  explicit ScopedMountTableReader(MountTableReader read);
  ~ScopedMountTableReader();
  ScopedMountTableReader(const ScopedMountTableReader&) = delete;
  ScopedMountTableReader& operator=(const ScopedMountTableReader&) = delete;

 private:
  MountTableReader previous_;
};

class TDriveComboBox : public TWinControl {
 public:
  explicit TDriveComboBox(TComponent* owner);
  ~TDriveComboBox() override;

  // The root of the selected drive.
  AnsiString Drive() const;
  // Links the box to a directory list: choosing a drive moves the list to the folder it last
  // showed on that drive (the root at first), and the list moves the box to the drive holding
  // its folder. A drive that cannot be entered raises EInOutError to the default error box;
  // the list keeps its folder and the box goes back to the list's drive.
  void SetDirList(TDirectoryListBox* dirList);

 private:
  friend class TDirectoryListBox;
  void ShowDriveOf(const QString& directory);
  void DriveChosen(int index);

  QComboBox* combo_;
  std::vector<QString> roots_;
  std::map<QString, QString> lastFolderOnDrive_;
  TDirectoryListBox* dirList_ = nullptr;
};

class TDirectoryListBox : public TWinControl {
 public:
  // Starts at the current directory, without changing it and without OnChange. Its entries are
  // made when it first comes on the screen, or earlier when its folder changes before then.
  explicit TDirectoryListBox(TComponent* owner);
  ~TDirectoryListBox() override;

  // The folder as a full path: "/" alone for the root, no trailing "/" otherwise.
  AnsiString Directory() const;
  // Makes path (full, or relative to the current directory) the folder and the current
  // directory and fires OnChange. The folder the list shows already is no change: nothing
  // happens then, not even OnChange. Raises EInOutError with the system's reason when the
  // folder cannot be entered; nothing changes then.
  void SetDirectory(const AnsiString& path);

  TNotifyEvent OnChange;

 private:
  friend class TDriveComboBox;
  void ChangeDirectory(const QString& path);
  void Fill();

  QListWidget* list_;
  QString directory_;
  bool filled_ = false;
  TDriveComboBox* driveBox_ = nullptr;
};
