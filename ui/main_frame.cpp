/*
 * Runs the main window on top of a ListSession, which owns the items and output choices of the
 * four lists named in kListNames; the window keeps one SkinList per kind, indexed by the
 * ConvertKind value. Files come in by dialog, by drop or through OpenFiles. SortFiles sorts them,
 * the session takes them, and waitingRows_ queues them so rows are built in time-limited slices on
 * the window's thread. Notify routes each click by control name, and a row's buttons act on the
 * row that holds them. Engine workers only post a Drain call to this thread, and Teardown stops
 * the session before it empties its folders.
 */
#include "ui/main_frame.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <chrono>

#include "app/core/app_paths.h"
#include "app/core/app_settings.h"
#include "app/core/language.h"
#include "app/core/message_text.h"
#include "app/core/oem_config.h"
#include "app/core/server_config.h"
#include "app/ui/layout.h"
#include "app/ui/shell.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_text.h"
#include "engine/video_item.h"
#include "platform/files.h"
#include "ui/about_dlg.h"
#include "ui/desktop/desktop_presence.h"
#include "ui/main_window_rules.h"
#include "ui/message_dlg.h"

namespace ui {

using engine::ConvertKind;
using engine::ItemState;
using engine::VideoItem;

namespace {

// Q and S convert between std::string and QString through UTF-8, which is what fromStdString and
// toStdString use.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Entry k of kListNames and of kListOptions belongs to the ConvertKind whose value is k (see
// KindIndex), so the order here must match the kinds; every loop over 0..3 relies on it.
const char* const kListNames[] = {"listVideo", "listAudio", "listGif", "listMerge"};
const char* const kListOptions[] = {"optConverVideo", "optConverAudio", "optConverGif",
                                    "optConverMerge"};

int KindIndex(ConvertKind k) { return static_cast<int>(k); }

}  // namespace

CMainFrame::CMainFrame(QWidget* owner) : MyBaseWindow(owner, Kind::kMainWindow) {
  // Workers only wake the window; their messages are handled on its thread.
  session_ = std::make_unique<engine::ListSession>(
      static_cast<engine::SessionListener*>(this), engine::EngineDirs::ForApp(app::Paths()), [this] {
        // The wake callback may be called from a worker thread. The queued connection delays the
        // lambda until this window's event loop runs it, so Drain and the listener calls it makes
        // happen on the window's thread.
        QMetaObject::invokeMethod(
            this, [this] { if (session_) session_->Drain(); }, Qt::QueuedConnection);
      });
  // Without this, dragEnterEvent and dropEvent below would never receive dragged files.
  setAcceptDrops(true);
  StartDesktopPresence();
}

// Teardown returns at once when tornDown_ is already set, so the destructor adds nothing after an
// earlier teardown.
CMainFrame::~CMainFrame() { Teardown(); }

QString CMainFrame::LayoutFile() const { return QStringLiteral("skin.xml"); }

// lists_ stays null until OnLayoutReady finds the controls, so this can return null before then or
// when the layout lacks the list.
app::SkinList* CMainFrame::List(ConvertKind kind) const { return lists_[KindIndex(kind)]; }

const std::vector<engine::ItemPtr>& CMainFrame::Items(ConvertKind kind) const {
  return session_->Items(kind);
}

engine::ListChoice CMainFrame::Choice(ConvertKind kind) const { return session_->Choice(kind); }

// The edit box is where the output folder is read from; the text is empty only when the layout has
// no such edit.
QString CMainFrame::OutputFolder() const {
  auto* edit = FindControl<QLineEdit>(QStringLiteral("edit_output_path"));
  return edit ? edit->text() : QString();
}

// A row whose item has already left the session maps to null here, so callers can tell a stale
// row.
engine::ItemPtr CMainFrame::ItemPtrOfRow(QWidget* row) const {
  return session_ ? session_->Find(ItemOfRow(row)) : nullptr;
}

// --- set-up ----------------------------------------------------------------

void CMainFrame::OnLayoutReady(const app::Notification& n) {
  MyBaseWindow::OnLayoutReady(n);
  // The lists must be found before RestoreLists and SwitchList run, because both read lists_.
  for (int k = 0; k < 4; ++k) lists_[k] = FindControl<app::SkinList>(kListNames[k]);
  RefreshTitle();
  if (QWidget* toolbox = FindControl(QStringLiteral("LayoutToolbox"))) toolbox->hide();

  // The help page waits for the help button or menu: a first start opens nothing.
  InitOutputFolder();
  RestoreLists();
  SwitchList(ConvertKind::Video);
}

void CMainFrame::RestoreLists() {
  // The window's lists outlive it; the command-line front end keeps none.
  // A damaged save is set aside and logged there: the window starts empty.
  session_->KeepLists(app::Paths().DataFile(engine::kListsSaveName));
  // Restored items are queued in kind order (0..3) and in each list's own order, so rows are
  // rebuilt in the order they were saved.
  for (int k = 0; k < 4; ++k)
    for (const engine::ItemPtr& item : session_->Items(static_cast<ConvertKind>(k)))
      waitingRows_.push_back({static_cast<ConvertKind>(k), item});
  // Made once the window shows, a slice a turn: a long list kept from the
  // last run neither delays the first paint nor builds rows out of view.
  if (!waitingRows_.empty() && !waitingRowsQueued_) {
    // The flag keeps at most one queued slice pending; AddWaitingRows clears it when it starts and
    // sets it again if it has to reschedule.
    waitingRowsQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { AddWaitingRows(); }, Qt::QueuedConnection);
  }
}

