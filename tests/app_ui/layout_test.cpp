// The skin archives: one per language, each with every layout, and the
// layouts with every control the windows look up, of the kind they use.
#include "app/ui/layout.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QDebug>
#include <QGridLayout>
#include <QMetaProperty>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>
#include <vector>

#include "app/core/language.h"
#include "app/ui/popup_menu.h"
#include "app/ui/skin.h"
#include "app/ui/skin_controls.h"
#include "engine/format_catalog.h"
#include "tests/app_ui/ui_fixture.h"

namespace {

using uitest::ArchivePath;
using uitest::UiTest;

// Layouts that build as whole windows through LoadLayout; the menu layouts below are built through
// PopupMenu::Load instead.
const char* const kWindowLayouts[] = {"skin.xml",        "ConverCtrl.xml",  "video_info.xml",
                                      "dlg_message.xml", "dlg_about.xml",   "dlg_setting.xml",
                                      "dlg_merge.xml"};
const char* const kMenuLayouts[] = {"main_menu.xml", "format_menu.xml"};

// For each language in app::Languages(), the archive named by its skin entry must exist as a file
// and be accepted by UseSkinArchive. Once it is selected, the style sheet must be non-empty and
// every window and menu layout must build. Because the checks are ASSERTs inside the loop, the
// first language whose archive is absent or rejected ends the whole test, and the languages after
// it go unchecked.
TEST_F(UiTest, EveryLanguageHasAnArchiveWithEveryLayout) {
  for (const app::LanguageInfo& l : app::Languages()) {
    SCOPED_TRACE(l.name);
    const QString path = ArchivePath(l.skin);
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    ASSERT_TRUE(app::UseSkinArchive(path));
    EXPECT_FALSE(app::SkinStyleSheet().isEmpty());
    for (const char* name : kWindowLayouts) {
      QString error;
      // The root is built with no parent, so the unique_ptr alone owns it and destroys it before
      // the next layout loads; error collects the loader's message, printed only when the root is
      // null.
      std::unique_ptr<QWidget> root(app::LoadLayout(name, nullptr, &error));
      EXPECT_NE(root, nullptr) << error.toStdString();
    }
    for (const char* name : kMenuLayouts) {
      QString error;
      // Built with no parent and no command handler, since the test only checks that the menu
      // comes back; the error text is printed when it does not.
      EXPECT_NE(app::PopupMenu::Load(name, nullptr, nullptr, &error), nullptr)
          << error.toStdString();
    }
  }
}

// The sort of control a window expects under a name; kAny asks only that the name be found.
enum class Kind { kAny, kButton, kOption, kCheck, kEdit, kLabel, kList, kPicture, kPages, kProgress };

// Classifies by the widget's QObject type, so skin subclasses pass as long as they derive from the
// Qt class. Options and checks are both checkable buttons and differ only in autoExclusive: a
// QRadioButton (exclusive by default) is an option, a QCheckBox a check. Any button, checkable or
// not, also passes kButton.
bool IsKind(QWidget* w, Kind kind) {
  auto* button = qobject_cast<QAbstractButton*>(w);
  switch (kind) {
    case Kind::kAny:
      return true;
    case Kind::kButton:
      return button != nullptr;
    case Kind::kOption:
      return button && button->isCheckable() && button->autoExclusive();
    case Kind::kCheck:
      return button && button->isCheckable() && !button->autoExclusive();
    case Kind::kEdit:
      return qobject_cast<QLineEdit*>(w) != nullptr;
    case Kind::kLabel:
      return qobject_cast<QLabel*>(w) != nullptr;
    case Kind::kList:
      return qobject_cast<app::SkinList*>(w) != nullptr;
    case Kind::kPicture:
      // Looked up by property name alone, so any class that declares a bkimage property counts as
      // a picture, whatever its base class.
      return w->metaObject()->indexOfProperty("bkimage") >= 0;
    case Kind::kPages:
      return qobject_cast<QStackedWidget*>(w) != nullptr;
    case Kind::kProgress:
      return qobject_cast<QProgressBar*>(w) != nullptr;
  }
  // Reached only for a Kind value outside the enumerators; every listed case returns inside the
  // switch.
  return false;
}

// One expected control: the object name FindControl looks up and the kind it must have.
struct Control {
  const char* name;
  Kind kind;
};

// Each layout is paired with the names a window looks up in it. Finding a name is not enough; the
// control must also be of the kind the window casts it to.
TEST_F(UiTest, LayoutsHoldTheControlsTheWindowsUse) {
  const std::vector<std::pair<const char*, std::vector<Control>>> table = {
      {"skin.xml",  // the main window, with its bottom bar built in
       {{"DlgFrame", Kind::kAny},
        {"TitleText", Kind::kLabel},
        {"TitleLogo", Kind::kPicture},
        {"LayoutToolbox", Kind::kAny},
        {"btnToolbox", Kind::kButton},
        {"LayoutUserMenu", Kind::kAny},
        {"btnLogin", Kind::kButton},
        {"btnCopyId", Kind::kButton},
        {"btnModifyUser", Kind::kButton},
        {"btnResetPass", Kind::kButton},
        {"btnLogout", Kind::kButton},
        {"btnLogout2", Kind::kButton},
        {"btnClose", Kind::kButton},
        {"btnMax", Kind::kButton},
        {"btnMin", Kind::kButton},
        {"btnRestore", Kind::kButton},
        {"btnMenu", Kind::kButton},
        {"btnKefu", Kind::kButton},
        {"optConverVideo", Kind::kOption},
        {"optConverAudio", Kind::kOption},
        {"optConverGif", Kind::kOption},
        {"optConverMerge", Kind::kOption},
        {"listVideo", Kind::kList},
        {"listAudio", Kind::kList},
        {"listGif", Kind::kList},
        {"listMerge", Kind::kList},
        {"empty_frame", Kind::kAny},
        {"no_empty_frame", Kind::kAny},
        {"btn_addfile01", Kind::kButton},
        {"btn_addfile02", Kind::kButton},
        {"btn_clear_list", Kind::kButton},
        {"btn_menu_format", Kind::kButton},
        {"ConverCtrl", Kind::kAny},
        {"btn_transform", Kind::kButton},
        {"edit_output_path", Kind::kEdit},
        {"btn_select_folder", Kind::kButton},
        {"btn_open_save_folder", Kind::kButton},
        {"ckb_poweroff", Kind::kCheck},
        {"optConverVideo_Bottom", Kind::kOption},
        {"optConverAudio_Bottom", Kind::kOption},
        {"optConverGif_Bottom", Kind::kOption},
        {"optConverMerge_Bottom", Kind::kOption}}},
      {"video_info.xml",
       {{"video_old_name", Kind::kLabel},
        {"edit_new_video_name", Kind::kEdit},
        {"codec_type", Kind::kLabel},
        {"video_size", Kind::kLabel},
        {"codec_type_new", Kind::kLabel},
        {"layNewVideo", Kind::kAny},
        {"layNewAudio", Kind::kAny},
        {"video_resolution_new", Kind::kLabel},
        {"audio_bitrate", Kind::kLabel},
        {"video_duration", Kind::kLabel},
        {"video_resolution", Kind::kLabel},
        {"video_duration_new", Kind::kLabel},
        {"video_duration_new2", Kind::kLabel},
        {"video_cover", Kind::kPicture},
        {"load_cover", Kind::kAny},
        {"LabTextVideoInfo1", Kind::kLabel},
        {"LabTextVideoInfo2", Kind::kLabel},
        {"LabTextVideoInfo3", Kind::kLabel},
        {"LabTextVideoInfo4", Kind::kLabel},
        {"LabTextVideoInfo5", Kind::kLabel},
        {"LabTextVideoInfo6", Kind::kLabel},
        {"LabTextVideoInfo7", Kind::kLabel},
        {"LabTextVideoInfo8", Kind::kLabel},
        {"LabTextVideoInfo9", Kind::kLabel},
        {"btn_video_rename", Kind::kButton},
        {"btn_clip_video", Kind::kButton},
        {"btn_play_video", Kind::kButton},
        {"btn_open_video_folder", Kind::kButton},
        {"btn_re_recode", Kind::kButton},
        {"btn_stop_recode", Kind::kButton},
        {"btn_del_video", Kind::kButton},
        {"btn_recode_fail", Kind::kButton},
        {"btn_up_video", Kind::kButton},
        {"btn_down_video", Kind::kButton},
        {"recode_success", Kind::kAny},
        {"pic_recode_progress", Kind::kPicture},
        {"layNewDuration1", Kind::kAny},
        {"layNewDuration2", Kind::kAny},
        {"layResultVideo1", Kind::kAny},
        {"layResultVideo2", Kind::kAny},
        {"layRecodeVideo1", Kind::kAny},
        {"layRecodeVideo2", Kind::kAny},
        {"layUpVideo1", Kind::kAny},
        {"layUpVideo2", Kind::kAny},
        {"layDownVideo1", Kind::kAny},
        {"layDownVideo2", Kind::kAny},
        {"layClipVideo1", Kind::kAny},
        {"layClipVideo2", Kind::kAny},
        {"layDelVideo1", Kind::kAny},
        {"layDelVideo2", Kind::kAny}}},
      {"dlg_message.xml",
       {{"DlgFrame", Kind::kAny},
        {"caption", Kind::kLabel},
        {"context", Kind::kLabel},
        {"errorLogo", Kind::kAny},
        {"warnLogo", Kind::kAny},
        {"infoLogo", Kind::kAny},
        {"btnYes", Kind::kButton},
        {"btnClose", Kind::kButton},
        {"btnKefu", Kind::kButton},
        {"optNoShowAgain", Kind::kCheck}}},
      {"dlg_about.xml",
       {{"DlgFrame", Kind::kPicture},
        {"ProductName", Kind::kLabel},
        {"label_version", Kind::kLabel},
        {"AboutLogo", Kind::kPicture},
        {"CompanyName", Kind::kLabel},
        {"buttonSite", Kind::kButton},
        {"LayCompanyInfo", Kind::kAny},
        {"btnClose", Kind::kButton}}},
      {"dlg_setting.xml",
       {{"DlgFrame", Kind::kAny},
        {"tabMain", Kind::kPages},
        {"tabBitRateSetting", Kind::kOption},
        {"tabFPSSetting", Kind::kOption},
        {"tabConmonSetting", Kind::kOption},
        {"edtBitRate", Kind::kEdit},
        {"edtFPS", Kind::kEdit},
        {"StandbyServer", Kind::kCheck},
        {"btnDefault", Kind::kButton},
        {"btnYes", Kind::kButton},
        {"btnClose", Kind::kButton}}},
      {"dlg_merge.xml",
       {{"DlgFrame", Kind::kAny},
        {"progressMerge", Kind::kProgress},
        {"labMergePercent", Kind::kLabel},
        {"btnStop", Kind::kButton},
        {"btnClose", Kind::kButton}}},
  };
  // Every layout is built fresh with the default arguments, so a failure gives no loader message,
  // only the layout's name.
  for (const auto& [layout, controls] : table) {
    std::unique_ptr<QWidget> root(app::LoadLayout(layout));
    ASSERT_NE(root, nullptr) << layout;
    for (const Control& c : controls) {
      QWidget* w = app::FindControl(root.get(), c.name);
      // Stops the test here, because the next check reads the widget's class name and would
      // dereference a null pointer.
      ASSERT_NE(w, nullptr) << layout << ": " << c.name;
      EXPECT_TRUE(IsKind(w, c.kind))
          << layout << ": " << c.name << " is a " << w->metaObject()->className();
    }
  }
  // Rows are built alone: the row layout names no list and no window control.
  std::unique_ptr<QWidget> row(app::LoadLayout("video_info.xml"));
  // A row built by itself is its own root, so a lookup for a main-window list inside it must come
  // back empty.
  EXPECT_EQ(app::FindControl(row.get(), "listVideo"), nullptr);
}

// What a built layout holds, as text: every object below the root in order,
// its class, name, comparable properties (Qt's and the layout's own) and,
// for a layout, its margins, spacings and each item with its place.
QString Describe(const QObject* o, int depth = 0);

// One line per layout item: alignment as a number, a box layout's stretch, or a grid item's row,
// column and spans, then whatever the item holds. A grid item at row 1, column 0 spanning 1×2 with
// widget "x" reads "item 3 align 0 at 1,0 span 1,2 widget x".
QString DescribeItem(QLayout* layout, int index) {
  QLayoutItem* item = layout->itemAt(index);
  QString d = QStringLiteral("item %1 align %2").arg(index).arg(int(item->alignment()));
  // Stretch exists only on box layouts; grid items are placed by position instead, and other
  // layouts report only alignment and content.
  if (auto* box = qobject_cast<QBoxLayout*>(layout)) d += QStringLiteral(" stretch %1").arg(box->stretch(index));
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    int r = 0, c = 0, rs = 0, cs = 0;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    d += QStringLiteral(" at %1,%2 span %3,%4").arg(r).arg(c).arg(rs).arg(cs);
  }
  if (QWidget* w = item->widget()) d += " widget " + w->objectName();
  if (QLayout* l = item->layout()) d += " layout " + l->objectName();
  // A spacer is written as its size hint and both size policies as numbers, so spacers that differ
  // only in how they grow still give different text.
  if (QSpacerItem* sp = item->spacerItem()) {
    const QSizePolicy p = sp->sizePolicy();
    d += QStringLiteral(" spacer %1x%2 policy %3/%4")
             .arg(sp->sizeHint().width())
             .arg(sp->sizeHint().height())
             .arg(int(p.horizontalPolicy()))
             .arg(int(p.verticalPolicy()));
  }
  return d;
}

