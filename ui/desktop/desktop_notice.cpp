/*
 * Shows a desktop notification through the org.freedesktop.Notifications session service and
 * reports when the user chooses it. Show sends Notify without waiting; the id from the reply
 * becomes shownId_, which the next Show passes back so that the service replaces that notice. The
 * ActionInvoked and NotificationClosed signals reach the two slots, which act only on the id in
 * shownId_. With no bus connected, nothing is sent and no signal is connected.
 */
#include "ui/desktop/desktop_notice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace desktop {
namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// A notice never holds the window's thread: a service that does not answer
// within this time is taken as missing.
const int kCallTimeoutMs = 5000;

}  // namespace

DesktopNotice::DesktopNotice(const QDBusConnection& session, const QString& appName,
                             const QString& desktopId, QObject* parent)
    : QObject(parent), bus_(session), appName_(appName), desktopId_(desktopId) {
  // The destructor disconnects only when connected as well, using the same signal and slot
  // signatures, which must stay in step with these.
  if (!bus_.isConnected()) return;
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(OnActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(OnClosed(uint, uint)));
}

DesktopNotice::~DesktopNotice() {
  if (!bus_.isConnected()) return;
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(OnActionInvoked(uint, QString)));
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(OnClosed(uint, uint)));
}

void DesktopNotice::Show(const QString& summary, const QString& body,
                         const QString& actionLabel) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("Notify"));
  // "default" is the click on the notice itself.
  const QStringList actions = {QStringLiteral("default"), actionLabel,
                               QString::fromLatin1(kNoticeShowAction), actionLabel};
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), desktopId_);
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
  // Notify's argument order: app name, replaces id (0 asks for a new notice), icon (the desktop
  // id), summary, body, actions, hints, expire timeout (-1 leaves it to the service).
  call << appName_ << shownId_ << desktopId_ << summary << body << actions << hints
       << static_cast<int>(-1);
  // A reply from an older Show is dropped: for Show A (serial 1) then Show B (serial 2), A's late
  // reply sees 1 != 2 and leaves shownId_ alone.
  const quint64 serial = ++serial_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, serial](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            // No service: the notice is simply not shown.
            if (reply.isError() || serial != serial_) return;
            shownId_ = reply.value();
          });
}

void DesktopNotice::OnActionInvoked(uint id, const QString& key) {
  // The signal arrives for every program's notices; 0 is the value while none of ours is up.
  if (id == 0 || id != shownId_) return;  // another program's notice
  if (key == QLatin1String("default") || key == QLatin1String(kNoticeShowAction))
    emit activated();
}

void DesktopNotice::OnClosed(uint id, uint) {
  // Back at 0, the next Show asks for a new notice instead of replacing one that is gone.
  if (id != 0 && id == shownId_) shownId_ = 0;
}

}  // namespace desktop
