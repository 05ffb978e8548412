#pragma once

#include <QElapsedTimer>
#include <QWindow>

#include "engine_project.h"
#include "view_controller.h"

// The program's top-level window, hosting the engine's view as its one child window. It is mapped fully transparent
// and made opaque with the engine's first frame: a child of an unmapped window is never drawn on X11, and this way
// no empty window flashes up.
class EngineWindow : public QWindow {
 public:
  // `sinceStart` runs from the process's start, for the first frame's time in the debug output.
  EngineWindow(const EngineProject& project, const QElapsedTimer& sinceStart);

  // Starts the engine with the module and places its view; false when the engine or its view cannot be made.
  bool start();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // Parents the view's window, sizes it to the client area and gives it the keyboard focus; false when the handle
  // is no window of this process.
  bool adoptChild(ZelvaroNativeWindow native);
  void reveal();

  EngineProject project_;
  QElapsedTimer sinceStart_;
  ViewController viewController_;
  QWindow* child_ = nullptr;
};
