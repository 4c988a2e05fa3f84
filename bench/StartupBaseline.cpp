// The baseline of bench_startup: the smallest Qt Widgets program that shows a window with
// Chinese text. It links Qt Widgets and nothing of Corvan, and its one label holds Chinese text
// so that it loads the same fonts as Corvan's window does.
#include <QApplication>
#include <QLabel>

#include "FirstPaint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QString::fromUtf16(u"数据库备份与恢复"));
  window.resize(558, 321);
  corvan::bench::FirstPaint watch([&window]() -> QWidget* { return &window; });
  app.installEventFilter(&watch);
  window.show();
  return app.exec();
}
