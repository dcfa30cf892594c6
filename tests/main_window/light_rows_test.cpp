// Light rows: a row's controls are built only near the view and dropped far
// away. Built again, a row shows what it showed, and what changed while it had
// no controls; a drop of many files gives every row, in order.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/layout.h"
#include "app/ui/skin_controls.h"
#include "engine/video_item.h"
#include "platform/files.h"
#include "tests/main_window/main_frame_fixture.h"
#include "tests/support/sandbox.h"
#include "ui/list_rows.h"

namespace {

using engine::ConvertKind;
using engine::ItemState;
using engine::VideoItem;
using mainwindowtest::MainFrameTest;
using mainwindowtest::WaitUntil;

// Everything a row shows: each named control's text, tooltip, picture,
// whether it is shown and whether it may be used.
std::string Shows(QWidget* row) {
  // One line a control.
  auto line = [](const QString& text) { return QString(text).replace('\n', "|").toStdString(); };
  std::ostringstream out;
  for (QWidget* w : row->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    out << w->objectName().toStdString() << (w->isVisibleTo(row) ? " shown" : " hidden")
        << (w->isEnabled() ? "" : " disabled");
    if (auto* label = qobject_cast<QLabel*>(w)) out << " text=" << line(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) out << " text=" << line(edit->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w))
      out << " text=" << line(button->text());
    if (auto* picture = qobject_cast<app::SkinLabel*>(w))
      out << " picture=" << picture->bkimage().toStdString();
    if (!w->toolTip().isEmpty()) out << " tip=" << line(w->toolTip());
    out << "\n";
  }
  return out.str();
}

// The lines of what `row` shows that differ from what `like` shows.
std::string Differences(QWidget* row, QWidget* like) {
  std::istringstream a(Shows(row)), b(Shows(like));
  std::string got, want, out;
  for (;;) {
    const bool moreA = static_cast<bool>(std::getline(a, got));
    const bool moreB = static_cast<bool>(std::getline(b, want));
    if (!moreA && !moreB) return out;
    if (!moreA) got.clear();
    if (!moreB) want.clear();
    if (got != want) out += "  " + got + "\n  instead of " + want + "\n";
  }
}

// What happens to a row, in two steps: `before` while its controls are there,
// `meanwhile` once they were dropped (or, for the reference, right after).
struct Case {
  const char* what;
  ConvertKind list;
  std::function<void(QWidget* row, VideoItem& item)> before;
  std::function<void(QWidget* row, VideoItem& item)> meanwhile;
};

void Analysed(QWidget*, VideoItem& item) {
  item.durationSeconds = 65;
  item.durationText = "00:01:05";
  item.resolutionText = "640x360";
  item.outputResolutionText = "640x360";
  item.trimEnd = 65;
  item.analysed = true;
  ui::RefreshRowInfo(&item);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"analysed, then converting with progress and time left", ConvertKind::Video,
       [](QWidget* row, VideoItem& item) {
         Analysed(row, item);
         item.state = ItemState::Converting;
         ui::UpdateRowState(row, item);
         ui::ShowProgress(row, 37);
       },
       [](QWidget* row, VideoItem& item) {
         ui::ShowProgress(row, 64);
         ui::ShowRowStatus(row, item, "0:42 left");
       }},
      {"waiting, then failed with its reason", ConvertKind::Video,
       [](QWidget* row, VideoItem& item) {
         item.state = ItemState::Queued;
         ui::UpdateRowState(row, item);
       },
       [](QWidget* row, VideoItem& item) {
         item.state = ItemState::Failed;
         item.failureReason = "exit code 1: Invalid data found when processing input";
         ui::UpdateRowState(row, item, false);
       }},
      {"analysed while empty, a range kept, its name taken", ConvertKind::Video,
       [](QWidget* row, VideoItem& item) { ui::ShowNameTaken(row, item, true); },
       [](QWidget* row, VideoItem& item) {
         Analysed(row, item);
         item.trimStart = 5;
         item.trimEnd = 30;
         ui::ShowKeptRange(row, item);
       }},
      {"done, renamed by the clash", ConvertKind::Video,
       [](QWidget* row, VideoItem& item) {
         Analysed(row, item);
         item.state = ItemState::Done;
         item.outputPath = "/out/clip (1).mp4";
         ui::ShowProgress(row, 100);
         ui::UpdateRowState(row, item, false);
       },
       nullptr},
      {"a merge part at the bottom, joined", ConvertKind::Merge,
       [](QWidget* row, VideoItem& item) {
         Analysed(row, item);
         ui::ShowRowPlace(row, false, true);
       },
       [](QWidget* row, VideoItem& item) {
         item.state = ItemState::Done;
         ui::ShowMergedFile(row, item, "/out/joined.mp4");
       }},
      {"stopped", ConvertKind::Audio, nullptr,
       [](QWidget* row, VideoItem& item) {
         item.state = ItemState::Stopped;
         ui::UpdateRowState(row, item, false);
       }},
  };
  return cases;
}

