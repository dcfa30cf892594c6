#include "ui/desktop/desktop_presence.h"

#include <atomic>

namespace desktop {

namespace {

// The bus the environment names now. libdbus reads the variable once per
// process; a later window (another test) may be given another bus.
QDBusConnection ConnectNamed(QDBusConnection::BusType type, const char* variable,
                             const QString& name) {
  const QString address = qEnvironmentVariable(variable);
  return address.isEmpty() ? QDBusConnection::connectToBus(type, name)
                           : QDBusConnection::connectToBus(address, name);
}

}  // namespace

PresenceBuses PresenceBuses::Desktop() {
  static std::atomic<int> made{0};
  const QString tag = QString::number(++made);
  const QString session = QStringLiteral("pelmar-desktop-session-") + tag;
  const QString system = QStringLiteral("pelmar-desktop-system-") + tag;
  return {ConnectNamed(QDBusConnection::SessionBus, "DBUS_SESSION_BUS_ADDRESS", session),
          ConnectNamed(QDBusConnection::SystemBus, "DBUS_SYSTEM_BUS_ADDRESS", system),
          {session, system}};
}

DesktopPresence::DesktopPresence(const PresenceBuses& buses, PresenceTexts texts,
                                 QObject* parent, int launcherIntervalMs)
    : QObject(parent),
      texts_(std::move(texts)),
      ownedBuses_(buses.owned),
      notice_(buses.session, QString::fromLatin1(kAppName), QString::fromLatin1(kDesktopId)),
      launcher_(buses.session, QString::fromLatin1(kDesktopId), launcherIntervalMs),
      inhibitor_(buses.system, buses.session, QString::fromLatin1(kAppName)) {
  connect(&notice_, &DesktopNotice::activated, this, &DesktopPresence::raiseRequested);
}

DesktopPresence::~DesktopPresence() {
  // The members still hold their connections for their last words (the
  // taskbar cleared, the lock given back); the last reference closes them.
  for (const QString& name : ownedBuses_) QDBusConnection::disconnectFromBus(name);
}

void DesktopPresence::ShowWork(double progress, int itemsLeft) {
  if (itemsLeft <= 0) {
    if (itemsLeft_ > 0) launcher_.Clear();
    itemsLeft_ = 0;
    inhibitor_.Release();
    return;
  }
  itemsLeft_ = itemsLeft;
  launcher_.Show(progress, itemsLeft);
  // A new count, a new reason: the inhibitor takes the new lock first.
  if (texts_.converting) inhibitor_.Hold(texts_.converting(itemsLeft));
}

void DesktopPresence::RunEnded(const RunCounts& counts, bool windowActive) {
  ShowWork(1.0, 0);
  // Everything stopped is the user's own doing; nothing to tell.
  if (windowActive || !texts_.outcome || (counts.converted == 0 && counts.failed == 0)) return;
  notice_.Show(texts_.noticeTitle ? texts_.noticeTitle() : QString(), texts_.outcome(counts),
               texts_.showWindow ? texts_.showWindow() : QString());
}

}  // namespace desktop