// Recursive: each level indents by two spaces, and children are written in children() order. Two
// trees therefore give equal text only if they hold the same objects in the same order with the
// same values.
QString Describe(const QObject* o, int depth) {
  const QString indent(depth * 2, ' ');
  QString d = indent + o->metaObject()->className() + " " + o->objectName() + "\n";
  const QMetaObject* meta = o->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    const QVariant v = p.read(o);
    // Only values whose type can be compared and streamed to QDebug are written, so every line is
    // printable text that means the same for both trees.
    if (!v.metaType().isEqualityComparable() || !v.metaType().hasRegisteredDebugStreamOperator())
      continue;
    QString text;
    // QDebug writes straight into the QString, giving the same format the debug output would use.
    QDebug(&text) << v;
    d += indent + "  " + p.name() + " = " + text + "\n";
  }
  // Dynamic properties, such as "directional", are set outside the class and are written without
  // any type filter, in brackets to tell them apart.
  for (const QByteArray& name : o->dynamicPropertyNames()) {
    QString text;
    QDebug(&text) << o->property(name);
    d += indent + "  [" + name + "] = " + text + "\n";
  }
  // isHidden reflects an explicit hide() and does not depend on the window being shown. These
  // roots are never shown, so isVisible would read false everywhere. WA_SetCursor records whether
  // a cursor was set on purpose rather than inherited.
  if (o->isWidgetType()) {
    auto* w = static_cast<const QWidget*>(o);
    d += indent + QStringLiteral("  cursor %1 set %2 hidden %3\n")
                      .arg(int(w->cursor().shape()))
                      .arg(w->testAttribute(Qt::WA_SetCursor))
                      .arg(w->isHidden());
    // An icon is reduced to whether one is set, since icon pixels are not compared.
    if (auto* b = qobject_cast<const QAbstractButton*>(o))
      d += indent + QStringLiteral("  icon %1\n").arg(b->icon().isNull() ? "none" : "set");
  }
  // Layouts appear as QObject children of their widgets, so each is reached by the same recursion
  // and adds its margins and spacing.
  if (auto* layout = qobject_cast<const QLayout*>(o)) {
    const QMargins m = layout->contentsMargins();
    d += indent + QStringLiteral("  margins %1 %2 %3 %4 spacing %5\n")
                      .arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom())
                      .arg(layout->spacing());
    // A grid can space rows and columns differently from its general spacing, so both are written.
    if (auto* grid = qobject_cast<const QGridLayout*>(o))
      d += indent + QStringLiteral("  grid spacing %1 %2\n")
                        .arg(grid->horizontalSpacing())
                        .arg(grid->verticalSpacing());
    // DescribeItem takes a non-const layout, but it only reads the items, so the const_cast
    // changes nothing.
    for (int i = 0; i < layout->count(); ++i)
      d += indent + "  " + DescribeItem(const_cast<QLayout*>(layout), i) + "\n";
  }
  // Skipping QUiLoader's internal helpers keeps the text of a tree built from the file comparable
  // with one built from a template, which has no such objects.
  for (const QObject* child : o->children()) {
    // QUiLoader's own helper of translations holds no control.
    if (QByteArray(child->metaObject()->className()).startsWith("QFormInternal::")) continue;
    d += Describe(child, depth + 1);
  }
  return d;
}

