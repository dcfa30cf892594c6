#include "ui/open_with_desktop.h"

#include <QUrl>

#include "app/core/language.h"
#include "app/core/message_text.h"
#include "app/ui/shell.h"
#include "ui/message_dlg.h"

namespace ui {

bool OpenWithDesktop(QWidget* owner, const QString& address) {
  if (app::OpenAddress(address)) return true;
  const QUrl url(address);
  const QString shown = url.isLocalFile() ? url.toLocalFile() : address;
  MessageBoxText(owner,
                 QString::fromStdString(app::FillTextPlaceholder(
                     app::LangText(app::langkey::kNoProgram, app::kSectionMessage),
                     shown.toStdString())),
                 QString::fromStdString(
                     app::LangText(app::langkey::kInformation, app::kSectionMessage)),
                 kMbIconInformation);
  return false;
}

}  // namespace ui
