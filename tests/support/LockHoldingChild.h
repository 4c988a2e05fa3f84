// Test fixture: a child process that holds an exclusive advisory lock (flock) on a file or a
// folder, as another program writing the same store holds it.
//
// Ownership: the object owns the child; Release (or the destructor) lets the child go and reaps
// it. The child lets go by itself after holdFor, so a test that dies never leaves it behind for
// long. Not copyable or movable.
// Thread: the object is used from one thread. The child only makes system calls (it was forked
// from a process that may run other threads).
// Failure: the constructor throws std::runtime_error when the child cannot be started or does
// not get the lock.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace corvan::test {

class LockHoldingChild {
 public:
  // Returns once the child holds the lock on path: a folder, or a file (created when missing).
  explicit LockHoldingChild(const std::string& path,
                            std::chrono::milliseconds holdFor = std::chrono::seconds(60)) {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0)
      throw std::runtime_error("no pipe for the lock holder");
    if (pipe(go) != 0) {
      close(ready[0]);
      close(ready[1]);
      throw std::runtime_error("no pipe for the lock holder");
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      int fd = open(path.c_str(), O_RDONLY);  // a folder opens only for reading
      if (fd < 0)
        fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || flock(fd, LOCK_EX) != 0)
        _exit(1);
      if (write(ready[1], "L", 1) != 1)
        _exit(1);
      // Until the parent closes its end of the pipe, or the time is up.
      pollfd wait{go[0], POLLIN, 0};
      poll(&wait, 1, static_cast<int>(holdFor.count()));
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char answer = 0;
    const bool locked = pid_ > 0 && read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (!locked) {
      Release();
      throw std::runtime_error("the child could not lock " + path);
    }
  }
  ~LockHoldingChild() { Release(); }
  LockHoldingChild(const LockHoldingChild&) = delete;
  LockHoldingChild& operator=(const LockHoldingChild&) = delete;

  // Lets the child go and waits until it has ended (the lock is free then); safe to call twice.
  void Release() {
    if (go_ >= 0) {
      close(go_);
      go_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

}  // namespace corvan::test
