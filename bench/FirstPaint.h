// The moment a start-up benchmark's child counts as shown: the end of its window's first paint.
// Both children of bench_startup (Corvan and the one-label baseline) watch for it in the same
// way, so their times differ only by what each program does before that paint.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <functional>

namespace corvan::bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in the parent and in its children.
inline long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Installed on the application, it writes "shown <nanoseconds>" to stdout once the first paint
// of the window that `window` names (null while there is none yet) is done, then closes that
// window so the child's message loop ends.
class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(std::function<QWidget*()> window) : window_(std::move(window)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (reported_ || event->type() != QEvent::Paint)
      return false;
    QWidget* window = window_();
    if (window && watched == window) {
      reported_ = true;
      // The window's paint event comes before its own painting and its children's: the moment
      // counted is when that whole pass, flush included, is over and the loop runs again.
      QTimer::singleShot(0, window, [window] {
        std::printf("shown %lld\n", MonotonicNanoseconds());
        std::fflush(stdout);
        window->close();
      });
    }
    return false;
  }

 private:
  std::function<QWidget*()> window_;
  bool reported_ = false;
};

}  // namespace corvan::bench
