/*
 * Runs a dbus-daemon for one test, using a configuration written into the test's folder. The
 * constructor waits for the daemon to print its address before any connection is made. Connect
 * hands out connections under fresh names, and the destructor disconnects them before stopping the
 * daemon. WaitUntil pumps Qt's event loop so that asynchronous replies and signals are delivered
 * while a test waits. RoundTrip sends a Peer Ping and waits for its answer.
 */
#include "tests/desktop/private_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

#include "platform/files.h"
#include "tests/support/sandbox.h"

namespace desktoptest {
namespace {

QString UniqueName(const QString& name) {
  // One counter for the whole process: "client" gives "client1", then "client2". A repeated name
  // would return Qt's existing connection instead of a new one.
  static std::atomic<int> next{0};
  return name + QString::number(++next);
}

}  // namespace

PrivateBus::PrivateBus(const std::string& dir) {
  // The folder must exist before the configuration is written and before the daemon makes its
  // socket there.
  platform::CreateFolders(dir);
  const std::string config = dir + "/bus.conf";
  // unix:dir lets the daemon pick a socket name inside dir. The policy lets any connection own any
  // name and send anywhere, so the fakes can take the desktop's names.
  testsupport::WriteText(config,
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:dir=" + dir + "</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n");
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  // --nofork keeps the daemon as the QProcess child so that it can be terminated; --print-address
  // writes the address as one line on stdout.
  daemon_.setArguments({QStringLiteral("--config-file=") + QString::fromStdString(config),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  daemon_.setProcessChannelMode(QProcess::SeparateChannels);
  daemon_.start();
  if (!daemon_.waitForStarted(10000)) {
    // The constructor returns with address_ empty, so ok() is false; ADD_FAILURE marks the test
    // failed without stopping it.
    ADD_FAILURE() << "dbus-daemon cannot be started: " << daemon_.errorString().toStdString();
    return;
  }
  QElapsedTimer waited;
  waited.start();
  QByteArray out;
  // Reads until a whole line arrives, for at most 20 s, and stops early if the daemon exits.
  while (!out.contains('\n') && waited.elapsed() < 20000) {
    daemon_.waitForReadyRead(200);
    out += daemon_.readAllStandardOutput();
    if (daemon_.state() != QProcess::Running) break;
  }
  if (!out.contains('\n')) {
    ADD_FAILURE() << "dbus-daemon told no address: " << daemon_.readAllStandardError().toStdString();
    return;
  }
  // The address is the text before the first newline.
  address_ = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
}

PrivateBus::~PrivateBus() {
  // Connections are closed before the daemon goes, so no connection is left facing a vanished bus.
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    // terminate asks politely; kill follows only if the daemon has not ended within 5 s.
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
  }
}

QDBusConnection PrivateBus::Connect(const QString& name) {
  const QString unique = UniqueName(name);
  connections_ << unique;
  return QDBusConnection::connectToBus(address_, unique);
}

QDBusConnection DeadConnection(const std::string& dir) {
  return QDBusConnection::connectToBus(
      QString::fromStdString("unix:path=" + dir + "/nobody-listens"), UniqueName("dead"));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > timeoutMs) return false;
    // Each pass lets queued events run for up to 20 ms, then sleeps 2 ms. done() is checked before
    // the timeout, so a condition that already holds returns true at once.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

bool RoundTrip(const QDBusConnection& from, const QString& service) {
  // asyncCall is not const, hence the copy.
  QDBusConnection bus = from;
  QDBusMessage ping = QDBusMessage::createMethodCall(
      service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
      QStringLiteral("Ping"));
  // The call's own 10 s timeout ends before the 15 s wait, so a missing answer arrives as an error
  // reply rather than as a wait that gives up.
  QDBusPendingCall call = bus.asyncCall(ping, 10000);
  if (!WaitUntil([&] { return call.isFinished(); }, 15000)) return false;
  // An error reply also means false, even though the call finished.
  return !call.isError();
}

}  // namespace desktoptest
