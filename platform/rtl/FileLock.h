// An exclusive advisory lock (flock) for one read-change-replace of a store that other processes
// change too. Both stores are replaced by a rename, so they read whole without a lock; what the
// lock keeps whole is a change: a second writer reads only after the first has replaced the file.
//
// The wait is polled, not blocking: every store is written on the GUI thread, and a holder that
// never lets go must not hold the window still for longer than the caller's bound.
//
// Ownership: the object owns the descriptor it locks through; the destructor closes it, which
// lets the lock go. Neither copyable nor movable: the factories' results are taken as they are.
// Thread: one object per thread; the lock is per open descriptor, so two objects in one process
// exclude each other as two processes do.
#pragma once

#include <chrono>

#include "SysUtils.h"

class FileLock {
 public:
  // The lock on the lock file at path, created (mode 0600) when it is missing, as a store that
  // keeps its lock in a file of its own beside it does.
  static FileLock OnLockFile(const AnsiString& path, std::chrono::milliseconds wait);
  // The lock on the folder at path itself, which leaves nothing behind in it.
  static FileLock OnFolder(const AnsiString& path, std::chrono::milliseconds wait);

  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // True when the lock was taken within the wait; false when another holder kept it all along.
  bool Held() const { return held_; }

 private:
  // Takes over fd (-1: open failed with errno) and tries for the lock for at most wait. Raises
  // EInOutError, naming path, when the file cannot be opened or locked for any reason but
  // another holder.
  FileLock(int fd, const AnsiString& path, std::chrono::milliseconds wait);

  int fd_;
  bool held_ = false;
};