// Rows are built from a template parsed once; what it builds is what
// QUiLoader builds from the file, control for control and item for item.
TEST_F(UiTest, LayoutsBuiltFromTheirTemplateAreThoseBuiltFromTheFile) {
  // The settings' pages (a stacked widget) and label buddies are left to QUiLoader.
  const std::vector<std::pair<const char*, bool>> layouts = {
      {"skin.xml", true},      {"ConverCtrl.xml", true},   {"video_info.xml", true},
      {"dlg_message.xml", true}, {"dlg_about.xml", true},  {"dlg_setting.xml", false},
      {"dlg_merge.xml", true}, {"dlg_power_off.xml", true}};
  // LayoutHasTemplate must agree with the flag. The global switch is turned off only for the build
  // from the file and is left on afterwards. The third build checks that reusing the already
  // parsed template gives the same tree a second time.
  for (const auto& [name, parsed] : layouts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(app::LayoutHasTemplate(name), parsed);
    app::SetLayoutTemplatesUsed(false);
    std::unique_ptr<QWidget> fromFile(app::LoadLayout(name));
    app::SetLayoutTemplatesUsed(true);
    std::unique_ptr<QWidget> fromTemplate(app::LoadLayout(name));
    std::unique_ptr<QWidget> again(app::LoadLayout(name));
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(fromTemplate, nullptr);
    const QString expected = Describe(fromFile.get());
    // More than 20 lines means the description really reached into the layout, so two empty or
    // near-empty descriptions cannot pass by being equal.
    EXPECT_GT(expected.count('\n'), 20);
    // Compared as std::string so a failure prints both descriptions in full.
    EXPECT_EQ(Describe(fromTemplate.get()).toStdString(), expected.toStdString());
    EXPECT_EQ(Describe(again.get()).toStdString(), expected.toStdString());
  }
}

