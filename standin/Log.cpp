/*
 * Writes one line to stderr per call, stamped with the UTC time. The time is taken and formatted
 * before the lock, and the lock covers only the write and the flush.
 */
#include "Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace standin {

void LogLine(std::string_view text) {
  static std::mutex mutex;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the milliseconds within the second; the whole seconds come from to_time_t.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &utc);
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s.%03dZ corvan-standin: %.*s\n", stamp, static_cast<int>(millis),
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace standin
