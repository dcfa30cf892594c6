// The real window program under a virtual display, started again: its lists
// come back as they were left, after a quit and after a kill in the middle
// of a conversion, and a damaged save is set aside for an empty window.
// The conversion is started with a real click (xdotool) on the start button;
// the rows are read through the request a later start makes.
// gtest and Qt first: X11 defines macros (None, Bool) that their headers use as names.
#include "tests/support/sandbox.h"

#include <QCoreApplication>

#include "engine/list_session.h"
#include "engine/list_store.h"
#include "ui/instance_request.h"
#include "ui/startup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x_window.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_records.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/media.h"

namespace {

using testsupport::ReadText;
using testsupport::WriteText;

// Long enough for any machine, however busy: only a program that never does
// what the test waits for reaches it.
constexpr std::chrono::seconds kHung{90};
constexpr int kAskMs = 20000;

struct Row {
  std::string list, state, source, output, reason;
};

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kHung;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class WindowRestartTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (platform::FindProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "run on a display (tests/support/with-xvfb.sh)";
    setenv("LC_ALL", "C.UTF-8", 1);  // English texts, whatever the machine's locale
    data_ = sandbox().dataHome() + "/PelmarVideoConverter";
    platform::CreateFolders(data_);
    // No help page at the first start: nothing may open a browser here.
    WriteText(data_ + "/Config.ini", "[Setting]\nOpenTutorial=0\n");
    out_ = sandbox().home() + "/Documents/PelmarVideoConverter";
    save_ = data_ + "/" + engine::kListsSaveName;
    media_ = path("media");
    platform::CreateFolders(media_);
  }
  void TearDown() override {
    if (program_ && program_->started()) {
      program_->kill();
      program_->wait();
    }
    if (display_) XCloseDisplay(display_);
    SandboxTest::TearDown();
  }

  std::string Media(const std::string& name, double seconds) {
    const std::string file = media_ + "/" + name;
    EXPECT_EQ(testsupport::MakeMedia(file, testsupport::Clip(seconds, 320, 240)), "");
    return file;
  }

  void Start(const std::vector<std::string>& files = {}) {
    platform::ProcessOptions options;
    options.stderrFile = path("program.log");
    std::vector<std::string> argv = {PELMAR_WINDOW_PROGRAM};
    argv.insert(argv.end(), files.begin(), files.end());
    // A process object takes one start only.
    program_ = std::make_unique<platform::Process>();
    ASSERT_TRUE(program_->start(argv, options));
    ASSERT_TRUE(WaitUntil([&] { return Ask(ui::kVerbRaise, nullptr); })) << Log();
  }

  bool Ask(const char* verb, std::vector<Row>* rows, const std::vector<std::string>& items = {}) {
    ui::InstanceMessage answer;
    if (!ui::AskRunningInstance(ui::InstanceName(), {verb, items}, &answer, kAskMs)) return false;
    if (answer.verb != ui::kAnswerOk) return false;
    if (rows) {
      rows->clear();
      for (const std::string& item : answer.items) {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t tab; (tab = item.find('\t', start)) != std::string::npos; start = tab + 1)
          f.push_back(item.substr(start, tab - start));
        f.push_back(item.substr(start));
        if (f.size() != 5) return false;
        rows->push_back({f[0], f[1], f[2], f[3], f[4]});
      }
    }
    return true;
  }

  // Asks for the rows until `pred` holds for them; *rows are the last ones.
  bool WaitForRows(const std::function<bool(const std::vector<Row>&)>& pred, std::vector<Row>* rows) {
    return WaitUntil([&] { return Ask(ui::kVerbRows, rows) && pred(*rows); });
  }

  // A real click on the start button, at the right end of the bottom bar.
  void ClickStart() {
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] {
      return (window = testsupport::FindWindowNamed(display_, DefaultRootWindow(display_), "Pelmar")) != 0;
    }));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &a));
    const std::string x = std::to_string(a.width - 90), y = std::to_string(a.height - 36);
    ASSERT_EQ(platform::RunAndWait({"xdotool", "mousemove", "--window", std::to_string(window), x, y,
                                    "click", "1"}),
              0);
  }

  // Closes the window as its close button does, and waits for the end.
  void Quit() {
    ASSERT_TRUE(Ask(ui::kVerbClose, nullptr));
    EXPECT_EQ(program_->wait(), 0) << Log();
  }

  std::vector<std::string> OutputEntries() { return testsupport::FolderEntries(out_); }

  std::string Log() { return "\nprogram log:\n" + ReadText(path("program.log")); }

  Display* display_ = nullptr;
  std::unique_ptr<platform::Process> program_;
  std::string data_, out_, save_, media_;
};

std::string Describe(const std::vector<Row>& rows) {
  std::string text;
  for (const Row& r : rows)
    text += "[" + r.list + " " + r.state + " " + r.source + " -> " + r.output + " " + r.reason + "] ";
  return text;
}

