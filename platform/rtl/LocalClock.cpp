/*
 * Today reads an atomic pointer to the clock in force; it starts at the system clock, and
 * ScopedLocalClock swaps it and restores it.
 */
#include "LocalClock.h"

#include <atomic>
#include <ctime>

namespace {

class SystemClock final : public LocalClock {
 public:
  LocalDate Today() const override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, hence the offsets.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

const SystemClock systemClock;
std::atomic<const LocalClock*> clockInForce{&systemClock};

}  // namespace

LocalDate Today() {
  return clockInForce.load()->Today();
}

ScopedLocalClock::ScopedLocalClock(const LocalClock& clock)
    : previous_(clockInForce.exchange(&clock)) {}

ScopedLocalClock::~ScopedLocalClock() {
  clockInForce.store(previous_);
}
