// Services of the test's own under the desktop's names, recording what they
// were sent: notifications, logind's inhibitor, the session's screen saver,
// and a listener for the taskbar's signal.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace desktoptest {

// Exports obj's slots at path and takes the service name; false when either fails.
bool Serve(QDBusConnection bus, const QString& service, const QString& path, QObject* obj);

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app;
    uint replacesId;
    QString icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
    uint id;  // the one answered
  };
  std::vector<Call> calls;

  // Sends ActionInvoked(id, key) from this service's connection.
  void InvokeAction(QDBusConnection bus, uint id, const QString& key);

 public slots:
  uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout);
  QStringList GetCapabilities();

 private:
  uint nextId_ = 40;
};

class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  struct Call {
    QString what, who, why, mode;
    int readEnd;  // of the pipe whose other end was handed out
  };
  ~FakeLogind() override;
  std::vector<Call> calls;
  // Someone still holds the lock of call i (its descriptor is open somewhere).
  bool Held(size_t i) const;
  // How many of the locks handed out are held now.
  int HeldCount() const;

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode);
};

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  struct Call {
    QString app, reason;
    uint cookie;
  };
  std::vector<Call> inhibits;
  std::vector<uint> uninhibits;

 public slots:
  uint Inhibit(const QString& app, const QString& reason);
  void UnInhibit(uint cookie);

 private:
  uint nextCookie_ = 7000;
};

// Records every com.canonical.Unity.LauncherEntry.Update on the bus.
class LauncherRecorder : public QObject {
  Q_OBJECT

 public:
  struct Update {
    QString appUri;
    QVariantMap props;
  };
  explicit LauncherRecorder(QDBusConnection bus);
  std::vector<Update> updates;
  bool listening = false;

 public slots:
  void OnUpdate(const QString& appUri, const QVariantMap& props);
};

}  // namespace desktoptest
