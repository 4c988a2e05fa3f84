#include "PartialFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "FileIo.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartialMark = ".partial-";
constexpr std::string_view kNewSuffix = ".new";

std::system_error Errno(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// ".<name>.partial-<pid>-<n>": the only names RemoveAbandoned deletes.
bool IsPartialName(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.size() > 1 && name[0] == '.' && name.find(kPartialMark) != std::string::npos;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The pid at the start of a record's name, or 0.
pid_t RecordPid(const std::string& name) {
  pid_t pid = 0;
  for (char c : name) {
    if (c < '0' || c > '9') {
      break;
    }
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Only a regular file's: a named pipe must not be waited on.
void DropCachedPages(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  close(fd);
}

}  // namespace

PartialFile::PartialFile(fs::path path, fs::path target, fs::path record, int recordFd)
    : path_(std::move(path)),
      target_(std::move(target)),
      record_(std::move(record)),
      recordFd_(recordFd) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      record_(std::move(other.record_)),
      fd_(other.fd_),
      recordFd_(other.recordFd_) {
  other.path_.clear();
  other.record_.clear();
  other.fd_ = -1;
  other.recordFd_ = -1;
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
  if (!path_.empty()) {
    unlink(path_.c_str());
  }
  DropRecord();
}

void PartialFile::DropRecord() {
  if (!record_.empty()) {
    unlink(record_.c_str());
    record_.clear();
  }
  if (recordFd_ >= 0) {
    close(recordFd_);
    recordFd_ = -1;
  }
}

void PartialFile::Write(const char* data, std::size_t size) {
  if (!WriteAll(fd_, data, size)) {
    throw Errno(path_.string());
  }
}

void PartialFile::Commit() {
  if (fsync(fd_) != 0) {
    throw Errno(path_.string());
  }
  close(fd_);
  fd_ = -1;
  if (rename(path_.c_str(), target_.c_str()) != 0) {
    throw Errno(target_.string());
  }
  path_.clear();
  SyncFolder(target_.parent_path());
  DropRecord();
}

PartialFiles::PartialFiles(fs::path folder) : folder_(std::move(folder)) {
  CreateOwnerOnlyFolders(folder_);
}

std::vector<fs::path> PartialFiles::RemoveAbandoned() {
  std::vector<fs::path> removed;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ec)) {
    const fs::path record = entry.path();
    const std::string name = record.filename().string();
    const bool unfinished =
        name.size() > kNewSuffix.size() &&
        name.compare(name.size() - kNewSuffix.size(), kNewSuffix.size(), kNewSuffix) == 0;
    const int fd = open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      continue;
    }
    // A record still being made is locked just after its creation; until its owner holds the
    // lock, only the owner's pid tells whether it lives. Such a record names no file yet. One
    // with this process's pid is a dead predecessor's: this process has made none yet.
    const pid_t pid = RecordPid(name);
    const bool ownerMayLive = unfinished && pid > 0 && pid != getpid() &&
                              (kill(pid, 0) == 0 || errno == EPERM);
    if (ownerMayLive || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    std::string text = ReadAll(fd);
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    const fs::path partial(text);
    if (!unfinished && !text.empty() && IsPartialName(partial) && unlink(partial.c_str()) == 0) {
      removed.push_back(partial);
    }
    unlink(record.c_str());
    close(fd);
  }
  return removed;
}

PartialFile PartialFiles::Create(const fs::path& target) {
  const std::string stem = std::to_string(getpid()) + "-" + std::to_string(++counter_);
  const fs::path path =
      target.parent_path() / ("." + target.filename().string() + std::string(kPartialMark) + stem);
  // The record is locked before it takes its name, and names the file before the file exists:
  // a record that RemoveAbandoned can lock is never one a live process is still using.
  const fs::path unfinished = folder_ / (stem + std::string(kNewSuffix));
  const fs::path record = folder_ / stem;
  const int recordFd =
      open(unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (recordFd < 0) {
    throw Errno(unfinished.string());
  }
  // Absolute, so that a server started from another folder finds it.
  std::error_code ec;
  const std::string line = fs::absolute(path, ec).string() + "\n";
  if (flock(recordFd, LOCK_EX) != 0 || !WriteAll(recordFd, line.data(), line.size()) ||
      rename(unfinished.c_str(), record.c_str()) != 0) {
    const std::system_error error = Errno(record.string());
    unlink(unfinished.c_str());
    close(recordFd);
    throw error;
  }
  DropCachedPages(target);
  PartialFile file(path, target, record, recordFd);
  file.fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (file.fd_ < 0) {
    const std::system_error error = Errno(path.string());
    file.path_.clear();  // not ours to remove: it may be another's file of that name
    throw error;
  }
  return file;
}

}  // namespace standin
