// Today's date on the local clock, read through a seam that lets a test fix it.
//
// Thread: Today may be called from any thread; a test clock is put in place (and taken away)
// only while no other thread reads it.
#pragma once

#include <cstdint>

struct LocalDate {
  int32_t year;   // full number, 2026
  int32_t month;  // 1 to 12
  int32_t day;    // 1 to 31
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual LocalDate Today() const = 0;
};

// Today's date in the local time zone, from the clock in force: the system's, unless a test put
// one in place.
LocalDate Today();

// Makes clock the one Today reads while the guard lives, then gives back the clock in force
// before (the system's, unless guards are nested). Guards end in the reverse order of their
// making. Not owned: clock must outlive the guard.
class ScopedLocalClock {
 public:
  explicit ScopedLocalClock(const LocalClock& clock);
  ~ScopedLocalClock();
  ScopedLocalClock(const ScopedLocalClock&) = delete;
  ScopedLocalClock& operator=(const ScopedLocalClock&) = delete;

 private:
  const LocalClock* previous_;
};
