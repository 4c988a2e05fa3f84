// Renders the program's two windows from the real widgets, offscreen, into PNG files for the
// README: corvan-screenshots OUTPUT_FOLDER. Each picture gets a plain caption bar with the
// window's own caption above the client area, since offscreen windows have no frame.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "CodePage.h"
#include "Forms.h"
#include "UBackup.h"
#include "USetDir.h"

namespace {

QPixmap WithCaptionBar(QWidget* window) {
  const QPixmap client = window->grab();
  constexpr int kBar = 22;
  QPixmap framed(client.width() + 2, client.height() + kBar + 1);
  framed.fill(QColor("#5b6b7d"));
  QPainter painter(&framed);
  painter.fillRect(1, 1, client.width(), kBar - 1, QColor("#dfe5ec"));
  QFont font = window->font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor("#1b2430"));
  painter.drawText(QRect(8, 1, client.width() - 40, kBar - 1), Qt::AlignVCenter | Qt::AlignLeft,
                   window->windowTitle());
  // The close box, the only caption button of both windows.
  const QRect box(client.width() - 18, 5, 12, 12);
  painter.drawLine(box.topLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomLeft());
  painter.drawPixmap(1, kBar, client);
  return framed;
}

bool Save(QWidget* window, const QString& path) {
  if (WithCaptionBar(window).save(path))
    return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvan-screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  // Absolute, since the folder dialog changes the current directory.
  const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  Application->Initialize();
  bool saved = true;
  {
    // The main window of a first start, the settings file's default server and user, with a
    // password typed in.
    TForm1 form(nullptr);
    form.ServerList->SetText("127.0.0.1");
    form.edUser->SetText("sa");
    form.edKey->SetText("Corvan-2026");
    form.Widget()->show();
    Application->ProcessMessages();
    saved &= Save(form.Widget(), output + "/main-window.png");
  }
  {
    // The folder dialog on a small folder tree of its own.
    const QString tree = QDir::tempPath() + "/corvan-screenshots/srv/mssql";
    for (const char* child : {"backups", "data", "log", "恢复"})
      QDir().mkpath(tree + "/" + QString::fromUtf8(child));
    TFrmSetDir dialog(nullptr);
    dialog.DirList->SetDirectory(WideToAnsi(tree.toStdU16String()));
    dialog.Widget()->show();
    Application->ProcessMessages();
    saved &= Save(dialog.Widget(), output + "/folder-dialog.png");
    QDir(QDir::tempPath() + "/corvan-screenshots").removeRecursively();
  }
  Application->Finalize();
  return saved ? 0 : 1;
}
