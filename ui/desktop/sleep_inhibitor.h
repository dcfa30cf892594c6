// Keeps the computer from sleeping while something converts: logind's
// inhibitor lock on the system bus (a file descriptor; holding it is the
// lock), else the session's screen saver inhibition. Every call returns at
// once; the answers come later, and one that comes after the lock is no
// longer wanted is given back at once.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace desktop {

class SleepInhibitor : public QObject {
  Q_OBJECT

 public:
  enum class Kind { None, Logind, ScreenSaver };

  SleepInhibitor(const QDBusConnection& system, const QDBusConnection& session,
                 const QString& appName, QObject* parent = nullptr);
  ~SleepInhibitor() override;  // gives back what it holds

  // Holds a lock with this reason. A new reason takes a new lock first and
  // then gives back the old one, so that there is no gap between them.
  void Hold(const QString& reason);
  // Gives back the lock, and any that is still on its way.
  void Release();

  // What is held now, and why.
  Kind held() const { return held_.kind; }
  QString heldReason() const { return held_.reason; }
  // A request is on its way.
  bool pending() const { return pendingSerial_ != 0; }

 signals:
  // Held or released: held() says which.
  void changed();

 private:
  struct Lock {
    Kind kind = Kind::None;
    QString reason;
    QDBusUnixFileDescriptor fd;  // logind
    uint cookie = 0;             // screen saver
  };
  void AskLogind(quint64 serial, const QString& reason);
  void AskScreenSaver(quint64 serial, const QString& reason);
  // A lock that came: kept when it is still the one wanted, else given back.
  void Arrived(quint64 serial, Lock lock);
  void GiveBack(Lock& lock);

  QDBusConnection system_;
  QDBusConnection session_;
  QString appName_;
  Lock held_;
  QString wanted_;           // the reason of the lock wanted; empty: none
  quint64 serial_ = 0;       // of the latest request
  quint64 pendingSerial_ = 0;  // the request on its way, 0 for none
};

}  // namespace desktop
