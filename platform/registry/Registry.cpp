/*
 * Opens keys in a per-root hive file and stores string values in it. OpenKey resolves the key
 * path, checks it and the store folder, and records the current key and its store file.
 * WriteString queues each value; it is stored at once unless a RegistryUpdate batch is open.
 * StorePending applies the queue under a lock file to a freshly read hive and replaces the file
 * atomically. RegistryUpdate::Commit stores the batch, and destroying the batch without Commit
 * drops it.
 */
#include "Registry.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "AtomicFile.h"
#include "CodePage.h"
#include "FileLock.h"
#include "FileUtils.h"
#include "RegFile.h"

namespace {

constexpr const char* kMachineStore = "/var/lib/corvan/registry/HKEY_LOCAL_MACHINE.reg";

AnsiString Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? AnsiString(value) : AnsiString();
}

RegFile ReadHive(const AnsiString& storeFile) {
  std::optional<AnsiString> text = ReadWholeFile(storeFile);
  // When no text is read or the text is empty, an empty hive (header line and blank line) is used
  // instead.
  return text && !text->empty() ? RegFile(std::move(*text)) : RegFile();
}

AnsiString SectionKey(HKEY root, const AnsiString& path) {
  return path.empty() ? RootKeyName(root) : RootKeyName(root) + "\\" + path;
}

// Every name on the path must be there: "a\\b" and a trailing "\" name nothing.
bool IsValidPath(const AnsiString& path) {
  if (path.empty())
    return true;
  if (!RegFile::CanHoldName(path))
    return false;
  size_t nameStart = 0;
  // Steps by whole characters, so a GBK trail byte 0x5C never splits a name.
  for (size_t i = 0; i < path.size(); i += AnsiCharLength(path, i)) {
    if (path[i] == '\\') {
      if (i == nameStart)
        return false;
      nameStart = i + 1;
    }
  }
  // Catches a trailing separator: for "a\b\" the last "\" sets nameStart to 4, which equals the
  // size, so the result is false.
  return nameStart < path.size();
}

// True when the hive's folder exists (created as needed) and this process may create files in
// it. access() answers for root too where the file system is read-only.
bool PrepareFolder(const AnsiString& storeFile) {
  const AnsiString folder = ExtractFilePath(storeFile);
  // A store file without a folder part lives in the current directory.
  if (folder.empty())
    return access(".", W_OK | X_OK) == 0;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  return DirectoryExists(folder) && access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

AnsiString RootKeyName(HKEY root) {
  return root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

AnsiString RegistryStoreFile(HKEY root) {
  // CORVAN_REGISTRY_FILE, when set, redirects the machine hive; every other root uses the
  // current-user file.
  if (root == HKEY_LOCAL_MACHINE) {
    AnsiString file = Env("CORVAN_REGISTRY_FILE");
    return file.empty() ? AnsiString(kMachineStore) : file;
  }
  AnsiString config = Env("XDG_CONFIG_HOME");
  if (config.empty()) {
    AnsiString home = Env("HOME");
    // An empty result makes OpenKey fail.
    if (home.empty())
      return AnsiString();
    config = home + "/.config";
  }
  return config + "/corvan/registry/HKEY_CURRENT_USER.reg";
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
  CloseKey();
}

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) {
  // A leading "\" names the key from the root; otherwise the key is relative to the open key. With
  // "Software" open, "A" gives "Software\A" and "\A" gives "A".
  const bool absolute = !key.empty() && key[0] == '\\';
  AnsiString relative = absolute ? key.substr(1) : key;
  AnsiString path = !absolute && currentKey_ && !currentKey_->empty()
                        ? (relative.empty() ? *currentKey_ : *currentKey_ + "\\" + relative)
                        : relative;
  if (!IsValidPath(path))
    return false;

  AnsiString storeFile = RegistryStoreFile(root_);
  // A read-only hive fails even an open that is only for reading.
  if (storeFile.empty() || !PrepareFolder(storeFile) || IsReadOnlyFile(storeFile))
    return false;
  try {
    // The hive is replaced by a rename, so it reads whole without the lock.
    const RegFile hive = ReadHive(storeFile);
    if (!canCreate && !path.empty() && !hive.KeyExists(SectionKey(root_, path)))
      return false;
  } catch (const EInOutError&) {
    return false;  // the real accessor answers false and reports nothing
  }
  currentKey_ = path;
  storeFile_ = storeFile;
  return true;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  // One queue serves a single store file, so a write after opening a key under another root in the
  // same batch throws.
  if (!currentKey_ || !RegFile::CanHoldName(name) ||
      (!pending_.empty() && pendingStore_ != storeFile_))
    throw ERegistryException("Failed to set data for '" + name + "'");
  pendingStore_ = storeFile_;
  pending_.push_back({SectionKey(root_, *currentKey_), name, value});
  if (!updating_)
    StorePending();
}

void TRegistry::StorePending() {
  if (pending_.empty())
    return;
  // The queue is taken out first, so a failed store leaves nothing behind to store again.
  const std::vector<PendingValue> values = std::move(pending_);
  pending_.clear();
  const ERegistryException failure("Failed to set data for '" + values.front().name + "'");
  try {
    // Unlike the settings file, this uses a lock file beside the hive. It gives up after
    // kRegistryLockWait.
    FileLock lock = FileLock::OnLockFile(pendingStore_ + ".lock", kRegistryLockWait);
    if (!lock.Held())
      throw failure;
    // Read afresh under the lock: another process may have written since the key was opened.
    RegFile hive = ReadHive(pendingStore_);
    // Applied in queue order, so a later write of the same name wins.
    for (const PendingValue& pending : values)
      hive.SetString(pending.section, pending.name, pending.value);
    ReplaceFileAtomically(pendingStore_, hive.Text());
  } catch (const EInOutError&) {
    throw failure;
  }
}

void TRegistry::CloseKey() {
  currentKey_.reset();
  storeFile_.clear();
}

RegistryUpdate::RegistryUpdate(TRegistry& registry) : registry_(&registry) {
  registry_->updating_ = true;
}

RegistryUpdate::~RegistryUpdate() {
  if (registry_ == nullptr)
    return;
  // Reached only without a Commit, so the queued values are discarded.
  registry_->pending_.clear();
  registry_->updating_ = false;
}

void RegistryUpdate::Commit() {
  // Clearing registry_ makes Commit run once and leaves the destructor nothing to undo.
  TRegistry* registry = std::exchange(registry_, nullptr);
  if (registry == nullptr)
    return;  // committed before
  registry->updating_ = false;
  registry->StorePending();
}
