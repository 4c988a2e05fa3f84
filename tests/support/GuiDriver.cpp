/*
 * Implements the modal-window helpers: WhenModalShown polls from a heap-allocated timer that
 * deletes itself once it has acted or given up, and Settle drains waiting events in five passes.
 */
#include "GuiDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace corvan::test {

void WhenModalShown(std::function<void(QWidget* modal)> action, std::chrono::milliseconds timeout) {
  auto timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action = std::move(action), timeout] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
      return;
    }
    // elapsed() counts milliseconds, which matches timeout.count() because timeout is a
    // milliseconds duration.
    if (clock->elapsed() > timeout.count()) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window showed up";
    }
  });
  timer->start(5);
}

void Settle() {
  for (int round = 0; round < 5; ++round)
    QApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace corvan::test
