#include "ui/desktop/desktop_presence.h"

namespace desktop {

PresenceBuses PresenceBuses::Desktop() {
  return {QDBusConnection::sessionBus(), QDBusConnection::systemBus()};
}

DesktopPresence::DesktopPresence(const PresenceBuses& buses, PresenceTexts texts,
                                 QObject* parent, int launcherIntervalMs)
    : QObject(parent),
      texts_(std::move(texts)),
      notice_(buses.session, QString::fromLatin1(kAppName), QString::fromLatin1(kDesktopId)),
      launcher_(buses.session, QString::fromLatin1(kDesktopId), launcherIntervalMs),
      inhibitor_(buses.system, buses.session, QString::fromLatin1(kAppName)) {
  connect(&notice_, &DesktopNotice::activated, this, &DesktopPresence::raiseRequested);
}

DesktopPresence::~DesktopPresence() = default;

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
