// The program's progress and count of items left on the taskbar or dock
// (the com.canonical.Unity.LauncherEntry signal that docks and panels read).
// Updates are sent at most every minIntervalMs; the latest always arrives.
#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace desktop {

class LauncherEntry : public QObject {
  Q_OBJECT

 public:
  // desktopId: the desktop file's name without ".desktop".
  LauncherEntry(const QDBusConnection& session, const QString& desktopId,
                int minIntervalMs = 250, QObject* parent = nullptr);
  ~LauncherEntry() override;  // clears what it showed

  // progress 0..1 of everything under way; itemsLeft waiting or converting.
  void Show(double progress, int itemsLeft);
  // Takes the progress and the count off the icon, at once.
  void Clear();

  QString appUri() const { return appUri_; }
  static QString ObjectPath();

 private:
  void SendDue();
  void Send(double progress, int count, bool visible);

  QDBusConnection bus_;
  QString appUri_;
  int minIntervalMs_;
  QElapsedTimer sinceSent_;
  QTimer due_;  // sends the latest values once the interval has passed
  double progress_ = 0;
  int itemsLeft_ = 0;
  bool shown_ = false;  // the icon shows progress now (or a send is due)
};

}  // namespace desktop
