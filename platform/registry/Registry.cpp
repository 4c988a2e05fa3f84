#include "Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "AtomicFile.h"
#include "CodePage.h"
#include "FileUtils.h"
#include "RegFile.h"

namespace {

constexpr const char* kMachineStore = "/var/lib/corvan/registry/HKEY_LOCAL_MACHINE.reg";

AnsiString Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? AnsiString(value) : AnsiString();
}

// Between two tries for a lock that another process holds.
constexpr std::chrono::milliseconds kLockRetryPause{20};

// The hive's advisory lock for one read-modify-write. The constructor tries for up to wait (no
// wait: once) and raises EInOutError when the lock file cannot be opened or locked for any other
// reason than another holder; Held() tells whether the lock was taken.
class HiveLock {
 public:
  HiveLock(const AnsiString& storeFile, std::chrono::milliseconds wait) {
    AnsiString path = storeFile + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
      throw EInOutError("Cannot open the lock " + path + ": " + std::strerror(errno));
    // Polled, not blocking: a holder that never lets go must not hold the caller (the GUI
    // thread) for longer than wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR)
        continue;
      if (errno != EWOULDBLOCK) {
        int err = errno;
        close(fd_);
        throw EInOutError("Cannot lock " + path + ": " + std::strerror(err));
      }
      if (std::chrono::steady_clock::now() >= deadline)
        return;
      std::this_thread::sleep_for(kLockRetryPause);
    }
    held_ = true;
  }
  ~HiveLock() { close(fd_); }  // closing releases the lock
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

RegFile ReadHive(const AnsiString& storeFile) {
  std::optional<AnsiString> text = ReadWholeFile(storeFile);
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
  for (size_t i = 0; i < path.size(); i += AnsiCharLength(path, i)) {
    if (path[i] == '\\') {
      if (i == nameStart)
        return false;
      nameStart = i + 1;
    }
  }
  return nameStart < path.size();
}

// True when the hive's folder exists (created as needed) and this process may create files in
// it. access() answers for root too where the file system is read-only.
bool PrepareFolder(const AnsiString& storeFile) {
  const AnsiString folder = ExtractFilePath(storeFile);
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
  if (root == HKEY_LOCAL_MACHINE) {
    AnsiString file = Env("CORVAN_REGISTRY_FILE");
    return file.empty() ? AnsiString(kMachineStore) : file;
  }
  AnsiString config = Env("XDG_CONFIG_HOME");
  if (config.empty()) {
    AnsiString home = Env("HOME");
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
  const bool absolute = !key.empty() && key[0] == '\\';
  AnsiString relative = absolute ? key.substr(1) : key;
  AnsiString path = !absolute && currentKey_ && !currentKey_->empty()
                        ? (relative.empty() ? *currentKey_ : *currentKey_ + "\\" + relative)
                        : relative;
  if (!IsValidPath(path))
    return false;

  AnsiString storeFile = RegistryStoreFile(root_);
  if (storeFile.empty() || !PrepareFolder(storeFile))
    return false;
  try {
    // Opening never waits for another holder of the lock: the hive is replaced by a rename, so
    // it reads whole without the lock, and a key it cannot create now is created by the first
    // write, which waits its bounded time and fails when the hive stays busy.
    HiveLock lock(storeFile, std::chrono::milliseconds::zero());
    if (IsReadOnlyFile(storeFile))
      return false;
    RegFile hive = ReadHive(storeFile);
    AnsiString section = SectionKey(root_, path);
    if (!path.empty() && !hive.KeyExists(section)) {
      if (!canCreate)
        return false;
      if (lock.Held()) {
        hive.CreateKey(section);
        ReplaceFileAtomically(storeFile, hive.Text());
      }
    }
  } catch (const EInOutError&) {
    return false;  // the real accessor answers false and reports nothing
  }
  currentKey_ = path;
  storeFile_ = storeFile;
  return true;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  const ERegistryException failure("Failed to set data for '" + name + "'");
  if (!currentKey_ || !RegFile::CanHoldName(name))
    throw failure;
  try {
    HiveLock lock(storeFile_, kRegistryLockWait);
    if (!lock.Held())
      throw failure;
    // Read afresh under the lock: another process may have written since the key was opened.
    RegFile hive = ReadHive(storeFile_);
    hive.SetString(SectionKey(root_, *currentKey_), name, value);
    ReplaceFileAtomically(storeFile_, hive.Text());
  } catch (const EInOutError&) {
    throw failure;
  }
}

void TRegistry::CloseKey() {
  currentKey_.reset();
  storeFile_.clear();
}