void CMainFrame::RefreshTitle() {
  // The label gets the title as built, while the window title is trimmed. The logo name may belong
  // to either a SkinLabel or a SkinFrame, so both are tried.
  std::string title = MainWindowTitle(app::Oem().titleText, app::LangText(app::langkey::kProductName, app::kSectionText),
                                      app::Paths().versionText,
                                      app::OemConfig::ShowVersion(app::Paths()));
  if (auto* label = FindControl<QLabel>(QStringLiteral("TitleText"))) label->setText(Q(title));
  setWindowTitle(Q(title).trimmed());
  if (!app::Oem().titleLogo.empty()) {
    QString image = Q(app::Oem().titleLogo);
    if (auto* logo = FindControl<app::SkinLabel>(QStringLiteral("TitleLogo"))) logo->setBkimage(image);
    else if (auto* frame = FindControl<app::SkinFrame>(QStringLiteral("TitleLogo")))
      frame->setBkimage(image);
  }
}

void CMainFrame::InitOutputFolder() {
  std::string folder = app::ReadOutputPath(app::Paths());
  // The saved path wins; otherwise the default is used. Either way the folder is created before it
  // is shown.
  if (folder.empty()) folder = app::DefaultOutputFolder();
  platform::CreateFolders(folder);
  if (auto* edit = FindControl<QLineEdit>(QStringLiteral("edit_output_path"))) {
    edit->setText(Q(folder));
    // Any edit of the path, typed or set by ChooseOutputFolder, schedules the row hints again.
    connect(edit, &QLineEdit::textChanged, this, [this] { ScheduleRowHints(); });
  }
}

// --- events ----------------------------------------------------------------

void CMainFrame::Notify(const app::Notification& n) {
  MyBaseWindow::Notify(n);
  if (n.type == app::notify::kClick) {
    OnClick(n);
  } else if (n.type == app::notify::kKillFocus && n.sender == "edit_new_video_name") {
    FinishRename(n.control);
  } else if (n.type == app::notify::kSelectChanged && n.value.toBool()) {
    for (int k = 0; k < 4; ++k)
      if (n.sender == kListOptions[k]) SwitchList(static_cast<ConvertKind>(k));
  }
}

