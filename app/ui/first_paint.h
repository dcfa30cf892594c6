// The moment a window first shows its pixels, told to whoever started the
// program (a start-up benchmark, a test): when the environment variable
// PELMAR_FIRST_PAINT_FD names an open descriptor, one byte is written to it
// once the window's first paint is done. Without it nothing happens.
#pragma once

class QWidget;

namespace app {

// Call before window->show(). The variable is removed from the environment,
// so that no program started later writes to the descriptor.
void ReportFirstPaint(QWidget* window);

}  // namespace app
