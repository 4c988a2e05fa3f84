// Test helpers that drive the real widgets while a modal window runs its own message loop.
//
// Thread: the GUI thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <functional>
#include <ostream>

namespace corvan::test {

// Once a modal window is up (QApplication::activeModalWidget), runs action on it from the
// event loop. Polls every few milliseconds; when no modal window shows up within timeout the
// running test fails and action is not run. Call it before the call that opens the window.
void WhenModalShown(std::function<void(QWidget* modal)> action,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Handles the events waiting now, and those they post in turn, a few rounds deep.
void Settle();

}  // namespace corvan::test

// Readable Qt strings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QPoint& point, std::ostream* out) {
  *out << "(" << point.x() << ", " << point.y() << ")";
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height()
       << ")";
}