void CMainFrame::OnClick(const app::Notification& n) {
  const QString& name = n.sender;
  if (name == "btnClose") {
    // Close runs only after the user confirms; ConfirmClose sets closing_, so the close event that
    // follows does not ask again.
    if (ConfirmClose()) Close(0);
  } else if (name == "btnMax" || name == "btnRestore") {
    // Maximize and restore swap which of the two buttons is visible, so only the one that applies
    // to the current window state shows.
    const bool maximize = name == "btnMax";
    maximize ? showMaximized() : showNormal();
    if (QWidget* max = FindControl(QStringLiteral("btnMax"))) max->setVisible(!maximize);
    if (QWidget* restore = FindControl(QStringLiteral("btnRestore"))) restore->setVisible(maximize);
  } else if (name == "btnMin") {
    showMinimized();
  } else if (name == "btnMenu") {
    OpenMainMenu();
  } else if (name == "btnKefu" || name == "btn_recode_fail") {
    OpenHelp();
  } else if (name == "btn_addfile01" || name == "btn_addfile02") {
    AddFilesByDialog();
  } else if (name == "btn_select_folder") {
    ChooseOutputFolder();
  } else if (name == "btn_open_save_folder" || name == "btn_open_video_folder") {
    OpenOutputFolder(n.control);
  } else if (name == "btn_menu_format") {
    OpenFormatMenu();
  } else if (name == "btn_transform") {
    StartList();
  } else if (name == "btn_clear_list") {
    ClearList();
  } else {
    // The buttons of a row act on the row that holds them.
    QWidget* row = app::SkinList::RowOf(n.control);
    // A click whose control lies in no row and matches no bar button is ignored.
    if (!row) return;
    if (name == "btn_re_recode") RequeueItem(row);
    else if (name == "btn_stop_recode") StopItem(row);
    else if (name == "btn_del_video") RemoveItem(row);
    else if (name == "btn_video_rename") ToggleRename(row);
    else if (name == "btn_play_video") PlayResult(row);
    else if (name == "btn_clip_video") ClipItem(row);
    else if (name == "btn_up_video") MoveRow(row, -1);
    else if (name == "btn_down_video") MoveRow(row, +1);
  }
}

bool CMainFrame::ResponseDefaultKeyEvent(QKeyEvent* event) {
  // Escape never closes the main window; every other key goes on.
  return event->key() == Qt::Key_Escape;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A close from the desktop asks like the close button does.
  if (!closing_ && !ConfirmClose()) {
    event->ignore();
    return;
  }
  closing_ = true;
  MyBaseWindow::closeEvent(event);
}

// It asks once for each busy list and stops at the first answer other than Yes. With the video and
// gif lists both busy, the user gets up to two questions and the window closes only if both are
// answered Yes.
bool CMainFrame::ConfirmClose() {
  // At most one question per list that has work queued or running.
  for (int k = 0; k < 4; ++k)
    if (session_->Busy(static_cast<ConvertKind>(k)) && Ask(app::DecodeBase64(app::langkey::kConfirmCloseB64), true) != app::kIdYes)
      return false;
  closing_ = true;
  return true;
}

int CMainFrame::Ask(const std::string& key, bool question) {
  // A question returns the Yes/No answer; an error box only informs, and callers ignore its
  // result.
  return question ? MessageBoxYesNo(key, this) : MessageBoxError(key, this);
}

// --- lists -----------------------------------------------------------------

void CMainFrame::SwitchList(ConvertKind kind) {
  const int k = KindIndex(kind);
  currentList_ = kind;
  // Both the option button and its "_Bottom" copy are checked. Signals are blocked meanwhile so
  // that Notify's select-changed handling does not call SwitchList again.
  for (const char* suffix : {"", "_Bottom"}) {
    if (auto* option = FindControl<QAbstractButton>(QString(kListOptions[k]) + suffix)) {
      QSignalBlocker quiet(option);
      option->setChecked(true);
    }
  }
  // Only the list of the chosen kind stays visible; a list the layout lacks is skipped.
  for (int i = 0; i < 4; ++i)
    if (lists_[i]) lists_[i]->setVisible(i == k);
  ShowEmptyState();
  if (auto* start = FindControl<QAbstractButton>(QStringLiteral("btn_transform")))
    start->setText(Q(app::LangText(StartButtonTextKey(kind), app::kSectionText)));
  RefreshFormatLabel();
  RefreshTimeLeft();
  ScheduleRowHints();
}

