/*
 * Takes an flock on a lock file or on a folder by polling. Each factory opens the descriptor and
 * hands it to the constructor, which retries a non-blocking lock every kRetryPause until the wait
 * runs out. The destructor closes the descriptor, and that releases the lock.
 */
#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Between two tries for a lock that another process holds.
constexpr std::chrono::milliseconds kRetryPause{20};

}  // namespace

FileLock FileLock::OnLockFile(const AnsiString& path, std::chrono::milliseconds wait) {
  // Returned by value through guaranteed copy elision, since the type can be neither copied nor
  // moved.
  return FileLock(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600), path, wait);
}

FileLock FileLock::OnFolder(const AnsiString& path, std::chrono::milliseconds wait) {
  return FileLock(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path, wait);
}

FileLock::FileLock(int fd, const AnsiString& path, std::chrono::milliseconds wait) : fd_(fd) {
  if (fd_ < 0)
    throw EInOutError("Cannot open the lock " + path + ": " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK) {
      const int err = errno;
      // The constructor throws here, so no destructor will run; the descriptor must be closed now.
      close(fd_);
      throw EInOutError("Cannot lock " + path + ": " + std::strerror(err));
    }
    // A wait of zero makes one try only. On timeout the object is still made, with Held() false,
    // and still owns the descriptor.
    if (std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(kRetryPause);
  }
  held_ = true;
}

FileLock::~FileLock() {
  close(fd_);
}
