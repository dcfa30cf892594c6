// The window base: "windowinit", the DlgFrame border of Config.ini, the
// shadow, modal runs and their results; and the about box.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "app/core/app_settings.h"
#include "app/core/oem_config.h"
#include "app/ui/base_window.h"
#include "app/ui/shell.h"
#include "app/ui/skin_controls.h"
#include "tests/app_ui/ui_fixture.h"
#include "ui/about_dlg.h"

namespace {

using uitest::UiTest;

// A base window with its layout file given at construction. It counts OnLayoutReady calls in ready
// and records each notification in events as "type sender" after the base class has handled it, so
// a test can check how often the layout was built and in what order notifications came.
class TestWindow : public app::MyBaseWindow {
 public:
  explicit TestWindow(QString layout) : layout_(std::move(layout)) {}
  QString LayoutFile() const override { return layout_; }

  int ready = 0;
  QStringList events;  // "type sender"

 protected:
  void Notify(const app::Notification& n) override {
    MyBaseWindow::Notify(n);
    // A notification without a sender leaves a trailing space, as in "windowinit ".
    events << n.type + " " + n.sender;
  }
  void OnLayoutReady(const app::Notification&) override { ++ready; }

 private:
  QString layout_;
};

// Each pass sets showDlgBorder before constructing a fresh window. It then expects the frame's
// margins and its borderSize property to equal that value, so 1 gives QMargins(1, 1, 1, 1).
TEST_F(UiTest, DlgFrameBorderFollowsShowDlgBorder) {
  for (int border : {0, 1}) {
    SCOPED_TRACE(border);
    app::Settings().showDlgBorder = border;
    TestWindow window("dlg_message.xml");
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.ready, 1);
    // The first notification a window gets is windowinit, with an empty sender.
    EXPECT_EQ(window.events.value(0), "windowinit ");
    QWidget* frame = window.FindControl("DlgFrame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->layout()->contentsMargins(), QMargins(border, border, border, border));
    EXPECT_EQ(frame->property("borderSize").toInt(), border);

    window.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return window.isVisible(); }));
    // The left edge, halfway down: the border's colour, or the frame's own.
    const QImage image = frame->grab().toImage();
    const QColor edge = image.pixelColor(0, image.height() / 2);
    // The inner sample lies two pixels past the border: x = 3 with a border of 1 and x = 2 without
    // one, where both samples are the frame's own colour.
    const QColor inside = image.pixelColor(border + 2, image.height() / 2);
    if (border) {
      EXPECT_NE(edge, inside);
    } else {
      EXPECT_EQ(edge, inside);
    }
  }
}

// A second Create still returns true but does not build again, as ready stays 1. A layout that
// cannot be loaded makes Create fail without calling OnLayoutReady, and its ShowModal then returns
// 0.
TEST_F(UiTest, WindowWithoutDlgFrameStillGetsItsLayoutReady) {
  TestWindow window("video_info.xml");
  ASSERT_TRUE(window.Create());
  EXPECT_TRUE(window.Create());  // built once
  EXPECT_EQ(window.ready, 1);
  EXPECT_EQ(window.events, QStringList({"windowinit "}));
  EXPECT_EQ(window.FindControl("DlgFrame"), nullptr);

  TestWindow missing("no_such_layout.xml");
  EXPECT_FALSE(missing.Create());
  EXPECT_EQ(missing.ready, 0);
  EXPECT_EQ(missing.ShowModal(), 0);
}

