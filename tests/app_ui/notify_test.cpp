// Notifications by type and sender name, the dispatch table, and the rows of
// a list reaching their window's notifications.
#include "app/ui/notify.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

#include "app/ui/skin_controls.h"
#include "tests/app_ui/ui_fixture.h"

namespace {

using app::Notification;
using app::NotifyPump;

// A control of another module that reports through its own signal.
class Gauge : public QWidget {
  Q_OBJECT

 signals:
  // Gauge is a plain QWidget subclass with only this signal to go by, yet the test expects its
  // report to arrive as a "valuechanged" notification sent by "gauge", carrying the emitted value.
  void notify(const QString& type, const QVariant& value);

 public:
  using QWidget::QWidget;
  void Turn(int v) { emit notify(app::notify::kValueChanged, v); }
};

// Records notifications in arrival order. Each call pushes to both vectors, so values[i] always
// belongs to events[i], and the value checks index by that pairing.
struct Seen {
  std::vector<std::pair<QString, QString>> events;  // type, sender
  std::vector<QVariant> values;
  void operator()(const Notification& n) {
    events.emplace_back(n.type, n.sender);
    values.push_back(n.value);
  }
  // Empties both vectors together so their indexes stay paired from one step of a test to the
  // next.
  void Clear() {
    events.clear();
    values.clear();
  }
};

// Creates a child with the given object name, which is what later shows up as the notification's
// sender, and places it in parent's layout. The parent must already have a layout, which is why
// each test builds a QVBoxLayout before its first Add.
template <class T>
T* Add(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(name);
  parent->layout()->addWidget(w);
  return w;
}

using Events = std::vector<std::pair<QString, QString>>;

// Each kind of control maps to its own notification types. Controls with an empty name, or a name
// starting with qt_, are expected to send nothing.
TEST(NotifyTest, ControlsReportByTypeAndName) {
  QWidget root;
  new QVBoxLayout(&root);
  auto* button = Add<QPushButton>(&root, "btnA");
  auto* options = Add<QWidget>(&root, "options");
  new QVBoxLayout(options);
  auto* optA = Add<QToolButton>(options, "optA");
  auto* optB = Add<QToolButton>(options, "optB");
  // Checkable, auto-exclusive tool buttons under the same parent behave as one group, so clicking
  // optB unchecks optA.
  for (QToolButton* o : {optA, optB}) {
    o->setCheckable(true);
    o->setAutoExclusive(true);
  }
  optA->setChecked(true);
  auto* check = Add<QCheckBox>(&root, "ckb");
  auto* edit = Add<QLineEdit>(&root, "edit");
  auto* slider = Add<QSlider>(&root, "slider");
  auto* combo = Add<QComboBox>(&root, "combo");
  combo->addItems({"a", "b"});
  auto* gauge = Add<Gauge>(&root, "gauge");
  auto* unnamed = Add<QPushButton>(&root, "");
  auto* inner = Add<QPushButton>(&root, "qt_inner");

  Seen seen;
  NotifyPump pump(&root, [&](const Notification& n) { seen(n); });
  pump.Attach(&root);
  // The first click must yield exactly one event, which proves the repeated Attach did not wire
  // the controls a second time.
  pump.Attach(&root);  // never wired twice

  button->click();
  EXPECT_EQ(seen.events, (Events{{"click", "btnA"}}));
  seen.Clear();

  // An option reports its selection; the option it replaced stays quiet.
  optB->click();
  // The selection report comes before the click. optA, unchecked by the exclusivity, is absent.
  EXPECT_EQ(seen.events, (Events{{"selectchanged", "optB"}, {"click", "optB"}}));
  seen.Clear();

  check->click();
  check->click();
  EXPECT_EQ(
      seen.events,
      (Events{
          {"selectchanged", "ckb"}, {"click", "ckb"}, {"selectchanged", "ckb"}, {"click", "ckb"}}));
  // Index 2 is the second selectchanged: the second click unchecks the box, so the value is false.
  EXPECT_EQ(seen.values[2], QVariant(false));
  seen.Clear();

  // setText alone produces textchanged. The hand-made FocusOut event sent below is what produces
  // killfocus.
  edit->setText("new name");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(edit, &out);
  slider->setValue(7);
  combo->setCurrentIndex(1);
  gauge->Turn(3);
  // Neither of these clicks appears in the expected list: one sender has no name, and the other's
  // name starts with qt_.
  unnamed->click();
  inner->click();
  EXPECT_EQ(seen.events, (Events{{"textchanged", "edit"},
                                 {"killfocus", "edit"},
                                 {"valuechanged", "slider"},
                                 {"itemselect", "combo"},
                                 {"valuechanged", "gauge"}}));
  // Pairing with the events above: 0 is the edit's text, 1 is killfocus, 2 is the slider's 7, 3 is
  // the combo's index 1 and 4 is the gauge's 3.
  EXPECT_EQ(seen.values[0], QVariant("new name"));
  EXPECT_EQ(seen.values[2], QVariant(7));
  EXPECT_EQ(seen.values[3], QVariant(1));
  EXPECT_EQ(seen.values[4], QVariant(3));
}

// Builds a parentless row holding one named button. It belongs to no window until a list takes it
// through Add.
QWidget* MakeRow(const char* buttonName) {
  auto* row = new QWidget;
  new QVBoxLayout(row);
  Add<QPushButton>(row, buttonName);
  return row;
}

TEST(NotifyTest, RowsOfAListReportToTheirWindowAndFindTheirRow) {
  QWidget window;
  new QVBoxLayout(&window);
  auto* list = Add<app::SkinList>(&window, "listMerge");
  Seen seen;
  NotifyPump pump(&window, [&](const Notification& n) { seen(n); });
  pump.Attach(&window);

  QWidget* first = MakeRow("btn_up_video");
  QWidget* second = MakeRow("btn_del_video");
  QWidget* third = MakeRow("btn_down_video");
  // These rows are added only after pump.Attach(&window), so any reporting from them depends on
  // the pump reaching widgets that arrive later.
  for (QWidget* row : {first, second, third}) list->Add(row);
  ASSERT_EQ(list->Count(), 3);

  // A row added after the window was wired still reports.
  auto* del = second->findChild<QPushButton*>("btn_del_video");
  del->click();
  EXPECT_EQ(seen.events, (Events{{"click", "btn_del_video"}}));

  app::SkinList* owner = nullptr;
  // RowOf climbs from a widget to the list row that contains it, and fills the out-parameter with
  // that row's list. A row maps to itself, while the list itself and the window map to null.
  EXPECT_EQ(app::SkinList::RowOf(del, &owner), second);
  EXPECT_EQ(owner, list);
  EXPECT_EQ(app::SkinList::RowOf(second), second);
  EXPECT_EQ(app::SkinList::RowOf(list), nullptr);
  EXPECT_EQ(app::SkinList::RowOf(&window), nullptr);

  // After this move the order is third, first, second. With three rows the valid targets are 0 to
  // 2, so 3 and -1 are refused.
  EXPECT_TRUE(list->Move(third, 0));
  EXPECT_EQ(list->IndexOf(third), 0);
  EXPECT_EQ(list->RowAt(1), first);
  EXPECT_FALSE(list->Move(first, 3));
  EXPECT_FALSE(list->Move(first, -1));

  // A row may remove itself from its own button's click.
  QPointer<QWidget> gone = second;
  // The list is the connection's context, so the lambda stops being called once the list is gone.
  // The removal happens inside the click's own signal emission.
  QObject::connect(del, &QPushButton::clicked, list,
                   [&] { list->Remove(app::SkinList::RowOf(del)); });
  del->click();
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->IndexOf(second), -1);
  // The removed row must only be scheduled for deletion, since its button is still emitting.
  // Delivering the posted DeferredDelete events is what finally clears the QPointer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());