void CMainFrame::ShowEmptyState() {
  app::SkinList* list = lists_[KindIndex(currentList_)];
  // Rows waiting to be made count: the list shows before they go in.
  const bool rows = (list && list->Count() > 0) ||
                    std::any_of(waitingRows_.begin(), waitingRows_.end(),
                                [this](const WaitingRow& w) { return w.list == currentList_; });
  // The formats the shown list takes.
  if (auto* hint = FindControl<QLabel>(QStringLiteral("LabEmptyHint")))
    hint->setText(Q(app::LangText(currentList_ == ConvertKind::Audio ? app::langkey::kEmptyHintAudio
                                                                     : app::langkey::kEmptyHint,
                                  app::kSectionSkin)));
  if (QWidget* empty = FindControl(QStringLiteral("empty_frame"))) empty->setVisible(!rows);
  if (QWidget* full = FindControl(QStringLiteral("no_empty_frame"))) full->setVisible(rows);
}

void CMainFrame::RefreshFormatLabel() {
  const engine::ListChoice c = session_->Choice(currentList_);
  if (auto* button = FindControl<QAbstractButton>(QStringLiteral("btn_menu_format")))
    button->setText(
        Q(engine::FormatLabel(c.format, c.preset, app::LangText(app::langkey::kFormatOriginText, app::kSectionText))));
}

void CMainFrame::AddFiles(const std::vector<std::string>& paths) {
  app::SkinList* list = lists_[KindIndex(currentList_)];
  if (paths.empty() || !list) return;
  // The session returns only the items it accepted, which may be fewer than the paths given; only
  // those get rows.
  const std::vector<engine::ItemPtr> added = session_->AddFiles(currentList_, paths);
  // The list is shown first: its rows are then built only near the view.
  for (const engine::ItemPtr& item : added) waitingRows_.push_back({currentList_, item});
  if (!added.empty()) ShowEmptyState();
  // A hidden window builds every row at once. A visible one builds a slice now, unless a slice is
  // already queued, in which case that slice picks up the new rows.
  if (!isVisible()) AddAllWaitingRows();
  else if (!waitingRowsQueued_) AddWaitingRows();  // else the next slice takes them
  ShowEmptyState();
  ScheduleRowHints();
}

void CMainFrame::AddWaitingRows() {
  waitingRowsQueued_ = false;
  // A slice queued before Teardown arrives afterwards and must build nothing.
  if (tornDown_) return;
  const auto start = std::chrono::steady_clock::now();
  int made = 0;
  while (!waitingRows_.empty()) {
    // At least one row a turn, so that the list always gets on.
    if (made > 0 && std::chrono::steady_clock::now() - start >= app::SkinList::kBuildBudget) {
      waitingRowsQueued_ = true;
      QMetaObject::invokeMethod(this, [this] { AddWaitingRows(); }, Qt::QueuedConnection);
      return;
    }
    made += MakeWaitingRow() ? 1 : 0;
  }
  ScheduleRowHints();
}

void CMainFrame::AddAllWaitingRows() {
  while (!waitingRows_.empty()) MakeWaitingRow();
}

bool CMainFrame::MakeWaitingRow() {
  const WaitingRow next = waitingRows_.front();
  waitingRows_.pop_front();
  // Items removed between queueing and building are dropped here, so the queue can hold stale
  // entries without creating rows for them.
  if (!session_->Find(next.item.get())) return false;  // removed meanwhile
  CreateListRow(lists_[KindIndex(next.list)], next.item.get());
  // reportedBeforeRow_ holds items the session reported on before their row existed. Once the row
  // exists, an item that is already analysed gets its facts filled in, and the entry is erased
  // either way.
  if (reportedBeforeRow_.erase(next.item.get()) > 0 && next.item->analysed.load())
    RefreshRowInfo(next.item.get());
  return true;
}

