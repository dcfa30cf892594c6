// The window on the desktop: a real conversion seen from recording services
// on a private session bus — the sleep lock while it runs, the taskbar
// cleared after, and the notice only while the window is not active.
#include <QApplication>

#include <stdlib.h>

#include <memory>

#include "tests/desktop/fake_services.h"
#include "tests/desktop/private_bus.h"
#include "tests/main_window/main_frame_fixture.h"

namespace {

using desktoptest::FakeNotifications;
using desktoptest::FakeScreenSaver;
using desktoptest::LauncherRecorder;
using desktoptest::PrivateBus;
using desktoptest::RoundTrip;
using engine::ConvertKind;
using engine::ItemState;
using mainwindowtest::MainFrameTest;
using mainwindowtest::WaitUntil;

class WindowOnTheDesktopTest : public MainFrameTest {
 protected:
  // The window's session bus is ours; its system bus stays the dead one of
  // the sandbox, so the screen saver holds the lock.
  void BeforeWindow() override {
    bus_ = std::make_unique<PrivateBus>(sandbox().tmp() + "/session-bus");
    ASSERT_TRUE(bus_->ok());
    services_ = bus_->Connect(QStringLiteral("services"));
    ASSERT_TRUE(desktoptest::Serve(services_, QStringLiteral("org.freedesktop.Notifications"),
                                   QStringLiteral("/org/freedesktop/Notifications"), &notices_));
    ASSERT_TRUE(desktoptest::Serve(services_, QStringLiteral("org.freedesktop.ScreenSaver"),
                                   QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver_));
    launcher_ = std::make_unique<LauncherRecorder>(services_);
    ASSERT_TRUE(RoundTrip(services_, QStringLiteral("org.freedesktop.DBus")));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8().constData(), 1);
  }
  void TearDown() override {
    MainFrameTest::TearDown();
    launcher_.reset();
    bus_.reset();
  }
  bool Converted() {
    return WaitUntil([&] {
      for (const auto& item : frame_->Items(ConvertKind::Video))
        if (item->state.load() != ItemState::Done) return false;
      return true;
    });
  }
  QVariantMap LastUpdate() {
    return launcher_->updates.empty() ? QVariantMap() : launcher_->updates.back().props;
  }

  std::unique_ptr<PrivateBus> bus_;
  QDBusConnection services_{QString()};
  FakeNotifications notices_;
  FakeScreenSaver screenSaver_;
  std::unique_ptr<LauncherRecorder> launcher_;
};

TEST_F(WindowOnTheDesktopTest, ARunEndingUnseenIsToldAndItsNoticeBringsTheWindowBack) {
  frame_->showMinimized();  // the user is elsewhere
  ASSERT_TRUE(WaitUntil([&] { return frame_->isMinimized(); }));

  frame_->AddFiles({Clip("a.mp4", 2.0), Clip("b.mp4", 2.0)});
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& item : frame_->Items(ConvertKind::Video))
      if (!item->analysed) return false;
    return true;
  }));
  frame_->StartList();
  ASSERT_TRUE(WaitUntil([&] { return !screenSaver_.inhibits.empty(); }));
  EXPECT_EQ(screenSaver_.inhibits[0].app, "PelmarVideoConverter");
  EXPECT_EQ(screenSaver_.inhibits[0].reason, "Converting 2 videos");
  ASSERT_TRUE(Converted());

  ASSERT_TRUE(WaitUntil([&] { return notices_.calls.size() == 1; }));
  EXPECT_EQ(notices_.calls[0].summary, "Conversion finished");
  EXPECT_EQ(notices_.calls[0].body, "2 converted");
  EXPECT_EQ(notices_.calls[0].actions.value(3), "Show");
  // Nothing converts: every lock given back, the taskbar plain.
  ASSERT_TRUE(WaitUntil([&] { return screenSaver_.uninhibits.size() == screenSaver_.inhibits.size(); }));
  for (size_t i = 0; i < screenSaver_.inhibits.size(); ++i)
    EXPECT_EQ(screenSaver_.uninhibits[i], screenSaver_.inhibits[i].cookie);
  ASSERT_FALSE(launcher_->updates.empty());
  EXPECT_EQ(launcher_->updates.back().appUri, "application://pelmar-video-converter.desktop");
  EXPECT_FALSE(LastUpdate().value("progress-visible").toBool());

  notices_.InvokeAction(services_, notices_.calls[0].id, QStringLiteral("default"));
  ASSERT_TRUE(WaitUntil([&] { return !frame_->isMinimized() && frame_->isActiveWindow(); }));

  // The same at the window: the rows say it, no notice does.
  frame_->RequeueItem(static_cast<QWidget*>(frame_->Items(ConvertKind::Video)[0]->listItem));
  ASSERT_TRUE(WaitUntil([&] { return screenSaver_.inhibits.size() > screenSaver_.uninhibits.size(); }));
  ASSERT_TRUE(Converted());
  ASSERT_TRUE(WaitUntil([&] { return screenSaver_.uninhibits.size() == screenSaver_.inhibits.size(); }));
  ASSERT_TRUE(RoundTrip(services_, QStringLiteral("org.freedesktop.DBus")));
  QApplication::processEvents();
  EXPECT_EQ(notices_.calls.size(), 1u);
}

}  // namespace
