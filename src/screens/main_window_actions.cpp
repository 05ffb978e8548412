/*
 * Forwards a screen's raise request to raiseMainWindow, ignoring a null view.
 */
#include "main_window_actions.h"

#include "main_window.h"

namespace zelvaro {

void MainWindowActions::raise(QWindow* view) {
  if (view != nullptr)
    raiseMainWindow(*view);
}

}  // namespace zelvaro