  list->RemoveAll();
  EXPECT_EQ(list->Count(), 0);
  // On an empty list RowAt gives null rather than failing.
  EXPECT_EQ(list->RowAt(0), nullptr);
}

// A long list keeps far rows out of the window until they are scrolled near;
// they are rows of the list all along and report like the others.
TEST(NotifyTest, FarRowsOfALongListJoinTheWindowWhenScrolledNear) {
  QWidget window;
  new QVBoxLayout(&window);
  // Sixty rows of 96 px make 5760 px of content in a window 300 px high, so the last rows lie far
  // outside the view.
  window.resize(400, 300);
  auto* list = Add<app::SkinList>(&window, "listVideo");
  Seen seen;
  NotifyPump pump(&window, [&](const Notification& n) { seen(n); });
  pump.Attach(&window);
  window.show();
  std::vector<QWidget*> rows;
  for (int i = 0; i < 60; ++i) {
    QWidget* row = MakeRow("btn_del_video");
    row->setFixedHeight(96);
    list->Add(row);
    rows.push_back(row);
  }
  QWidget* last = rows.back();
  // Showing the window lays out asynchronously; WaitFor polls until the first row is shown.
  EXPECT_TRUE(uitest::WaitFor([&] { return rows.front()->isVisible(); }));
  EXPECT_FALSE(last->isVisible());
  // The far row is still a list member with a correct index and RowOf mapping, but its top-level
  // window is not the test's window.
  EXPECT_NE(last->window(), &window);  // not styled nor laid out yet
  EXPECT_EQ(list->IndexOf(last), 59);
  EXPECT_EQ(list->RowAt(59), last);
  auto* del = last->findChild<QPushButton*>("btn_del_video");
  EXPECT_EQ(app::SkinList::RowOf(del), last);

  // Moving a far row to the top brings it in; the row it passed keeps its place.
  EXPECT_TRUE(list->Move(rows[58], 0));
  EXPECT_TRUE(uitest::WaitFor([&] { return rows[58]->isVisible(); }));
  EXPECT_EQ(list->IndexOf(rows[0]), 1);

  // Scrolling to the bottom is what pulls the last row into the window, after which its click is
  // expected to report.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  EXPECT_TRUE(uitest::WaitFor([&] { return last->isVisible(); }));
  EXPECT_EQ(last->window(), &window);
  seen.Clear();
  del->click();
  EXPECT_EQ(seen.events, (Events{{"click", "btn_del_video"}}));

  // Rows left far behind wait outside the window again, in their places,
  // still reporting; scrolled back, they join it again.
  QWidget* first = rows[0];
  // Once the view sits at the bottom, the top rows are expected to drop out of the window again.
  // Index 1 remains because rows[58] still holds index 0.
  EXPECT_TRUE(uitest::WaitFor([&] { return first->window() != &window; }));
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(list->IndexOf(first), 1);
  EXPECT_EQ(list->RowAt(1), first);
  auto* firstDel = first->findChild<QPushButton*>("btn_del_video");
  EXPECT_EQ(app::SkinList::RowOf(firstDel), first);
  seen.Clear();
  // The row sits outside the window, yet its click still reaches the pump.
  firstDel->click();
  EXPECT_EQ(seen.events, (Events{{"click", "btn_del_video"}}));
  list->verticalScrollBar()->setValue(0);
  EXPECT_TRUE(uitest::WaitFor([&] { return first->isVisible(); }));
  EXPECT_EQ(first->window(), &window);
  EXPECT_EQ(list->IndexOf(first), 1);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  EXPECT_TRUE(uitest::WaitFor([&] { return last->isVisible(); }));
  // Remove returns true for a row of the list, even one reached only by scrolling.
  EXPECT_TRUE(list->Remove(last));
  EXPECT_EQ(list->Count(), 59);
}

}  // namespace

#include "notify_test.moc"
