// The reference of the start-up benchmark: a Qt Widgets program that loads
// one layout file with QUiLoader and shows it, telling its first paint as the
// converter's window does (PELMAR_FIRST_PAINT_FD).
//
//   build/bench/ui/minimal_window bench/ui/minimal.ui
#include <QApplication>
#include <QFile>
#include <QUiLoader>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "app/ui/first_paint.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: minimal_window FILE.ui\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    fprintf(stderr, "minimal_window: %s cannot be read\n", argv[1]);
    return 1;
  }
  QUiLoader loader;
  std::unique_ptr<QWidget> window(loader.load(&file));
  if (!window) {
    fprintf(stderr, "minimal_window: %s\n", loader.errorString().toLocal8Bit().constData());
    return 1;
  }
  app::ReportFirstPaint(window.get());
  window->show();
  return application.exec();
}