TEST_F(UiTest, LanguageMenuHasAnItemPerLanguageOfTheTable) {
  auto menu = app::PopupMenu::Load("main_menu.xml", nullptr, nullptr);
  ASSERT_NE(menu, nullptr);
  for (const char* name : {"menuSetting", "menuAbout", "menuUpdate", "menuFeedback"})
    EXPECT_NE(menu->Item(name), nullptr) << name;
  int items = 0;
  for (const app::LanguageInfo& l : app::Languages()) {
    // A language whose menuItem is empty has no entry in the menu; it is skipped and not counted.
    if (!*l.menuItem) continue;
    ++items;
    QAction* item = menu->Item(l.menuItem);
    ASSERT_NE(item, nullptr) << l.menuItem;
    // Language entries carry "menuLang" as their data, which reaches the command handler as
    // userData, as the test further down shows.
    EXPECT_EQ(item->data().toString(), "menuLang");
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->text().isEmpty());
  }
  // Only languages with a menu item are counted, so this fixes the menu at 12 entries.
  EXPECT_EQ(items, 12);  // every language, Simplified Chinese too
}

// Every entry of the format menu must name its own format and one size, found
// the way a choice is read: the first format token, then the first size token;
// and each list's entries are exactly what the catalogue offers it, per format,
// under the size's name the format button shows.
TEST_F(UiTest, FormatMenuEntriesNameTheirFormatAndSize) {
  auto menu = app::PopupMenu::Load("format_menu.xml", nullptr, nullptr);
  ASSERT_NE(menu, nullptr);
  // first() returns the earliest token in the order of these lists, not the one that appears first
  // in the name. For example, a name holding "720" is scanned past "origin" and "1080" and yields
  // "720".
  const QStringList formats = {"mp4", "mkv",  "avi",  "wmv", "flv",  "mov", "gif", "mp3",
                               "m4a", "webm", "hevc", "av1", "flac", "wav", "opus"};
  const QStringList sizes = {"origin", "1080", "720", "dvd", "tv", "phone", "256", "128", "96",
                             "parts"};
  // Gives an empty string when no token matches; for a size, the ParsePresetToken ASSERT below
  // then fails on it.
  auto first = [](const QString& name, const QStringList& tokens) {
    for (const QString& t : tokens)
      if (name.contains(t)) return t;
    return QString();
  };
  int tops = 0;
  // Separators have no object name and are passed over without being counted as entries.
  for (QAction* top : menu->menu()->actions()) {
    if (top->objectName().isEmpty()) continue;  // a separator
    ++tops;
    const QString name = top->objectName();
    ASSERT_NE(top->menu(), nullptr) << name.toStdString();
    EXPECT_FALSE(name.contains("menuex"));
    // "menu2_" marks the merge list's entries and "menu_" all others. The format is the text after
    // the first underscore: "menu2_mkv" gives "mkv".
    const bool merge = name.startsWith("menu2_");
    EXPECT_TRUE(merge || name.startsWith("menu_")) << name.toStdString();
    const QString format = name.mid(name.indexOf('_') + 1);
    // Only a starting value; ParseFormatToken overwrites it.
    media::OutputFormat value = media::OutputFormat::Mp4;
    ASSERT_TRUE(engine::ParseFormatToken(format.toStdString(), &value)) << name.toStdString();
    // The list whose entries these are: the merge list's own, else the one
    // picture or sound list that offers the format.
    engine::ConvertKind list = engine::ConvertKind::Merge;
    // The last of Video, Audio and Gif that offers the format wins. If none does, list stays
    // Merge, and the next check fails unless the merge list offers that format.
    if (!merge) {
      for (auto k : {engine::ConvertKind::Video, engine::ConvertKind::Audio,
                     engine::ConvertKind::Gif})
        if (engine::ListOffersFormat(k, value)) list = k;
    }
    ASSERT_TRUE(engine::ListOffersFormat(list, value)) << name.toStdString();
    QStringList offered;
    // The offered sizes come in catalogue order, so the menu must list the same sizes in the same
    // order for the QStringList comparison to hold.
    for (media::SizePreset p : engine::SizePresets())
      if (engine::ListOffersPreset(list, value, p))
        offered << QString::fromStdString(engine::PresetToken(p));
    QStringList shown;
    for (QAction* leaf : top->menu()->actions()) {
      const QString leafName = leaf->objectName();
      EXPECT_TRUE(leafName.contains("menuex")) << leafName.toStdString();
      EXPECT_EQ(first(leafName, formats), format) << leafName.toStdString();
      shown << first(leafName, sizes);
      EXPECT_FALSE(leaf->text().isEmpty()) << leafName.toStdString();
      // The entry names its size as the format button does ("720p").
      media::SizePreset preset = media::SizePreset::Origin;
      ASSERT_TRUE(engine::ParsePresetToken(shown.back().toStdString(), &preset));
      // The original size is left out of the label check; every other entry's text must begin with
      // the label PresetLabel gives for this format and size.
      if (preset != media::SizePreset::Origin) {
        EXPECT_TRUE(leaf->text().startsWith(
            QString::fromStdString(engine::PresetLabel(value, preset, ""))))
            << leaf->text().toStdString();
      }
    }
    EXPECT_EQ(shown, offered) << name.toStdString();
  }
  // One entry per format of the video, GIF and sound lists, one per format of the merge list.
  int expected = 0;
  // Each output format counts once for its video, GIF or sound list, and once more if the merge
  // list offers it.
  for (media::OutputFormat f : engine::OutputFormats())
    expected += 1 + (engine::ListOffersFormat(engine::ConvertKind::Merge, f) ? 1 : 0);
  EXPECT_EQ(tops, expected);
  EXPECT_EQ(expected, 24);
}

}  // namespace

