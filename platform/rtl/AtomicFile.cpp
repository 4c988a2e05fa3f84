/*
 * Reads a file whole, and replaces a file through a temporary file beside it, with a process-wide
 * fault hook for tests. ReplaceFileAtomically resolves the target through ReplacementTarget and
 * refuses a read-only one (IsReadOnlyFile). It then writes the content to a hidden temporary file
 * in the same folder, copies the old file's mode and owner onto it, flushes it and renames it over
 * the target. TempFile removes the temporary file on every failure before the rename.
 * InjectedFault is consulted before the write, the flush and the rename, under HookMutex, which
 * ScopedReplaceFaultHook also takes to swap the hook.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "FileUtils.h"

namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
ReplaceFaultHook& Hook() {
  static ReplaceFaultHook hook;
  return hook;
}

// Calls the hook while holding the mutex, so a guard cannot swap it out during the call; an empty
// hook gives 0, meaning no fault.
int InjectedFault(const AnsiString& path, ReplaceStep step) {
  std::lock_guard<std::mutex> lock(HookMutex());
  return Hook() ? Hook()(path, step) : 0;
}

[[noreturn]] void Fail(const char* what, const AnsiString& path, int err) {
  throw EInOutError(AnsiString(what) + " " + path + ": " + std::strerror(err));
}

// Closes the descriptor and removes the temporary file unless the rename took it over.
class TempFile {
 public:
  TempFile(int fd, AnsiString path) : fd_(fd), path_(std::move(path)) {}
  // Runs on every exit from ReplaceFileAtomically once the temporary file exists, so each Fail
  // leaves no stray file; after Renamed the path names nothing of its own any more and must not be
  // unlinked.
  ~TempFile() {
    if (fd_ >= 0)
      close(fd_);
    if (!renamed_)
      unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int Fd() const { return fd_; }
  const AnsiString& Path() const { return path_; }
  void Renamed() { renamed_ = true; }

 private:
  int fd_;
  AnsiString path_;
  bool renamed_ = false;
};

// Loops because write may store fewer bytes than asked; returns false on the first error other
// than EINTR, leaving errno as write set it.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<AnsiString> ReadWholeFile(const AnsiString& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return std::nullopt;
    Fail("Cannot open", path, errno);
  }
  AnsiString content;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int err = errno;
      // Fail throws, so the descriptor is closed here first or it would stay open.
      close(fd);
      Fail("Cannot read", path, err);
    }
    if (n == 0)
      break;
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return content;
}

bool IsReadOnlyFile(const AnsiString& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return true;
  // access answers for this process's credentials; ENOENT means the file vanished after stat,
  // which counts as not read-only.
  return access(path.c_str(), W_OK) != 0 && errno != ENOENT;
}

AnsiString ReplacementTarget(const AnsiString& path) {
  struct stat st {};
  // Anything but a symbolic link, including a path lstat cannot see, is replaced where it stands.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char resolved[PATH_MAX];
  // realpath follows the whole chain of links to the final file.
  if (realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  // A dangling link: replace what it names, relative to the link's folder.
  AnsiString target(PATH_MAX, '\0');
  ssize_t n = readlink(path.c_str(), target.data(), target.size());
  if (n <= 0)
    return path;
  target.resize(static_cast<size_t>(n));
  // Example: a dangling link /etc/corvan/h.reg naming "hive.reg" gives /etc/corvan/hive.reg; a
  // link naming "/srv/hive.reg" gives that path as it stands.
  return target[0] == '/' ? target : ExtractFilePath(path) + target;
}

void ReplaceFileAtomically(const AnsiString& path, std::string_view content) {
  const AnsiString target = ReplacementTarget(path);
  if (IsReadOnlyFile(target))
    Fail("Cannot replace the read-only file", target, EACCES);

  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0;
  // Only a regular file is replaced: a folder fails with EISDIR, any other kind of file with
  // EINVAL.
  if (existed && !S_ISREG(old.st_mode))
    Fail("Cannot replace", target, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);

  // Keeping the temporary file in the target's folder keeps the rename within one file system. For
  // /r/HKEY_CURRENT_USER.reg the pattern is /r/.HKEY_CURRENT_USER.reg.XXXXXX. mkostemp overwrites
  // the X's in place, so pattern then holds the real name handed to TempFile.
  AnsiString pattern = ExtractFilePath(target) + "." + ExtractFileName(target) + ".XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    Fail("Cannot create a temporary file beside", target, errno);
  TempFile temp(fd, pattern);

  // The new file takes the old one's place, so it takes its permissions too.
  mode_t mode = existed ? (old.st_mode & 07777) : 0600;
  // fchmod is not subject to the umask, so the mode ends up exactly the old file's (special bits
  // included) or 0600.
  if (fchmod(temp.Fd(), mode) != 0)
    Fail("Cannot set the permissions of", temp.Path(), errno);
  // A process that cannot chown gets an error, which is ignored; the new file then belongs to this
  // process.
  if (existed && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    // Only a privileged process may give the file back to its owner; anyone else keeps it.
    [[maybe_unused]] int ignored = fchown(temp.Fd(), old.st_uid, old.st_gid);
  }

  if (int err = InjectedFault(target, ReplaceStep::kWrite)) {
    // Half the content is written before failing, so a test sees a partly written temporary file
    // removed and the target untouched.
    WriteAll(temp.Fd(), content.data(), content.size() / 2);
    Fail("Cannot write", temp.Path(), err);
  }
  if (!WriteAll(temp.Fd(), content.data(), content.size()))
    Fail("Cannot write", temp.Path(), errno);

  // err carries either the injected errno or the real one from fsync, and one Fail serves both.
  int err = InjectedFault(target, ReplaceStep::kSync);
  if (err == 0 && fsync(temp.Fd()) != 0)
    err = errno;
  if (err != 0)
    Fail("Cannot flush", temp.Path(), err);

  err = InjectedFault(target, ReplaceStep::kRename);
  if (err == 0 && rename(temp.Path().c_str(), target.c_str()) != 0)
    err = errno;
  if (err != 0)
    Fail("Cannot rename over", target, err);
  // From here the temporary name no longer exists and the target holds the new content, so
  // TempFile must not unlink.
  temp.Renamed();

  // The rename itself lives in the folder; flush it too so the new name survives a power cut.
  // The file is already whole under one name or the other, so a failure here changes nothing.
  AnsiString folder = ExtractFilePath(target);
  // An empty folder part (a bare file name) means the current directory.
  int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

ScopedReplaceFaultHook::ScopedReplaceFaultHook(ReplaceFaultHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  previous_ = std::exchange(Hook(), std::move(hook));
}

ScopedReplaceFaultHook::~ScopedReplaceFaultHook() {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(previous_);
}
