#pragma once

class QString;
class QWindow;

namespace zelvaro {

// The program's top-level window, which the runner makes around the engine's view: a Qt window on Linux, a Win32
// window on Windows. The view is its one child, so whatever the screens ask of their window is done to it.

// Gives the top-level window the view's title now and whenever the view's changes.
void keepMainWindowTitled(QWindow& view);
// Brings the top-level window to the front, restoring it when it is minimised.
void raiseMainWindow(QWindow& view);

}  // namespace zelvaro
