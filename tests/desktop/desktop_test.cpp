// The desktop's side of the window against services of the test's own on
// private buses: what the notice, the taskbar entry and the sleep lock send,
// and that a missing bus or service costs nothing.
#include <QCoreApplication>

#include <memory>

#include "tests/desktop/fake_services.h"
#include "tests/desktop/private_bus.h"
#include "tests/support/sandbox.h"
#include "ui/desktop/desktop_presence.h"

namespace desktoptest {
namespace {

using desktop::DesktopNotice;
using desktop::DesktopPresence;
using desktop::LauncherEntry;
using desktop::SleepInhibitor;

// These are the well-known D-Bus names that the fakes claim on the private buses. kAppUri is the
// application URI that every launcher update is expected to carry.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kAppUri = QStringLiteral("application://pelmar-video-converter.desktop");

// Creates one QCoreApplication for the whole test process on the first call; later calls do
// nothing. argc and argv are static because Qt requires them to stay valid for as long as the
// application object lives.
void App() {
  static int argc = 1;
  static char name[] = "desktop_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

class DesktopTest : public testsupport::SandboxTest {
 protected:
  // Sets up two private buses, a session bus and a system bus. The client side and the service
  // side each get their own connection on each bus, so every call really crosses a bus.
  void SetUp() override {
    SandboxTest::SetUp();
    App();
    session_ = std::make_unique<PrivateBus>(sandbox().tmp() + "/session-bus");
    system_ = std::make_unique<PrivateBus>(sandbox().tmp() + "/system-bus");
    ASSERT_TRUE(session_->ok() && system_->ok());
    client_ = session_->Connect(QStringLiteral("client"));
    clientSystem_ = system_->Connect(QStringLiteral("client-system"));
    services_ = session_->Connect(QStringLiteral("services"));
    systemServices_ = system_->Connect(QStringLiteral("system-services"));
    ASSERT_TRUE(client_.isConnected() && clientSystem_.isConnected() &&
                services_.isConnected() && systemServices_.isConnected());
  }
  // The buses are shut down before the sandbox's own teardown, since their paths were made under
  // the sandbox's tmp folder.
  void TearDown() override {
    session_.reset();
    system_.reset();
    SandboxTest::TearDown();
  }

  // Each Serve helper registers a fake under its well-known name on the service-side connection:
  // notifications and the screen saver on the session bus, logind on the system bus.
  void ServeNotifications() {
    ASSERT_TRUE(Serve(services_, kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
                      &notifications_));
  }
  void ServeLogind() {
    ASSERT_TRUE(Serve(systemServices_, kLogind, QStringLiteral("/org/freedesktop/login1"), &logind_));
  }
  void ServeScreenSaver() {
    ASSERT_TRUE(Serve(services_, kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                      &screenSaver_));
  }
  // Everything the client sent has reached the services.
  void Settle() {
    // A reply from the service connection, arriving over the same client connection as the earlier
    // calls, shows that those earlier calls have been delivered. processEvents then lets the
    // client handle whatever came back.
    ASSERT_TRUE(RoundTrip(client_, services_.baseService()));
    ASSERT_TRUE(RoundTrip(clientSystem_, systemServices_.baseService()));
    QCoreApplication::processEvents();
  }

  // QDBusConnection has no default constructor, so these start as empty-named placeholders and are
  // replaced in SetUp.
  std::unique_ptr<PrivateBus> session_, system_;
  QDBusConnection client_{QString()}, clientSystem_{QString()};
  QDBusConnection services_{QString()}, systemServices_{QString()};
  FakeNotifications notifications_;
  FakeLogind logind_;
  FakeScreenSaver screenSaver_;
};

TEST_F(DesktopTest, TheNoticeTellsTheOutcomeAndOnlyItsOwnChoicesRaiseTheWindow) {
  ServeNotifications();
  DesktopNotice notice(client_, QStringLiteral("PelmarVideoConverter"),
                       QStringLiteral("pelmar-video-converter"));
  int activated = 0;
  QObject::connect(&notice, &DesktopNotice::activated, [&] { ++activated; });

  // Show works asynchronously. shownId stays 0 until the server's reply arrives, which is why the
  // test waits before reading the recorded call.
  notice.Show(QStringLiteral("Conversion finished"), QStringLiteral("12 converted, 1 failed"),
              QStringLiteral("Show"));
  ASSERT_TRUE(WaitUntil([&] { return notice.shownId() != 0; }));
  ASSERT_EQ(notifications_.calls.size(), 1u);
  const FakeNotifications::Call& call = notifications_.calls[0];
  EXPECT_EQ(call.app, "PelmarVideoConverter");
  EXPECT_EQ(call.summary, "Conversion finished");
  EXPECT_EQ(call.body, "12 converted, 1 failed");
  EXPECT_EQ(call.replacesId, 0u);
  // Actions come in key and label pairs: "default" and "show-window", both labeled Show.
  EXPECT_EQ(call.actions, QStringList({"default", "Show", "show-window", "Show"}));
  EXPECT_EQ(call.hints.value("desktop-entry").toString(), "pelmar-video-converter");
  // In the notification spec, -1 leaves the expiry time to the server.
  EXPECT_EQ(call.timeout, -1);
  const uint id = call.id;
  EXPECT_EQ(notice.shownId(), id);

  // Other programs' notices and unknown keys raise nothing.
  struct Case {
    uint id;
    const char* key;
    int raisedAfter;
  };
  // The first case is a notice with another id and the second an unknown key; neither raises
  // anything. The counts are cumulative: "default" brings the total to 1 and "show-window" to 2.
  const Case cases[] = {{id + 1, "default", 0}, {id, "something-else", 0},
                        {id, "default", 1},     {id, "show-window", 2}};
  for (const Case& c : cases) {
    notifications_.InvokeAction(services_, c.id, QString::fromLatin1(c.key));
    // Round-trips from the service side to the client, so the emitted ActionInvoked signal has
    // been delivered before the check.
    ASSERT_TRUE(RoundTrip(services_, client_.baseService()));
    // Waits long only when a raise is due. Otherwise a short wait still gives a wrongly accepted
    // action time to show up.
    WaitUntil([&] { return activated == c.raisedAfter; }, c.raisedAfter > activated ? 10000 : 200);
    EXPECT_EQ(activated, c.raisedAfter) << c.id << " " << c.key;
  }

  // A second end replaces the notice still shown.
  notice.Show(QStringLiteral("Conversion finished"), QStringLiteral("3 converted"),
              QStringLiteral("Show"));
  ASSERT_TRUE(WaitUntil([&] { return notifications_.calls.size() == 2; }));
  // The second Show carries the first notice's id, so the server replaces that notice instead of
  // adding a new one.
  EXPECT_EQ(notifications_.calls[1].replacesId, id);
}

TEST_F(DesktopTest, TheTaskbarGetsFewUpdatesTheLatestLastAndIsClearedAtOnce) {
  LauncherRecorder recorder(services_);
  ASSERT_TRUE(recorder.listening);
  // The 1000 passed here is what the later comment calls the interval. The clear must arrive
  // within 500 ms, far inside it.
  LauncherEntry entry(client_, QStringLiteral("pelmar-video-converter"), 1000);
  ASSERT_TRUE(RoundTrip(services_, QStringLiteral("org.freedesktop.DBus")));  // the match is in place

  // A burst of reports: the first goes out, the latest follows once.
  for (int i = 0; i < 100; ++i) entry.Show(i / 100.0, 100 - i);
  auto last = [&] { return recorder.updates.empty() ? QVariantMap() : recorder.updates.back().props; };
  ASSERT_TRUE(WaitUntil([&] { return last().value("count").toLongLong() == 1; }));
  EXPECT_LE(recorder.updates.size(), 3u);
  EXPECT_EQ(recorder.updates.front().props.value("count").toLongLong(), 100);
  EXPECT_EQ(recorder.updates.back().appUri, kAppUri);
  EXPECT_DOUBLE_EQ(last().value("progress").toDouble(), 0.99);
  EXPECT_TRUE(last().value("progress-visible").toBool());
  EXPECT_TRUE(last().value("count-visible").toBool());

  // The end: cleared without waiting for the interval, and a report still
  // due does not bring the progress back.
  entry.Show(0.5, 3);
  entry.Clear();
  const size_t before = recorder.updates.size();
  ASSERT_TRUE(WaitUntil([&] { return recorder.updates.size() > before; }, 500));
  // The condition is never true, so this simply waits 1500 ms to give any late update a chance to
  // arrive.
  WaitUntil([] { return false; }, 1500);
  ASSERT_EQ(recorder.updates.size(), before + 1);
  EXPECT_FALSE(last().value("progress-visible").toBool());
  EXPECT_FALSE(last().value("count-visible").toBool());
  EXPECT_EQ(recorder.updates.back().appUri, kAppUri);
}

TEST_F(DesktopTest, LogindsLockIsHeldWhileWantedRenewedWithItsReasonAndGivenBack) {
  ServeLogind();
  ServeScreenSaver();
  SleepInhibitor inhibitor(clientSystem_, client_, QStringLiteral("PelmarVideoConverter"));

  // The lock is requested from logind as "sleep:idle" in "block" mode, with the given text as its
  // reason.
  inhibitor.Hold(QStringLiteral("Converting 3 videos"));
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.held() == SleepInhibitor::Kind::Logind; }));
  ASSERT_EQ(logind_.calls.size(), 1u);
  EXPECT_EQ(logind_.calls[0].what, "sleep:idle");
  EXPECT_EQ(logind_.calls[0].who, "PelmarVideoConverter");
  EXPECT_EQ(logind_.calls[0].why, "Converting 3 videos");
  EXPECT_EQ(logind_.calls[0].mode, "block");
  EXPECT_TRUE(logind_.Held(0));

