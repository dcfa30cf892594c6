/*
 * Broadcasts the com.canonical.Unity.LauncherEntry Update signal with progress and count for the
 * desktop file's URI. Show stores the latest values, then either sends them at once or arms the
 * single-shot due_ timer for the rest of the interval. Clear stops the timer and sends a hidden
 * update at once; the destructor does this if anything is still shown.
 */
#include "ui/desktop/launcher_entry.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace desktop {

LauncherEntry::LauncherEntry(const QDBusConnection& session, const QString& desktopId,
                             int minIntervalMs, QObject* parent)
    : QObject(parent),
      bus_(session),
      appUri_(QStringLiteral("application://") + desktopId + QStringLiteral(".desktop")),
      minIntervalMs_(std::max(0, minIntervalMs)) {
  due_.setSingleShot(true);
  connect(&due_, &QTimer::timeout, this, [this] { SendDue(); });
}

LauncherEntry::~LauncherEntry() {
  if (shown_) Clear();
}

QString LauncherEntry::ObjectPath() {
  return QStringLiteral("/com/canonical/unity/launcherentry/pelmar_video_converter");
}

void LauncherEntry::Show(double progress, int itemsLeft) {
  progress_ = std::clamp(progress, 0.0, 1.0);
  itemsLeft_ = std::max(0, itemsLeft);
  shown_ = true;
  if (due_.isActive()) return;  // the latest values go out when it fires
  // With no send yet, the interval counts as passed. With 250 ms set and the last send 100 ms ago,
  // the timer fires in 150 ms.
  const qint64 since = sinceSent_.isValid() ? sinceSent_.elapsed() : minIntervalMs_;
  if (since >= minIntervalMs_) {
    SendDue();
  } else {
    due_.start(static_cast<int>(minIntervalMs_ - since));
  }
}

void LauncherEntry::Clear() {
  due_.stop();
  shown_ = false;
  Send(0, 0, false);
}

void LauncherEntry::SendDue() {
  if (shown_) Send(progress_, itemsLeft_, true);
}

void LauncherEntry::Send(double progress, int count, bool visible) {
  // The clock restarts even without a bus, so throttling stays the same.
  sinceSent_.start();
  if (!bus_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(
      ObjectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  QVariantMap props;
  props.insert(QStringLiteral("progress"), progress);
  props.insert(QStringLiteral("progress-visible"), visible);
  props.insert(QStringLiteral("count"), static_cast<qint64>(count));
  // A count of 0 is never shown.
  props.insert(QStringLiteral("count-visible"), visible && count > 0);
  signal << appUri_ << props;
  bus_.send(signal);
}

}  // namespace desktop
