// Opening a file, folder or page with the desktop's program for it.
#pragma once

#include <QString>

class QWidget;

namespace ui {

// Opens address (a URL or a local path); where the desktop has no program
// for it, says so by name in a box over owner ("NoProgram") and returns false.
bool OpenWithDesktop(QWidget* owner, const QString& address);

}  // namespace ui