// No Create is called here, yet HasShadow, the outer margins and WA_TranslucentBackground already
// follow enableShadow as it stood when each window was constructed.
TEST_F(UiTest, ShadowFollowsEnableShadow) {
  app::Settings().enableShadow = 0;
  TestWindow plain("dlg_about.xml");
  EXPECT_FALSE(plain.HasShadow());
  EXPECT_TRUE(plain.layout()->contentsMargins().isNull());

  app::Settings().enableShadow = 1;
  TestWindow shadowed("dlg_about.xml");
  EXPECT_TRUE(shadowed.HasShadow());  // the offscreen platform keeps see-through pixels
  EXPECT_GT(shadowed.layout()->contentsMargins().left(), 0);
  EXPECT_TRUE(shadowed.testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(UiTest, ModalRunEndsWithTheResultOfClose) {
  TestWindow window("dlg_about.xml");
  // The timer fires inside the modal run, so Close(42) is what ends it.
  QTimer::singleShot(50, &window, [&] { window.Close(42); });
  EXPECT_EQ(window.ShowModal(), 42);
  EXPECT_FALSE(window.isVisible());

  // Closed another way (Escape here), the window keeps the result it has.
  TestWindow other("dlg_about.xml");
  other.SetResult(7);
  // The callback gets the widget being run modally, and the Escape press is sent straight to it.
  uitest::OnModal([](QWidget* modal) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(modal, &escape);
  });
  EXPECT_EQ(other.ShowModal(), 7);
}

TEST_F(UiTest, AboutBoxShowsTitleVersionAndThePartnersValues) {
  app::SetWindowTitle("Pelmar Video Converter Test");
  {
    // The QPointer becomes null once the box is deleted, which lets the test see the self-deletion
    // without touching a dangling pointer.
    QPointer<ui::CAboutDlg> about = new ui::CAboutDlg(nullptr);
    ASSERT_TRUE(about->Create());
    EXPECT_EQ(about->FindControl<QLabel>("ProductName")->text(), "Pelmar Video Converter Test");
    EXPECT_EQ(about->FindControl<QLabel>("label_version")->text(), "1.0.0.0");
    EXPECT_TRUE(about->FindControl("LayCompanyInfo")->isVisibleTo(about));
    EXPECT_FALSE(about->FindControl("buttonSite")->isVisibleTo(about));  // no address to show

    // Closing it ends the modal run with 1 and the box deletes itself.
    uitest::OnModal(
        [](QWidget* modal) { app::FindControl<QAbstractButton>(modal, "btnClose")->click(); });
    EXPECT_EQ(about->ShowModal(), 1);
    // deleteLater only queues the deletion; flushing the DeferredDelete events here makes it
    // happen before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull());
  }

  // With partner values set, showOfficial false hides LayCompanyInfo. The site button inside it
  // stays visible to its parent because its text is not empty.
  app::OemConfig& oem = app::Oem();
  oem.companyName = "Acme Media";
  oem.officialSite = "https://acme.example/video";
  oem.aboutLogo = "file='images/video.svg'";
  oem.dlgBgImage = "file='images/empty.svg'";
  oem.showOfficial = false;
  auto* about = new ui::CAboutDlg(nullptr);
  ASSERT_TRUE(about->Create());
  EXPECT_EQ(about->FindControl<QLabel>("CompanyName")->text(), "Acme Media");
  auto* site = about->FindControl<QAbstractButton>("buttonSite");
  EXPECT_EQ(site->text(), "https://acme.example/video");
  // Asking relative to the container checks the button's own visibility apart from the hidden
  // parent's.
  EXPECT_TRUE(site->isVisibleTo(about->FindControl("LayCompanyInfo")));
  EXPECT_FALSE(about->FindControl("LayCompanyInfo")->isVisibleTo(about));
  EXPECT_EQ(about->FindControl("AboutLogo")->property("bkimage").toString(), oem.aboutLogo.c_str());
  EXPECT_TRUE(about->FindControl("AboutLogo")->property("hasImage").toBool());
  EXPECT_TRUE(about->FindControl("DlgFrame")->property("hasImage").toBool());

  // The click hands the button's text to the address opener, and the fixture collects the
  // addresses it was given in opened_.
  site->click();
  EXPECT_EQ(opened_, QStringList({"https://acme.example/video"}));

  // Without a program for it, a box says so.
  app::SetAddressOpener([](const QString&) { return false; });
  QString said;
  uitest::OnModal([&](QWidget* box) {
    said = app::FindControl<QLabel>(box, "context")->text();
    app::FindControl<QAbstractButton>(box, "btnYes")->click();
  });
  site->click();
  EXPECT_EQ(said, "No program on this computer can open https://acme.example/video");
  about->close();
}

// A window destroyed while one of its edits has the focus: the edit's last
// focus-out must not reach the half-destroyed window.
TEST_F(UiTest, AWindowGoesWithAFocusedEdit) {
  // The window is held by a unique_ptr so that reset destroys it while its edit still has the
  // focus. The test passes if that destruction does not crash.
  auto window = std::make_unique<TestWindow>(QStringLiteral("dlg_setting.xml"));
  ASSERT_TRUE(window->Create());
  window->show();
  window->activateWindow();
  ASSERT_TRUE(uitest::WaitFor([&] { return window->isActiveWindow(); }));
  auto* edit = window->FindControl(QStringLiteral("edtBitRate"));
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  ASSERT_TRUE(uitest::WaitFor([&] { return edit->hasFocus(); }));
  window.reset();
  SUCCEED();
}

}  // namespace

namespace {

// A caption press moves the window only while the button is held: a quick
// click (or a tap) followed by pointer moves leaves it where it is.
TEST_F(UiTest, CaptionMovesTheWindowOnlyWhileTheButtonIsHeld) {
  // One synthetic mouse event: its type, its offset from the press point, and the buttons down
  // once it is delivered, which is empty for a release.
  struct Step {
    QEvent::Type type;
    QPoint by;  // from the press point
    Qt::MouseButtons held;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    QPoint moved;
  };
  const auto press = QEvent::MouseButtonPress, release = QEvent::MouseButtonRelease,
             move = QEvent::MouseMove;
  // A quick click must leave the window at (0, 0) whatever moves follow. A drag moves it by (30,
  // 20), and the move after the release adds nothing. With a lost release, the move with the
  // button held gives (10, 10), and the later move without it stops there.
  const Case cases[] = {
      {"quick click", {{press, {0, 0}, Qt::LeftButton}, {release, {0, 0}, {}},
                       {move, {60, 40}, {}}, {move, {90, 70}, {}}}, {0, 0}},
      {"drag", {{press, {0, 0}, Qt::LeftButton}, {move, {30, 20}, Qt::LeftButton},
                {release, {30, 20}, {}}, {move, {90, 70}, {}}}, {30, 20}},
      // A release that never reached the window: the next move without the
      // button ends the move.
      {"lost release", {{press, {0, 0}, Qt::LeftButton}, {move, {10, 10}, Qt::LeftButton},
                        {move, {80, 80}, {}}}, {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWindow window("dlg_message.xml");
    ASSERT_TRUE(window.Create());
    // The result is taken as the difference from window.pos() after showing, so the exact starting
    // place does not matter.
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return window.isVisible(); }));
    QWidget* caption = window.FindControl("layMessageCaption");
    ASSERT_NE(caption, nullptr);
    const QPoint start = window.pos();
    const QPoint local(20, 10);
    // Each offset is added to both the caption-local point and its global counterpart, so every
    // event carries positions that agree.
    const QPoint global = caption->mapToGlobal(local);
    for (const Step& s : c.steps) {
      // A move names no button of its own; a press or release names the left button.
      const Qt::MouseButton button = s.type == move ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent e(s.type, QPointF(local + s.by), QPointF(global + s.by), button, s.held,
                    Qt::NoModifier);
      QCoreApplication::sendEvent(caption, &e);
    }
    EXPECT_EQ(window.pos() - start, c.moved);
  }
}

}  // namespace
