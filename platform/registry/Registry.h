// TRegistry: the registry accessor, over a store of one file per root key.
//
// Each root key is one hive file in the registry export text format (RegFile.h), which an
// administrator can import on Windows and a peer can read:
//   HKEY_LOCAL_MACHINE  $CORVAN_REGISTRY_FILE when set and not empty, otherwise
//                       /var/lib/corvan/registry/HKEY_LOCAL_MACHINE.reg. Like the real hive,
//                       only an administrator may write there unless the folder is given to
//                       someone else.
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/corvan/registry/HKEY_CURRENT_USER.reg, or under
//                       $HOME/.config when XDG_CONFIG_HOME is not set.
// The folders on the way are created when a key is opened. A new hive file is created with mode
// 0600 (it may hold a sealed password); an existing one keeps its permissions.
//
// Every change is written through at once: the hive file is read, changed and replaced
// atomically (ReplaceFileAtomically) under an exclusive advisory lock (flock) on "<hive>.lock"
// beside it, so two processes writing at once never lose each other's values, and a failed
// write leaves the previous file whole. A write waits at most kRegistryLockWait for another
// holder of the lock, then fails. What the file already holds survives byte for byte.
// There is no lazy writing to flush: closing a key forces nothing.
//
// A key is always opened with full access (KEY_ALL_ACCESS): opening fails when the hive cannot be
// written (a read-only file, a folder without write rights), as a key of HKEY_LOCAL_MACHINE
// fails to open for an account that may not write it.
//
// Ownership: the accessor holds no file open between calls; the destructor closes the key.
// Thread: not thread-safe; one object per thread (several objects and processes may share a hive).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "SysUtils.h"

// The root keys, with the numbers Windows gives their handles.
enum HKEY : uint32_t {
  HKEY_CURRENT_USER = 0x80000001,
  HKEY_LOCAL_MACHINE = 0x80000002,
};

// "Failed to set data for '<name>'": a value that was not stored.
CORVAN_DECLARE_EXCEPTION(ERegistryException, Exception);

// How long a write waits while another process holds the hive's lock. Writes run on the GUI
// thread, so the window stands still that long at most.
inline constexpr std::chrono::milliseconds kRegistryLockWait{3000};

// The name of the root key as the hive file spells it ("HKEY_LOCAL_MACHINE").
AnsiString RootKeyName(HKEY root);
// The hive file of the root key (see above), looked up afresh at each call; empty when the
// environment does not tell it (HKEY_CURRENT_USER without HOME).
AnsiString RegistryStoreFile(HKEY root);

class TRegistry {
 public:
  // The platform defaults: RootKey HKEY_CURRENT_USER, full access, no key open.
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return root_; }
  // Closes the key that is open, then selects the root for the next OpenKey.
  void SetRootKey(HKEY root);

  // Opens the key, creating it and every missing key above it when canCreate is true (the new
  // keys are in the hive file at once). key is a path of names separated by "\": a leading "\"
  // makes it absolute (below the root), otherwise it is taken below the key that is open, or
  // below the root when none is. Names match without regard to ASCII letter case. True when the
  // key is open. False, silently, when the key is missing and may not be created, when the path
  // has an empty name or a name RegFile cannot hold (RegFile::CanHoldName), or when the hive cannot
  // be opened or created for writing; the key that was open before then stays open. Never waits
  // for the hive's lock: while another process holds it, a missing key that may be created is
  // opened without being created yet, and the first WriteString creates it.
  bool OpenKey(const AnsiString& key, bool canCreate);

  // Stores a REG_SZ value under the open key: name (empty: the key's default value) and its text,
  // replacing a value of that name. The hive file holds it when this returns. Raises
  // ERegistryException "Failed to set data for '<name>'" when no key is open, the hive file
  // cannot hold the name (RegFile::CanHoldName), the hive cannot be read or replaced, or its lock
  // cannot be taken (another process holding it for longer than kRegistryLockWait included); the
  // hive is then unchanged. Also creates the open key and the keys above it where they are
  // missing.
  void WriteString(const AnsiString& name, const AnsiString& value);

  // Closes the open key; nothing to do when none is open.
  void CloseKey();

 private:
  HKEY root_ = HKEY_CURRENT_USER;
  std::optional<AnsiString> currentKey_;  // path below the root ("" for the root itself)
  AnsiString storeFile_;                  // hive file of the open key
};