TEST_F(WindowRestartTest, RowsComeBackWithTheirStatesAfterAQuit) {
  int argc = 1;
  char name[] = "window_restart_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication qt(argc, argv);
  const std::string first = Media("first ü.mp4", 1);
  const std::string second = Media("second.mp4", 1);
  const std::string third = Media("gone later.mp4", 1);

  // Converted: the first file alone, with the start button.
  Start({first});
  std::vector<Row> rows;
  ASSERT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 1; }, &rows))
      << Describe(rows) << Log();
  ClickStart();
  ASSERT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 1 && r[0].state == "done"; },
                          &rows))
      << Describe(rows) << Log();
  const std::string made = rows[0].output;
  EXPECT_TRUE(platform::FileExists(made)) << made;
  // Two more files, not converted; one of them goes before the next start.
  ASSERT_TRUE(Ask(ui::kVerbOpen, nullptr, {second, third}));
  ASSERT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 3; }, &rows))
      << Describe(rows);
  Quit();
  struct stat st;
  ASSERT_EQ(stat(save_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(platform::DeleteFile(third));

  Start();
  ASSERT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 3; }, &rows))
      << Describe(rows) << Log();
  EXPECT_EQ(rows[0].list, "video");
  EXPECT_EQ(rows[0].source, first);
  EXPECT_EQ(rows[0].state, "done");
  EXPECT_EQ(rows[0].output, made);
  EXPECT_EQ(rows[1].source, second);
  EXPECT_EQ(rows[1].state, "idle");
  EXPECT_EQ(rows[2].source, third);
  EXPECT_EQ(rows[2].state, "failed");
  EXPECT_EQ(rows[2].reason, "The file is no longer there");
  // The rows that come back convert as any other.
  ClickStart();
  EXPECT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 3 && r[1].state == "done"; },
                          &rows))
      << Describe(rows) << Log();
  Quit();
}

TEST_F(WindowRestartTest, AKillDuringAConversionLeavesAnIdleRowAndNoFileUnderARealName) {
  int argc = 1;
  char name[] = "window_restart_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication qt(argc, argv);
  const std::string clip = Media("long clip.mp4", 30);
  // The real transcoder at the pace of playback: the kill surely meets it at work.
  const std::string slow = path("slow");
  platform::CreateFolders(slow);
  WriteText(slow + "/ffmpeg", "#!/bin/sh\nexec '" + testsupport::FfmpegPath() + "' -re \"$@\"\n");
  chmod((slow + "/ffmpeg").c_str(), 0755);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (slow + ":" + oldPath).c_str(), 1);
  Start({clip});
  setenv("PATH", oldPath.c_str(), 1);
  std::vector<Row> rows;
  ASSERT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 1; }, &rows)) << Log();
  ClickStart();
  ASSERT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 1 && r[0].state == "converting"; },
                          &rows))
      << Describe(rows) << Log();
  ASSERT_TRUE(WaitUntil([&] { return ReadText(save_).find("\tconverting\t") != std::string::npos; }))
      << ReadText(save_);
  program_->kill();
  program_->wait();
  // What the transcoder wrote has no real name: only its private folder is there.
  for (const std::string& entry : OutputEntries())
    EXPECT_EQ(entry.rfind(engine::kTempOutputPrefix, 0), 0u) << entry;

  Start();
  ASSERT_TRUE(WaitForRows([](const std::vector<Row>& r) { return r.size() == 1; }, &rows))
      << Describe(rows) << Log();
  EXPECT_EQ(rows[0].source, clip);
  EXPECT_EQ(rows[0].state, "idle");
  EXPECT_EQ(rows[0].output, "");
  // The start removed what the killed run left.
  EXPECT_EQ(OutputEntries(), std::vector<std::string>{});
  EXPECT_EQ(ReadText(save_).find("\tconverting\t"), std::string::npos) << ReadText(save_);
  Quit();
}

TEST_F(WindowRestartTest, ADamagedSaveIsSetAsideAndTheWindowStartsEmpty) {
  int argc = 1;
  char name[] = "window_restart_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication qt(argc, argv);
  const std::string clip = Media("clip.mp4", 1);
  const std::string damaged = "PelmarLists\t1\nitem\tvideo\tdone\t" + clip + "\n";
  WriteText(save_, damaged);
  Start();
  std::vector<Row> rows;
  ASSERT_TRUE(Ask(ui::kVerbRows, &rows));
  EXPECT_TRUE(rows.empty()) << Describe(rows);
  std::string aside;
  for (const std::string& entry : testsupport::FolderEntries(data_))
    if (entry.rfind("lists.save.damaged-", 0) == 0) aside = entry;
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(ReadText(data_ + "/" + aside), damaged);
  const std::string log = ReadText(data_ + "/run.dat");
  EXPECT_NE(log.find("damaged"), std::string::npos) << log;
  EXPECT_NE(log.find(aside), std::string::npos) << log;
  Quit();
  // The save of the empty window is a whole one again.
  engine::StoredLists lists;
  std::string error;
  EXPECT_TRUE(engine::LoadListsText(ReadText(save_), &lists, &error)) << error;
  EXPECT_TRUE(lists.items.empty());
}

}  // namespace
