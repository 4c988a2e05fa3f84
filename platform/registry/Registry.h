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
// A change reaches the hive file in one step: the file is read, changed and replaced atomically
// (ReplaceFileAtomically) under an exclusive advisory lock (flock) on "<hive>.lock" beside it, so
// two processes writing at once never lose each other's values, and a failed change leaves the
// previous file whole. What the file already holds survives byte for byte. A change waits at most
// kRegistryLockWait for another holder of the lock, then fails. One WriteString is one change;
// a RegistryUpdate makes the values written while it lives one change, so that a reader never
// sees some of them without the others. There is no lazy writing to flush: closing a key forces
// nothing.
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
#include <vector>

#include "SysUtils.h"

// The root keys, with the numbers Windows gives their handles.
enum HKEY : uint32_t {
  HKEY_CURRENT_USER = 0x80000001,
  HKEY_LOCAL_MACHINE = 0x80000002,
};

// "Failed to set data for '<name>'": a value that was not stored.
CORVAN_DECLARE_EXCEPTION(ERegistryException, Exception);

// How long one change of the hive (a WriteString, or a whole RegistryUpdate) waits while another
// process holds the hive's lock. Changes run on the GUI thread, so the window stands still that
// long at most for each.
inline constexpr std::chrono::milliseconds kRegistryLockWait{3000};

// The name of the root key as the hive file spells it ("HKEY_LOCAL_MACHINE").
AnsiString RootKeyName(HKEY root);
// The hive file of the root key (see above), looked up afresh at each call; empty when the
// environment does not tell it (HKEY_CURRENT_USER without HOME).
AnsiString RegistryStoreFile(HKEY root);

class RegistryUpdate;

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

  // Opens the key. key is a path of names separated by "\": a leading "\" makes it absolute
  // (below the root), otherwise it is taken below the key that is open, or below the root when
  // none is. Names match without regard to ASCII letter case. True when the key is open. False,
  // silently, when the key is missing and canCreate is false, when the path has an empty name or
  // a name RegFile cannot hold (RegFile::CanHoldName), or when the hive cannot be opened or
  // created for writing; the key that was open before then stays open. A missing key that may
  // be created is opened at once and reaches the hive, with every missing key above it, together
  // with the first value stored under it: opening writes nothing and never waits for the lock,
  // so a change that fails leaves no key behind either.
  bool OpenKey(const AnsiString& key, bool canCreate);

  // Stores a REG_SZ value under the open key: name (empty: the key's default value) and its text,
  // replacing a value of that name, and creates the open key and the keys above it where they
  // are missing. Outside a RegistryUpdate the hive file holds it when this returns, or this
  // raises ERegistryException "Failed to set data for '<name>'" when the hive cannot be read or
  // replaced or its lock cannot be taken (another process holding it for longer than
  // kRegistryLockWait included); the hive is then unchanged. Inside an update the value waits
  // for the update's Commit. Either way it raises at once, storing nothing, when no key is open
  // or the hive file cannot hold the name (RegFile::CanHoldName).
  void WriteString(const AnsiString& name, const AnsiString& value);

  // Closes the open key; nothing to do when none is open.
  void CloseKey();

 private:
  friend class RegistryUpdate;

  // A value written but not yet in the hive.
  struct PendingValue {
    AnsiString section;  // the key as the hive file names it
    AnsiString name;
    AnsiString value;
  };

  // Stores the pending values in one change of their hive and forgets them, stored or not;
  // raises the failure of the first of them.
  void StorePending();

  HKEY root_ = HKEY_CURRENT_USER;
  std::optional<AnsiString> currentKey_;  // path below the root ("" for the root itself)
  AnsiString storeFile_;                  // hive file of the open key
  bool updating_ = false;                 // a RegistryUpdate is in force
  std::vector<PendingValue> pending_;     // all of one hive file, pendingStore_
  AnsiString pendingStore_;
};

// Makes the values written through one accessor while it lives one change of the hive: Commit
// stores them all, or raises and stores none. Commit takes the lock (waiting at most
// kRegistryLockWait once, however many values there are), reads the hive afresh, sets every
// value and replaces the file once; a lock held by another process in the meantime delays
// nothing before Commit. Commit raises ERegistryException "Failed to set data for '<name>'",
// naming the first value of the update, when the lock cannot be taken or the hive cannot be read
// or replaced; the hive is then exactly as it was. An update that ends without Commit (an error
// passing) stores nothing. A value of a hive other than the first value's raises at its
// WriteString: an update changes one file.
//
// Ownership: the update works on the accessor it was made for, which must outlive it; one update
// at a time per accessor. After Commit the accessor writes through again.
class RegistryUpdate {
 public:
  explicit RegistryUpdate(TRegistry& registry);
  ~RegistryUpdate();
  RegistryUpdate(const RegistryUpdate&) = delete;
  RegistryUpdate& operator=(const RegistryUpdate&) = delete;

  // Stores the update's values (see above); the second and later calls do nothing.
  void Commit();

 private:
  TRegistry* registry_;  // null once committed
};