namespace {

// The setters report whether the name was found, and Item gives null for an unknown name. A
// triggered command is checked by value after its menu has been destroyed.
TEST_F(UiTest, MenuItemsReportNameUserDataAndTextOnceTheMenuIsGone) {
  std::vector<app::MenuCommand> commands;
  auto menu = app::PopupMenu::Load("main_menu.xml", nullptr,
                                   [&](const app::MenuCommand& c) { commands.push_back(c); });
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->SetItemChecked("menuDE", true));
  EXPECT_TRUE(menu->Item("menuDE")->isChecked());
  EXPECT_TRUE(menu->SetItemVisible("menuAbout", false));
  EXPECT_FALSE(menu->Item("menuAbout")->isVisible());
  EXPECT_FALSE(menu->SetItemChecked("menuNone", true));
  EXPECT_EQ(menu->Item("menuNone"), nullptr);

  // A language item sits in a submenu; its choice still reaches the handler,
  // once, and only after the menu has been left.
  menu->Item("menuDE")->trigger();
  // Triggering does not call the handler at once; the command is delivered later through the event
  // loop.
  EXPECT_TRUE(commands.empty());
  // Destroying the menu before delivery shows the command does not depend on the menu still being
  // alive.
  menu.reset();  // the handler may destroy the menu it came from
  // Spins the event loop until the command arrives. The extra processEvents gives a second,
  // duplicate delivery the chance to arrive before the count is checked.
  ASSERT_TRUE(uitest::WaitFor([&] { return !commands.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].name, "menuDE");
  EXPECT_EQ(commands[0].userData, "menuLang");
  EXPECT_EQ(commands[0].text, "Deutsch");
}

// The format menu opens under its button, on the side the window reads
// from: right edges aligned left to right, left edges right to left.
TEST_F(UiTest, MenusOpenUnderTheirButtonOnTheReadingSide) {
  // The application-wide direction is set for each pass and restored to left to right after the
  // loop, so later tests do not inherit right to left.
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
    QGuiApplication::setLayoutDirection(direction);
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    auto* button = new QPushButton("MP4", &window);
    button->setGeometry(250, 20, 40, 30);
    window.show();
    auto menu = app::PopupMenu::Load("format_menu.xml", &window, nullptr);
    ASSERT_NE(menu, nullptr);
    // Showing the popup may finish only in a later event, so the test waits for it to become
    // visible before reading its geometry.
    menu->PopupUnder(button);
    ASSERT_TRUE(uitest::WaitFor([&] { return menu->menu()->isVisible(); }));
    const QRect under = menu->menu()->geometry();
    // The anchor is mapped to global coordinates because the popup's geometry is in screen
    // coordinates.
    const QRect anchor(button->mapToGlobal(QPoint()), button->size());
    ASSERT_GT(under.width(), anchor.width());  // else both edges would agree
    // QRect::bottom() is top + height − 1; for the button at local y 20 with height 30 that is 49,
    // so the menu's top may touch the button's lower edge but must not overlap it.
    EXPECT_GT(under.top(), anchor.bottom());
    if (direction == Qt::LeftToRight)
      EXPECT_EQ(under.right(), anchor.right());
    else
      EXPECT_EQ(under.left(), anchor.left());
    // Hidden before the window and the button go out of scope at the end of the pass.
    menu->menu()->hide();
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace

