/*
 * Sets up the main window for each test: one QApplication for the whole process, a sandboxed
 * install folder linked to the built languages, skins, help and plugins, the program's paths,
 * settings, OEM config and skin, faster engine polls, and recorders for opened addresses and
 * power-off commands. A 20 ms timer closes message boxes with answers queued by AnswerNextBox, so
 * a modal box never stalls a test. TearDown resets the engine timing, the opener, the power-off
 * runner and the paths.
 */
#include "tests/main_window/main_frame_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <unistd.h>

#include <chrono>

#include "app/core/app_paths.h"
#include "app/core/app_settings.h"
#include "app/core/language.h"
#include "app/core/oem_config.h"
#include "app/ui/base_window.h"
#include "app/ui/shell.h"
#include "app/ui/skin.h"
#include "engine/timing.h"
#include "engine/work_dirs.h"
#include "tests/support/media.h"

namespace mainwindowtest {
namespace {

// The application is made on the first call and never deleted; argc and argv are static because
// QApplication needs them valid for its whole life.
QApplication* App() {
  static int argc = 1;
  static char name[] = "main_frame_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

}  // namespace

// The condition is checked before each round of events, so one that already holds returns true at
// once; each round lasts at most 20 ms, so the deadline can be overshot by about one round.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void MainFrameTest::SetUp() {
  SandboxTest::SetUp();
  // The application must exist before the skin loads and any widget is made.
  App();
  // An install folder of the test's own (the program writes oem.ini there),
  // with the built languages, skins and cache converters.
  for (const char* dir : {"language", "skin", "help", "plugin"})
    ASSERT_EQ(symlink((std::string(PELMAR_BIN_DIR) + "/" + dir).c_str(),
                      (sandbox().installDir() + "/" + dir).c_str()),
              0);
  app::AppPaths paths = app::AppPaths::Build(sandbox().programPath());
  paths.CreateDataDir();
  app::SetPaths(paths);
  app::SetCurrentLanguageId(1252);  // English
  app::Settings().Read(paths);
  // Reset before reading, so values from an earlier test's oem.ini do not carry over.
  app::Oem() = app::OemConfig();
  app::Oem().Read(paths);
  ASSERT_TRUE(app::SelectSkinArchive(1252, paths.installDir, &app::Oem()));
  ASSERT_TRUE(app::UseSelectedSkinArchive());
  // The engine's polls run faster; what they report stays the same.
  engine::Timing().analysisPoll = std::chrono::milliseconds(10);
  engine::Timing().progressPoll = std::chrono::milliseconds(100);
  app::SetAddressOpener([this](const QString& address) {
    opened_.push_back(address);
    return true;
  });
  app::SetPowerOffRunner([this](const std::string& command) {
    poweredOff_.push_back(command);
    if (realPowerOff_) app::StartDetachedShellCommand(command);
  });
  // The timer also fires inside a box's own modal loop, which is how a box that blocks the test
  // gets closed.
  boxWatch_ = new QTimer;
  QObject::connect(boxWatch_, &QTimer::timeout, [this] { AnswerBoxes(); });
  boxWatch_->start(20);
  BeforeWindow();
  frame_ = new ui::CMainFrame;
  ASSERT_TRUE(frame_->Create());
}

void MainFrameTest::TearDown() {
  // Deleted first, so no box is answered while the frame is destroyed.
  delete boxWatch_;
  boxWatch_ = nullptr;
  if (!answers_.empty())
    ADD_FAILURE() << answers_.size() << " box(es) the test waited for never came";
  answers_.clear();
  delete frame_;
  engine::Timing() = engine::EngineTiming();
  app::SetAddressOpener({});
  app::SetPowerOffRunner({});
  app::SetPaths(app::AppPaths());
  SandboxTest::TearDown();
}

void MainFrameTest::AnswerNextBox(int answer, QString* text) { answers_.push_back({answer, text}); }

void MainFrameTest::AnswerBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<app::MyBaseWindow*>(w);
    if (!box || !box->isVisible() || box->LayoutFile() != "dlg_message.xml") continue;
    QString body;
    if (auto* label = box->FindControl<QLabel>("context")) body = label->text();
    if (answers_.empty()) {
      ADD_FAILURE() << "a box nobody waited for: " << body.toStdString();
      box->Close(app::kIdNo);
      continue;
    }
    const Answer next = answers_.front();
    answers_.pop_front();
    // Answers go out in the order they were queued, one per box.
    if (next.text) *next.text = body;
    box->Close(next.answer);
  }
}

std::string MainFrameTest::Clip(const std::string& name, double seconds) {
  std::string file = path(name);
  // An error from MakeMedia fails the test, but the path is still returned.
  EXPECT_EQ(testsupport::MakeMedia(file, testsupport::Clip(seconds, 320, 240)), "");
  return file;
}

}  // namespace mainwindowtest