  // A new count: the new lock comes first, then the old one goes.
  inhibitor.Hold(QStringLiteral("Converting 2 videos"));
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.heldReason() == "Converting 2 videos"; }));
  ASSERT_EQ(logind_.calls.size(), 2u);
  EXPECT_TRUE(logind_.Held(1));
  EXPECT_FALSE(logind_.Held(0));

  // The same reason again asks for nothing.
  inhibitor.Hold(QStringLiteral("Converting 2 videos"));
  // Settle makes sure any call the repeated Hold might have made has reached the fake before the
  // count is checked.
  Settle();
  EXPECT_EQ(logind_.calls.size(), 2u);

  // Release takes effect immediately, with no waiting. The screen saver, though served, is never
  // asked, because logind answered.
  inhibitor.Release();
  EXPECT_EQ(inhibitor.held(), SleepInhibitor::Kind::None);
  EXPECT_EQ(logind_.HeldCount(), 0);
  EXPECT_TRUE(screenSaver_.inhibits.empty());
}

TEST_F(DesktopTest, WithoutLogindTheScreenSaverKeepsTheMachineAwake) {
  ServeScreenSaver();
  // logind missing from a running system bus, and no system bus at all.
  for (bool systemBusDead : {false, true}) {
    SCOPED_TRACE(systemBusDead ? "no system bus" : "no logind");
    screenSaver_.inhibits.clear();
    screenSaver_.uninhibits.clear();
    // Covers both fallbacks: the system bus is either reachable but without logind, or dead
    // entirely.
    const QDBusConnection system = systemBusDead ? DeadConnection(sandbox().tmp()) : clientSystem_;
    SleepInhibitor inhibitor(system, client_, QStringLiteral("PelmarVideoConverter"));

    inhibitor.Hold(QStringLiteral("Converting 3 videos"));
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.held() == SleepInhibitor::Kind::ScreenSaver; }));
    ASSERT_EQ(screenSaver_.inhibits.size(), 1u);
    EXPECT_EQ(screenSaver_.inhibits[0].app, "PelmarVideoConverter");
    EXPECT_EQ(screenSaver_.inhibits[0].reason, "Converting 3 videos");

    // A new reason produces a fresh inhibit, and only then an uninhibit whose cookie matches the
    // first inhibit.
    inhibitor.Hold(QStringLiteral("Converting 1 video"));
    ASSERT_TRUE(WaitUntil([&] { return screenSaver_.uninhibits.size() == 1; }));
    ASSERT_EQ(screenSaver_.inhibits.size(), 2u);
    EXPECT_EQ(screenSaver_.inhibits[1].reason, "Converting 1 video");
    EXPECT_EQ(screenSaver_.uninhibits[0], screenSaver_.inhibits[0].cookie);

    inhibitor.Release();
    ASSERT_TRUE(WaitUntil([&] { return screenSaver_.uninhibits.size() == 2; }));
    EXPECT_EQ(screenSaver_.uninhibits[1], screenSaver_.inhibits[1].cookie);
  }
}

