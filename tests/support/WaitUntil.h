// Test helper: polls a condition until it holds, for what a test is not told of as it happens
// (a log line written, memory given back, a session gone). The bound only ends a wait that would
// otherwise never end; it is not a time the condition must beat.
#pragma once

#include <chrono>
#include <thread>

namespace corvan::test {

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace corvan::test
