#include "app/ui/first_paint.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace app {
namespace {

// A launcher that left before the byte (its pipe closed) must not end the
// window with SIGPIPE: the signal is held back and taken away unhandled.
void WriteByte(int fd) {
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  ssize_t n;
  do {
    n = write(fd, "p", 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE) {
    const timespec now{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Sees the first paint event of the window or of any control in it (opaque
// controls that cover the window leave it none of its own); the byte goes out
// once the event loop comes back, after the painted picture was handed to
// the display.
class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(QWidget* window, int fd) : QObject(window), window_(window), fd_(fd) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && fd_ >= 0 && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      const int fd = fd_;
      fd_ = -1;
      qApp->removeEventFilter(this);
      QTimer::singleShot(0, this, [this, fd] {
        WriteByte(fd);
        if (fd > 2) close(fd);
        deleteLater();
      });
    }
    return false;
  }

 private:
  QWidget* window_;
  int fd_;
};

}  // namespace

void ReportFirstPaint(QWidget* window) {
  const char* value = getenv("PELMAR_FIRST_PAINT_FD");
  if (!value || !*value) return;
  char* end = nullptr;
  const long fd = strtol(value, &end, 10);
  const bool number = *end == '\0';
  unsetenv("PELMAR_FIRST_PAINT_FD");
  if (!number || fd < 0 || fd > 1024 || fcntl(static_cast<int>(fd), F_GETFD) < 0) return;
  qApp->installEventFilter(new FirstPaintWatch(window, static_cast<int>(fd)));
}

}  // namespace app
