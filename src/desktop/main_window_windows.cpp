#include <windows.h>

#include <QWindow>

#include "main_window.h"

namespace zelvaro {

namespace {

// The runner's window, which the view's window is a child of.
HWND topOf(QWindow& view) {
  return GetAncestor(reinterpret_cast<HWND>(view.winId()), GA_ROOT);
}

void setTitle(QWindow& view, const QString& title) {
  SetWindowTextW(topOf(view), title.toStdWString().c_str());
}

}  // namespace

void keepMainWindowTitled(QWindow& view) {
  QObject::connect(&view, &QWindow::windowTitleChanged, &view,
                   [&view](const QString& title) { setTitle(view, title); });
  setTitle(view, view.title());
}

void raiseMainWindow(QWindow& view) {
  const HWND top = topOf(view);
  if (IsIconic(top))
    ShowWindow(top, SW_RESTORE);
  SetForegroundWindow(top);
}

}  // namespace zelvaro