// The answers come after the caller moved on: a lock that is no longer
// wanted when it arrives is given back, never kept.
TEST_F(DesktopTest, ALockThatArrivesAfterItsReleaseIsGivenBack) {
  ServeLogind();
  {
    SleepInhibitor inhibitor(clientSystem_, client_, QStringLiteral("PelmarVideoConverter"));
    inhibitor.Hold(QStringLiteral("Converting 3 videos"));
    // The release comes before logind's reply. When the lock then arrives, it must be handed back:
    // one call, none held.
    inhibitor.Release();
    ASSERT_TRUE(WaitUntil([&] { return logind_.calls.size() == 1 && logind_.HeldCount() == 0; }));
    Settle();
    EXPECT_EQ(inhibitor.held(), SleepInhibitor::Kind::None);

    // Two reasons in a row: only the second stays.
    inhibitor.Hold(QStringLiteral("Converting 3 videos"));
    inhibitor.Hold(QStringLiteral("Converting 2 videos"));
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.held() == SleepInhibitor::Kind::Logind; }));
    ASSERT_TRUE(WaitUntil([&] { return logind_.calls.size() == 3 && logind_.HeldCount() == 1; }));
    EXPECT_EQ(inhibitor.heldReason(), "Converting 2 videos");
    EXPECT_TRUE(logind_.Held(2));
  }
  // Its owner gone, the lock is gone.
  EXPECT_EQ(logind_.HeldCount(), 0);

  ServeScreenSaver();
  // With a dead system bus the inhibitor falls back to the screen saver. The cookie arriving after
  // the release must be uninhibited.
  SleepInhibitor fallback(DeadConnection(sandbox().tmp()), client_, QStringLiteral("PelmarVideoConverter"));
  fallback.Hold(QStringLiteral("Converting 1 video"));
  fallback.Release();
  ASSERT_TRUE(WaitUntil([&] { return screenSaver_.uninhibits.size() == 1; }));
  ASSERT_EQ(screenSaver_.inhibits.size(), 1u);
  EXPECT_EQ(screenSaver_.uninhibits[0], screenSaver_.inhibits[0].cookie);
}

