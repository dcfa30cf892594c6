// What the window shows of its work on the desktop, outside the window: the
// taskbar's progress while something converts, the sleep inhibitor while
// something converts, and a notice when a run ends while the window is not
// active. The window feeds it its work reports; the texts come from the
// window, in the user's language.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "ui/desktop/desktop_notice.h"
#include "ui/desktop/launcher_entry.h"
#include "ui/desktop/sleep_inhibitor.h"

namespace desktop {

// How a run ended, counted.
struct RunCounts {
  int converted = 0;
  int failed = 0;
  int stopped = 0;
};

// The texts a person reads, made when they are needed (the language may
// have changed meanwhile).
struct PresenceTexts {
  std::function<QString()> noticeTitle;
  std::function<QString(const RunCounts&)> outcome;  // "12 converted, 1 failed"
  std::function<QString()> showWindow;               // the notice's button
  std::function<QString(int)> converting;            // "Converting 3 videos"
};

// The buses to use. Desktop(): connections of their own to the session
// and system buses that the environment names now, closed with the
// presence that uses them.
struct PresenceBuses {
  QDBusConnection session;
  QDBusConnection system;
  QStringList owned;  // names of the connections made for the presence
  static PresenceBuses Desktop();
};

// The desktop file's name, without ".desktop".
inline constexpr char kDesktopId[] = "pelmar-video-converter";
inline constexpr char kAppName[] = "PelmarVideoConverter";

class DesktopPresence : public QObject {
  Q_OBJECT

 public:
  DesktopPresence(const PresenceBuses& buses, PresenceTexts texts, QObject* parent = nullptr,
                  int launcherIntervalMs = 250);
  ~DesktopPresence() override;

  // The work under way: progress 0..1 over it, the items waiting or
  // converting. No items left: the taskbar is cleared and the lock released.
  void ShowWork(double progress, int itemsLeft);
  // The run has ended; the notice comes only when the window is not active.
  void RunEnded(const RunCounts& counts, bool windowActive);

  DesktopNotice& notice() { return notice_; }
  LauncherEntry& launcher() { return launcher_; }
  SleepInhibitor& inhibitor() { return inhibitor_; }

 signals:
  // The notice was chosen: the window should come up.
  void raiseRequested();

 private:
  PresenceTexts texts_;
  QStringList ownedBuses_;
  DesktopNotice notice_;
  LauncherEntry launcher_;
  SleepInhibitor inhibitor_;
  int itemsLeft_ = 0;
};

}  // namespace desktop
