/*
 * Fake desktop services record each D-Bus call into public vectors that a test reads afterwards.
 * Serve exports an object's slots at a path and then claims the bus name. Notify and the screen
 * saver's Inhibit answer with counters that start from fixed values. The logind fake hands out one
 * end of a pipe and keeps the other, so Held can tell whether any copy is still open.
 * LauncherRecorder subscribes to the taskbar's Update signal from any sender.
 */
#include "tests/desktop/fake_services.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusMessage>

namespace desktoptest {

bool Serve(QDBusConnection bus, const QString& service, const QString& path, QObject* obj) {
  // && stops early, so the name is never taken when the export fails and a client never finds a
  // name with no object behind it.
  return bus.registerObject(path, obj, QDBusConnection::ExportAllSlots) &&
         bus.registerService(service);
}

uint FakeNotifications::Notify(const QString& app, uint replacesId, const QString& icon,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints,
                               int timeout) {
  // A nonzero replacesId is answered unchanged; otherwise ids count up from nextId_, so the first
  // fresh one is 41.
  const uint id = replacesId != 0 ? replacesId : ++nextId_;
  calls.push_back({app, replacesId, icon, summary, body, actions, hints, timeout, id});
  return id;
}

QStringList FakeNotifications::GetCapabilities() {
  return {QStringLiteral("actions"), QStringLiteral("body")};
}

void FakeNotifications::InvokeAction(QDBusConnection bus, uint id, const QString& key) {
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                   QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("ActionInvoked"));
  // The signal goes out on whichever connection is passed, and that connection becomes its sender.
  signal << id << key;
  bus.send(signal);
}

FakeLogind::~FakeLogind() {
  // Only the read ends are ours to close; the write ends went to the callers.
  for (const Call& c : calls) close(c.readEnd);
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode) {
  int ends[2];
  // On failure nothing is recorded, so indices of calls and Held count only the locks actually
  // handed out.
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  calls.push_back({what, who, why, mode, ends[0]});
  QDBusUnixFileDescriptor handed(ends[1]);  // a copy of its own
  // Closing our descriptor leaves the caller's copy as the only write end; while ours stayed open,
  // Held would stay true.
  close(ends[1]);
  return handed;
}

bool FakeLogind::Held(size_t i) const {
  if (i >= calls.size()) return false;
  // Once every copy of the write end is closed, the read end hangs up.
  pollfd p{calls[i].readEnd, POLLIN, 0};
  // With timeout 0, poll returns 0 while a write end is open and nothing was written; a hang-up
  // gives 1, and an error gives -1, both read as not held.
  return poll(&p, 1, 0) == 0;
}

int FakeLogind::HeldCount() const {
  int held = 0;
  for (size_t i = 0; i < calls.size(); ++i) held += Held(i) ? 1 : 0;
  return held;
}

uint FakeScreenSaver::Inhibit(const QString& app, const QString& reason) {
  // Cookies count up from 7001, and each answered cookie is recorded beside its request.
  inhibits.push_back({app, reason, ++nextCookie_});
  return nextCookie_;
}

// Cookies are recorded as sent, including ones this fake never handed out.
void FakeScreenSaver::UnInhibit(uint cookie) { uninhibits.push_back(cookie); }

LauncherRecorder::LauncherRecorder(QDBusConnection bus) {
  // Empty service and path match any sender and any object; listening is false when the match
  // cannot be added.
  listening = bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                          QStringLiteral("Update"), this, SLOT(OnUpdate(QString, QVariantMap)));
}

void LauncherRecorder::OnUpdate(const QString& appUri, const QVariantMap& props) {
  updates.push_back({appUri, props});
}

}  // namespace desktoptest