// Fixed texts, so the assertions can match the exact strings. The converting text inserts the
// count, which yields the reasons checked against the lock.
desktop::PresenceTexts TestTexts() {
  desktop::PresenceTexts texts;
  texts.noticeTitle = [] { return QStringLiteral("Conversion finished"); };
  texts.outcome = [](const desktop::RunCounts& c) {
    return QStringLiteral("%1 converted, %2 failed").arg(c.converted).arg(c.failed);
  };
  texts.showWindow = [] { return QStringLiteral("Show"); };
  texts.converting = [](int n) { return QStringLiteral("Converting %1 videos").arg(n); };
  return texts;
}

TEST_F(DesktopTest, WorkShowsOnTheTaskbarHoldsTheLockAndItsEndIsToldOnlyToAnAbsentUser) {
  ServeNotifications();
  ServeLogind();
  LauncherRecorder recorder(services_);
  ASSERT_TRUE(RoundTrip(services_, QStringLiteral("org.freedesktop.DBus")));
  DesktopPresence presence({client_, clientSystem_, {}}, TestTexts(), nullptr, 0);
  int raised = 0;
  QObject::connect(&presence, &DesktopPresence::raiseRequested, [&] { ++raised; });
  auto last = [&] { return recorder.updates.empty() ? QVariantMap() : recorder.updates.back().props; };

  // The second argument feeds both the lock's reason and the launcher count: 3 gives "Converting 3
  // videos" and count 3.
  presence.ShowWork(0.25, 3);
  ASSERT_TRUE(WaitUntil([&] { return presence.inhibitor().heldReason() == "Converting 3 videos"; }));
  ASSERT_TRUE(WaitUntil([&] { return last().value("count").toLongLong() == 3; }));
  EXPECT_DOUBLE_EQ(last().value("progress").toDouble(), 0.25);
  EXPECT_TRUE(last().value("progress-visible").toBool());
  presence.ShowWork(0.5, 2);
  ASSERT_TRUE(WaitUntil([&] { return presence.inhibitor().heldReason() == "Converting 2 videos"; }));
  EXPECT_EQ(logind_.HeldCount(), 1);

  // The user is at the window: no notice; the taskbar and the lock are cleared.
  presence.RunEnded({12, 1, 0}, true);
  ASSERT_TRUE(WaitUntil([&] { return !last().value("progress-visible").toBool(); }));
  EXPECT_EQ(presence.inhibitor().held(), SleepInhibitor::Kind::None);
  EXPECT_EQ(logind_.HeldCount(), 0);
  Settle();
  EXPECT_TRUE(notifications_.calls.empty());

  // Away from the window: the notice, whose choice raises the window.
  presence.ShowWork(0.1, 1);
  // With the user away, the notice is sent, and invoking its "show-window" action emits
  // raiseRequested. The lock is still given back.
  presence.RunEnded({12, 1, 0}, false);
  ASSERT_TRUE(WaitUntil([&] { return presence.notice().shownId() != 0; }));
  ASSERT_EQ(notifications_.calls.size(), 1u);
  EXPECT_EQ(notifications_.calls[0].summary, "Conversion finished");
  EXPECT_EQ(notifications_.calls[0].body, "12 converted, 1 failed");
  notifications_.InvokeAction(services_, presence.notice().shownId(), QStringLiteral("show-window"));
  ASSERT_TRUE(WaitUntil([&] { return raised == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return logind_.HeldCount() == 0; }));

  // Everything stopped by the user: nothing to tell.
  presence.ShowWork(0, 2);
  // A run whose only count is the third, the one the comment calls stopped by the user, sends no
  // second notice.
  presence.RunEnded({0, 0, 2}, false);
  Settle();
  EXPECT_EQ(notifications_.calls.size(), 1u);
}

TEST_F(DesktopTest, WithoutBusOrServicesNothingIsShownAndNothingFails) {
  // A running bus without any of the services, and no bus at all.
  for (bool dead : {false, true}) {
    SCOPED_TRACE(dead ? "no bus" : "no services");
    const QDBusConnection session = dead ? DeadConnection(sandbox().tmp()) : client_;
    const QDBusConnection system = dead ? DeadConnection(sandbox().tmp()) : clientSystem_;
    DesktopPresence presence({session, system, {}}, TestTexts(), nullptr, 0);
    presence.ShowWork(0.5, 2);
    presence.RunEnded({1, 1, 0}, false);
    presence.ShowWork(0.5, 2);
    // Waits until the inhibitor has no request outstanding, so that failed or missing replies have
    // been handled before held() is checked.
    ASSERT_TRUE(WaitUntil([&] { return !presence.inhibitor().pending(); }));
    // Settle only works against live buses; a round trip over a dead connection would fail its
    // assertions.
    if (!dead) Settle();
    EXPECT_EQ(presence.inhibitor().held(), SleepInhibitor::Kind::None);
    EXPECT_EQ(presence.notice().shownId(), 0u);
  }
}

}  // namespace
}  // namespace desktoptest