void CMainFrame::DropFiles(const std::vector<std::string>& paths) {
  const SortedFiles files =
      SortFiles(currentList_, paths, app::ServerConfig(app::Paths()).SupportFormat2());
  AddFiles(files.taken);
  TellNotTaken(files);
}

void CMainFrame::TellNotTaken(const SortedFiles& files) {
  auto lines = [](const std::vector<std::string>& names) {
    // The names are joined one per line, with no trailing newline.
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : "\n") + name;
    return text;
  };
  const QString title = Q(app::LangText(app::langkey::kTitle, app::kSectionMessage));
  // Sound-only names are always reported, in a message of their own.
  if (!files.soundNames.empty())
    MessageBoxText(this, Q(app::FillTextPlaceholder(app::LangText(app::langkey::kSoundOnly, app::kSectionMessage),
                                                    lines(files.soundNames))),
                   title, kMbIconInformation);
  if (files.otherNames.empty()) return;
  // If nothing at all was taken, the user sees a single no-support error instead of a list of
  // names. Dropping only two unsupported files, for example, shows just that error.
  if (files.taken.empty() && files.soundNames.empty()) {
    Ask(app::langkey::kNoSupport, false);
    return;
  }
  MessageBoxText(this, Q(app::FillTextPlaceholder(app::LangText(app::langkey::kNotAdded, app::kSectionMessage),
                                                  lines(files.otherNames))),
                 title, kMbIconInformation);
}

void CMainFrame::OpenFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // Files opened this way always go to the video list, whatever list was shown.
  SwitchList(ConvertKind::Video);
  DropFiles(paths);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(S(url.toLocalFile()));
  event->acceptProposedAction();
  DropFiles(paths);
}

void CMainFrame::AddFilesByDialog() {
  app::ServerConfig server(app::Paths());
  QString filter = Q(OpenFileFilter(app::LangText(app::langkey::kFilterVideo, app::kSectionText), server.SupportFormat1(),
                                    ListPatterns(currentList_, server.SupportFormat2())));
  // The folder files last came from, else the output folder.
  QString from = Q(app::ReadAddFolder(app::Paths()));
  // The folder files were last added from is used only while it still exists as a directory;
  // otherwise the dialog starts in the output folder.
  if (from.isEmpty() || !QFileInfo(from).isDir()) from = OutputFolder();
  QStringList files = QFileDialog::getOpenFileNames(this, QString(), from, filter);
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(S(f));
  // The parent of the first chosen file is remembered as the next starting folder.
  app::WriteAddFolder(app::Paths(), platform::ParentDir(paths.front()));
  const SortedFiles sorted = SortFiles(currentList_, paths, server.SupportFormat2());
  AddFiles(sorted.taken);
  TellNotTaken(sorted);
}

// --- output folder ---------------------------------------------------------

void CMainFrame::ChooseOutputFolder() {
  QString folder = QFileDialog::getExistingDirectory(this, QString(), OutputFolder());
  if (folder.isEmpty()) return;
  // The path is saved and shown with a trailing slash. A cancelled dialog returns an empty string
  // and changes nothing.
  std::string path = platform::WithTrailingSlash(S(folder));
  app::WriteOutputPath(app::Paths(), path);
  if (auto* edit = FindControl<QLineEdit>(QStringLiteral("edit_output_path")))
    edit->setText(Q(path));
}

void CMainFrame::OpenOutputFolder(QWidget* sender) {
  // A row's button shows its result selected in the file manager; the bar's
  // opens the output folder.
  QWidget* row = app::SkinList::RowOf(sender);
  VideoItem* item = ItemOfRow(row);
  const std::string result = item ? RowResult(row, *item) : std::string();
  if (!result.empty() && platform::FileExists(result)) {
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"));
    if (manager.isValid()) {
      // ShowItems asks the file manager, over the D-Bus FileManager1 interface, to open the folder
      // with the file selected.
      QDBusMessage reply = manager.call(
          QStringLiteral("ShowItems"),
          QStringList{QUrl::fromLocalFile(Q(result)).toString()}, QString());
      if (reply.type() != QDBusMessage::ErrorMessage) return;
    }
    // When the service is missing or answers with an error, the result's parent folder is opened
    // instead. A row without a result, or whose file is gone, opens the output folder.
    OpenWithDesktop(QUrl::fromLocalFile(Q(platform::ParentDir(result))).toString());
    return;
  }
  OpenWithDesktop(QUrl::fromLocalFile(OutputFolder()).toString());
}