using LightRowTest = MainFrameTest;

TEST_F(LightRowTest, ARowBuiltAgainShowsWhatItShowedAndWhatChangedMeanwhile) {
  const std::string clip = Clip("a.mp4");
  // The rows under test, at the top of a long list that is shown; their
  // twins in a hidden list, which builds every row at once and keeps it.
  app::SkinList list, reference;
  list.resize(700, 500);
  list.show();
  std::vector<std::unique_ptr<VideoItem>> items, twins;
  auto make = [&](ConvertKind kind, int i) {
    auto item = std::make_unique<VideoItem>(clip, kind);
    item->title = "clip " + std::to_string(i);
    item->outputName = "out " + std::to_string(i);
    return item;
  };
  const std::vector<Case>& cases = Cases();
  for (size_t i = 0; i < 60; ++i) {
    const ConvertKind kind = i < cases.size() ? cases[i].list : ConvertKind::Video;
    items.push_back(make(kind, static_cast<int>(i)));
    ASSERT_NE(ui::CreateListRow(&list, items.back().get()), nullptr);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    twins.push_back(make(cases[i].list, static_cast<int>(i)));
    ASSERT_NE(ui::CreateListRow(&reference, twins.back().get()), nullptr);
  }
  auto row = [&](size_t i) { return static_cast<QWidget*>(items[i]->listItem); };
  auto twin = [&](size_t i) { return static_cast<QWidget*>(twins[i]->listItem); };

  // Only the rows near the view are built.
  ASSERT_TRUE(WaitUntil([&] { return app::SkinList::IsFilled(row(cases.size())); }));
  EXPECT_FALSE(app::SkinList::IsFilled(row(59)));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_TRUE(app::SkinList::IsFilled(row(i)));
    EXPECT_EQ(Differences(row(i), twin(i)), "");  // a light row built late shows the same
    if (cases[i].before) {
      cases[i].before(row(i), *items[i]);
      cases[i].before(twin(i), *twins[i]);
    }
  }

  // Scrolled to the end: the top rows drop their controls, and change meanwhile.
  QScrollBar* bar = list.verticalScrollBar();
  ASSERT_TRUE(WaitUntil([&] {
    bar->setValue(bar->maximum());
    return app::SkinList::IsFilled(row(59));
  }));
  ASSERT_TRUE(WaitUntil([&] { return !app::SkinList::IsFilled(row(0)); }));
  EXPECT_EQ(row(0)->findChild<QWidget*>(), nullptr);
  EXPECT_EQ(static_cast<QLabel*>(app::FindControl(row(59), "video_old_name"))->text(), "clip 59");
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_FALSE(app::SkinList::IsFilled(row(i))) << cases[i].what;
    if (cases[i].meanwhile) {
      cases[i].meanwhile(row(i), *items[i]);
      cases[i].meanwhile(twin(i), *twins[i]);
    }
  }

  // Back at the top: built again, each shows what its twin, which never lost
  // its controls, shows.
  bar->setValue(0);
  ASSERT_TRUE(WaitUntil([&] { return app::SkinList::IsFilled(row(cases.size() - 1)); }));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_TRUE(app::SkinList::IsFilled(row(i)));
    EXPECT_EQ(Differences(row(i), twin(i)), "");
  }
  EXPECT_NE(Shows(row(0)).find("text=64%|"), std::string::npos);
  EXPECT_NE(Shows(row(0)).find("text=0:42 left"), std::string::npos);
  EXPECT_EQ(list.IndexOf(row(0)), 0);
  EXPECT_EQ(ui::ItemOfRow(row(0)), items[0].get());
}

