#include <QWindow>

#include "main_window.h"

namespace zelvaro {

namespace {

QWindow& topOf(QWindow& view) {
  QWindow* window = &view;
  while (window->parent() != nullptr)
    window = window->parent();
  return *window;
}

}  // namespace

// The view may be given its parent after this: the parent is looked up at each change.
void keepMainWindowTitled(QWindow& view) {
  QObject::connect(&view, &QWindow::windowTitleChanged, &view,
                   [&view](const QString& title) { topOf(view).setTitle(title); });
  topOf(view).setTitle(view.title());
}

void raiseMainWindow(QWindow& view) {
  QWindow& top = topOf(view);
  // Not show(), which would also undo a maximised state.
  top.setWindowStates(top.windowStates() & ~Qt::WindowMinimized);
  top.setVisible(true);
  top.raise();
  top.requestActivate();
}

}  // namespace zelvaro