// --- menus and languages ---------------------------------------------------

void CMainFrame::OpenMainMenu() {
  // The menu is built anew on each opening, and the old one is released first.
  popupMenu_.reset();
  popupMenu_ = app::PopupMenu::Load(QStringLiteral("main_menu.xml"), this,
                                    [this](const app::MenuCommand& c) { OnMenuCommand(c); });
  if (!popupMenu_) return;
  const char* current = app::LanguageOf(app::CurrentLanguageId()).menuItem;
  // A language without a menu item of its own shows menuEn as checked.
  if (!current || !*current) current = "menuEn";
  // All language items are unchecked first, so that only the current one ends up checked.
  for (const app::LanguageInfo& lang : app::Languages())
    if (lang.menuItem && *lang.menuItem) popupMenu_->SetItemChecked(lang.menuItem, false);
  popupMenu_->SetItemChecked(current, true);
  popupMenu_->Popup(QCursor::pos());
}

void CMainFrame::OnMenuCommand(const app::MenuCommand& command) {
  // Language items are recognised by their userData and format choices by "menuex" in their name;
  // the setting and about items are matched regardless of case.
  if (command.userData == "menuLang") {
    int id = app::LanguageIdOfMenuItem(S(command.name));
    if (id >= 0) SwitchLanguage(id);
  } else if (command.name.contains(QStringLiteral("menuex"))) {
    ApplyFormatChoice(command.name);
  } else if (command.name == "menuHelp") {
    OpenHelp();
  } else if (command.name.compare("menuSetting", Qt::CaseInsensitive) == 0) {
    OpenSettings();
  } else if (command.name.compare("menuAbout", Qt::CaseInsensitive) == 0) {
    CAboutDlg about(this);
    about.ShowModal();
  }
}

void CMainFrame::SwitchLanguage(int languageId) {
  // Skin texts are reapplied only for a different language, and only after a successful switch are
  // the rows, title, start button and format label refreshed.
  if (languageId != app::CurrentLanguageId()) {
    bool switched = app::SwitchSkinLanguage(
        languageId, app::Paths().installDir,
        [this](const app::ControlText& text) { app::ApplyControlText(root(), text); });
    if (switched) {
      app::SetCurrentLanguageId(languageId);
      for (app::SkinList* list : lists_)
        for (int i = 0; list && i < list->Count(); ++i) ReloadRowLabels(list->RowAt(i));
      RefreshTitle();
      SwitchList(currentList_);  // the start button and the format label
    }
  }
  // The language is saved and its web values applied even when it is unchanged or the switch
  // failed.
  app::SaveLanguage(languageId, app::Settings(), app::Paths());
  app::ApplyLanguageWebValues(languageId, app::Paths(), &app::Oem());
}

// --- teardown --------------------------------------------------------------

void CMainFrame::Teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  closing_ = true;
  // The queues are emptied before the session stops, so no row is built for an item whose session
  // has shut down.
  waitingRows_.clear();
  reportedBeforeRow_.clear();
  popupMenu_.reset();
  // The taskbar is cleared and the sleep lock given back.
  presence_.reset();
  // The engine first: a job or a cover still running would fill the folders again.
  if (session_) session_->Shutdown();
  const engine::EngineDirs& dirs = session_->Dirs();
  platform::EmptyFolder(dirs.cover);
  for (const std::string& dir : {dirs.scratch, dirs.work}) {
    platform::EmptyFolder(dir);
    platform::RemoveFolder(platform::WithoutTrailingSlash(dir));
  }
}

}  // namespace ui
