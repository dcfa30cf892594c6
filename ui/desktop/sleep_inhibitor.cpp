#include "ui/desktop/sleep_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace desktop {
namespace {

// A service that does not answer within this time is taken as missing.
const int kCallTimeoutMs = 5000;

const char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
const char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";

}  // namespace

SleepInhibitor::SleepInhibitor(const QDBusConnection& system, const QDBusConnection& session,
                               const QString& appName, QObject* parent)
    : QObject(parent), system_(system), session_(session), appName_(appName) {}

SleepInhibitor::~SleepInhibitor() {
  wanted_.clear();
  ++serial_;
  GiveBack(held_);
}

void SleepInhibitor::Hold(const QString& reason) {
  if (reason.isEmpty()) return Release();
  if (reason == wanted_) return;  // held already, or on its way
  wanted_ = reason;
  const quint64 serial = ++serial_;
  pendingSerial_ = serial;
  AskLogind(serial, reason);
}

void SleepInhibitor::Release() {
  wanted_.clear();
  ++serial_;  // whatever is on its way is given back when it comes
  pendingSerial_ = 0;
  if (held_.kind == Kind::None) return;
  GiveBack(held_);
  emit changed();
}

void SleepInhibitor::AskLogind(quint64 serial, const QString& reason) {
  if (!system_.isConnected()) return AskScreenSaver(serial, reason);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep:idle") << appName_ << reason << QStringLiteral("block");
  auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, serial, reason](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            if (reply.isError() || !reply.value().isValid()) {
              // No logind, or it refused (a seat without the right): the
              // session's screen saver may still keep the machine awake.
              if (serial == serial_) AskScreenSaver(serial, reason);
              return;
            }
            Lock lock;
            lock.kind = Kind::Logind;
            lock.reason = reason;
            lock.fd = reply.value();
            Arrived(serial, std::move(lock));
          });
}

void SleepInhibitor::AskScreenSaver(quint64 serial, const QString& reason) {
  if (!session_.isConnected()) {
    if (serial == pendingSerial_) pendingSerial_ = 0;
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      kScreenSaverService, kScreenSaverPath, kScreenSaverService, QStringLiteral("Inhibit"));
  call << appName_ << reason;
  auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, serial, reason](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
              // Nothing keeps the machine awake: the conversion goes on anyway.
              if (serial == pendingSerial_) pendingSerial_ = 0;
              return;
            }
            Lock lock;
            lock.kind = Kind::ScreenSaver;
            lock.reason = reason;
            lock.cookie = reply.value();
            Arrived(serial, std::move(lock));
          });
}

void SleepInhibitor::Arrived(quint64 serial, Lock lock) {
  if (serial == pendingSerial_) pendingSerial_ = 0;
  if (serial != serial_ || wanted_.isEmpty()) {
    GiveBack(lock);  // no longer wanted, or a newer one is on its way
    return;
  }
  Lock old = held_;
  held_ = std::move(lock);
  GiveBack(old);
  emit changed();
}

void SleepInhibitor::GiveBack(Lock& lock) {
  if (lock.kind == Kind::ScreenSaver && session_.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverService, QStringLiteral("UnInhibit"));
    call << lock.cookie;
    session_.send(call);  // no answer is awaited
  }
  // Closing our copy of logind's descriptor ends that lock.
  lock = Lock();
}

}  // namespace desktop
