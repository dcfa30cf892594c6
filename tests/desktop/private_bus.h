// A private D-Bus bus for one test: its own dbus-daemon with a configuration
// of the test's own (no service is started on demand, so nothing of the
// machine's answers), and connections to it under names of their own.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace desktoptest {

class PrivateBus {
 public:
  // dir: a folder of the test's own for the configuration and the socket.
  explicit PrivateBus(const std::string& dir);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The daemon runs and tells its address.
  bool ok() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }
  // A new connection to the bus; closed when the bus ends.
  QDBusConnection Connect(const QString& name);

 private:
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

// A connection to an address where no bus listens.
QDBusConnection DeadConnection(const std::string& dir);

// Handles events until done() holds, at most timeoutMs; whether it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// A message from `from` to `service` and its answer: whatever `from` sent
// before has reached the service once this returns true.
bool RoundTrip(const QDBusConnection& from, const QString& service);

}  // namespace desktoptest
