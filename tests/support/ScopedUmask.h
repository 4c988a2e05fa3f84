// Test helper: sets the process's file-creation mask (which child processes inherit) for a
// scope and puts the previous one back when it goes.
//
// Thread: the mask is process-wide; use it where no other thread creates files meanwhile.
#pragma once

#include <sys/stat.h>

namespace corvan::test {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace corvan::test
