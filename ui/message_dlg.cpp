/*
 * Shows the program's message box: MessageBoxByKey takes its text from the message section and its
 * caption from the box's kind, and MessageBoxText builds a CMessageDlg and runs it modally,
 * returning its result. The dialog fills the skin's caption, body, logo and buttons once the
 * layout is ready. It ends with Yes or No through a button click, Return or Escape, and its result
 * is No until a button sets another.
 */
#include "ui/message_dlg.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/core/language.h"
#include "app/ui/shell.h"
#include "ui/open_with_desktop.h"

namespace ui {

// The checks run in this order, so information wins over error and error over question:
// information plus error is information, kMbYesNo alone is a question, and no flag at all is
// information.
MessageKind MessageKindOf(unsigned style) {
  if (style & kMbIconInformation) return MessageKind::kInformation;
  if (style & kMbIconError) return MessageKind::kError;
  if (style & (kMbYesNo | kMbIconQuestion)) return MessageKind::kQuestion;
  return MessageKind::kInformation;
}

QString MessageCaption(MessageKind kind) {
  const char* key = kind == MessageKind::kError      ? app::langkey::kError
                    : kind == MessageKind::kQuestion ? app::langkey::kQuestion
                                                     : app::langkey::kInformation;
  return QString::fromStdString(app::LangText(key, app::kSectionMessage));
}

CMessageDlg::CMessageDlg(QWidget* owner, const QString& body, const QString& caption,
                         unsigned style, bool showHtml, bool showSupport)
    : MyBaseWindow(owner, Kind::kDialog),
      body_(body),
      caption_(caption),
      style_(style),
      showHtml_(showHtml),
      showSupport_(showSupport) {
  // A dialog closed without pressing Yes answers No.
  SetResult(app::kIdNo);
  setWindowTitle(caption);
}

void CMessageDlg::OnLayoutReady(const app::Notification&) {
  if (auto* caption = FindControl<QLabel>(QStringLiteral("caption"))) caption->setText(caption_);
  if (auto* context = FindControl<QLabel>(QStringLiteral("context"))) {
    context->setTextFormat(showHtml_ ? Qt::RichText : Qt::PlainText);
    context->setText(body_);
  }

  const MessageKind kind = MessageKindOf(style_);
  const char* icon = kind == MessageKind::kError      ? "errorLogo"
                     : kind == MessageKind::kQuestion ? "questionLogo"
                                                      : "infoLogo";
  if (QWidget* logo = FindControl(QString::fromLatin1(icon))) logo->show();

  // One button only: the Yes button takes the place of the No button.
  QWidget* yes = FindControl(QStringLiteral("btnYes"));
  QWidget* no = FindControl(QStringLiteral("btnClose"));
  // Without kMbYesNo the box has a single button, so the visible one must be Yes, which carries
  // the kIdYes result.
  if (yes && no && !(style_ & kMbYesNo)) {
    no->hide();
    auto* row =
        no->parentWidget() ? qobject_cast<QBoxLayout*>(no->parentWidget()->layout()) : nullptr;
    // When No's parent has no box layout, Yes is left where it was.
    if (row) {
      if (QLayout* from = yes->parentWidget() ? yes->parentWidget()->layout() : nullptr)
        from->removeWidget(yes);
      if (yes->parentWidget() != no->parentWidget()) yes->setParent(no->parentWidget());
      // Placed right after the hidden No, Yes takes its slot in the row.
      row->insertWidget(row->indexOf(no) + 1, yes);
      yes->show();
    }
  }

  if (QWidget* never = FindControl(QStringLiteral("optNoShowAgain"))) never->hide();
  if (QWidget* support = FindControl(QStringLiteral("btnKefu"))) support->setVisible(showSupport_);
  // As the default button with focus, Yes is what Return presses in the single-button and the
  // question box alike.
  if (auto* button = qobject_cast<QPushButton*>(yes)) button->setDefault(true);
  if (yes) yes->setFocus();
}

bool CMessageDlg::ResponseDefaultKeyEvent(QKeyEvent* event) {
  // Any modifier other than the keypad's, such as Shift+Return, leaves the key to other handlers.
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  auto shown = [this](const char* name) {
    auto* b = FindControl<QPushButton>(QString::fromLatin1(name));
    return b && b->isVisibleTo(this) && b->isEnabled() ? b : nullptr;
  };
  QPushButton* press = nullptr;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // A button reached with Tab is the one Return presses.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    // Without a visible focused button, Return presses Yes only when it is visible and enabled;
    // otherwise nothing is pressed and false is returned.
    press = focused && focused->isVisibleTo(this) ? focused : shown("btnYes");
  } else if (event->key() == Qt::Key_Escape) {
    press = shown("btnClose");
    // A box without a usable close button leaves Escape to the base window.
    if (!press) return MyBaseWindow::ResponseDefaultKeyEvent(event);
  }
  if (!press) return false;
  // Clicking the button sends the same click notification a mouse would, so Notify closes with the
  // matching result.
  press->click();
  return true;
}

void CMessageDlg::Notify(const app::Notification& n) {
  MyBaseWindow::Notify(n);
  if (n.type != QLatin1String(app::notify::kClick)) return;
  if (n.sender == QLatin1String("btnYes")) {
    Close(app::kIdYes);
  } else if (n.sender == QLatin1String("btnClose")) {
    Close(app::kIdNo);
  } else if (n.sender == QLatin1String("btnKefu")) {
    OpenWithDesktop(this, app::SupportAddress());
  }
}

int MessageBoxByKey(const std::string& key, QWidget* owner, unsigned style) {
  const std::string text = app::LangText(key, app::kSectionMessage);
  return MessageBoxText(owner, QString::fromStdString(text),
                        MessageCaption(MessageKindOf(style)), style);
}

int MessageBoxText(QWidget* owner, const QString& text, const QString& caption, unsigned style,
                   bool showHtml, bool showSupport) {
  CMessageDlg dialog(owner, text, caption, style, showHtml, showSupport);
  // Returns 0 when creation fails, which is neither kIdYes nor kIdNo.
  if (!dialog.Create()) return 0;
  return dialog.ShowModal();
}

}  // namespace ui