// A row with the focus (its name being edited) keeps its controls however far
// the list scrolls.
TEST_F(LightRowTest, ARowBeingEditedKeepsItsControls) {
  const std::string clip = Clip("a.mp4");
  app::SkinList list;
  list.resize(700, 500);
  list.show();
  list.activateWindow();
  std::vector<std::unique_ptr<VideoItem>> items;
  for (int i = 0; i < 60; ++i) {
    items.push_back(std::make_unique<VideoItem>(clip, ConvertKind::Video));
    ui::CreateListRow(&list, items.back().get());
  }
  auto* first = static_cast<QWidget*>(items[0]->listItem);
  ASSERT_TRUE(WaitUntil([&] { return app::SkinList::IsFilled(first); }));
  auto* edit = app::FindControl<QLineEdit>(first, "edit_new_video_name");
  ASSERT_NE(edit, nullptr);
  edit->setEnabled(true);
  edit->setFocus();
  edit->setText("typed");
  ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }));
  auto* last = static_cast<QWidget*>(items[59]->listItem);
  ASSERT_TRUE(WaitUntil([&] {
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    return app::SkinList::IsFilled(last);
  }));
  ASSERT_TRUE(WaitUntil([&] { return !app::SkinList::IsFilled(static_cast<QWidget*>(items[1]->listItem)); }));
  EXPECT_TRUE(app::SkinList::IsFilled(first));
  EXPECT_EQ(app::FindControl<QLineEdit>(first, "edit_new_video_name"), edit);
  EXPECT_EQ(edit->text(), "typed");
}

TEST_F(LightRowTest, ADropOfManyFilesEndsWithEveryRowInOrder) {
  frame_->resize(1000, 680);
  frame_->show();
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    snprintf(name, sizeof name, "file %03d.mp4", i);
    paths.push_back(path(name));
    testsupport::WriteText(paths.back(), "not a video");
  }
  frame_->DropFiles(paths);
  const auto& items = frame_->Items(ConvertKind::Video);
  app::SkinList* list = frame_->List(ConvertKind::Video);
  ASSERT_EQ(items.size(), paths.size());
  ASSERT_TRUE(WaitUntil([&] { return list->Count() == static_cast<int>(items.size()); }));
  for (size_t i = 0; i < items.size(); ++i) {
    ASSERT_NE(items[i]->listItem, nullptr) << i;
    EXPECT_EQ(list->RowAt(static_cast<int>(i)), items[i]->listItem) << i;
    EXPECT_EQ(ui::ItemOfRow(list->RowAt(static_cast<int>(i))), items[i].get()) << i;
  }
  // The rows in view are built and show their files; those far away are not.
  auto* first = static_cast<QWidget*>(items.front()->listItem);
  auto* last = static_cast<QWidget*>(items.back()->listItem);
  auto* fourth = static_cast<QWidget*>(items[3]->listItem);
  ASSERT_TRUE(WaitUntil([&] { return app::SkinList::IsFilled(fourth); }));
  ASSERT_TRUE(app::SkinList::IsFilled(first));
  EXPECT_EQ(app::FindControl<QLabel>(first, "video_old_name")->text(), "file 000");
  EXPECT_FALSE(app::SkinList::IsFilled(last));
  int built = 0;
  for (int i = 0; i < list->Count(); ++i) built += app::SkinList::IsFilled(list->RowAt(i)) ? 1 : 0;
  EXPECT_LT(built, 60);
  // To the end, as a hand on the scroll bar would (the range settles as the
  // list lays out its last rows).
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(WaitUntil([&] {
    bar->setValue(bar->maximum());
    return app::SkinList::IsFilled(last);
  }));
  EXPECT_EQ(app::FindControl<QLabel>(last, "video_old_name")->text(), "file 299");
}

}  // namespace
