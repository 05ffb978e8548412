// The view half of the embedding interface over Qt: the view is a QQuickView that the module fills. On Windows the
// runner parents its native window into the runner's own top-level window.
#include <QCoreApplication>
#include <QQmlEngine>

#include "engine_objects.h"

extern "C" {

ZelvaroViewController* zelvaro_view_controller_create(int width, int height, ZelvaroEngine* engine) {
  if (engine == nullptr)
    return nullptr;
  auto controller = std::make_unique<ZelvaroViewController>();
  controller->engine.reset(engine);
  auto& view = controller->view.window;
  view = std::make_unique<QQuickView>();
  view->engine()->addImportPath(engine->assetsPath);
  // The size comes in physical pixels; a window's size is logical.
  view->resize((QSizeF(width, height) / view->devicePixelRatio()).toSize());
  // Emitted on the render thread where there is one; the view as context brings it to this thread.
  QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [engine] { engine->frameDrawn(); });
  if (!engine->entry(view.get(), &engine->arguments))
    return nullptr;
  return controller.release();
}

void zelvaro_view_controller_destroy(ZelvaroViewController* controller) {
#ifdef _WIN32
  // The Windows runner ends its own message loop, so Qt's application never quits by itself: what runs when it quits
  // (the room leaving its meeting) runs here, with a moment for the goodbye to reach the network.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
  QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
#endif
  delete controller;
}

ZelvaroEngine* zelvaro_view_controller_get_engine(ZelvaroViewController* controller) {
  return controller->engine.get();
}

ZelvaroView* zelvaro_view_controller_get_view(ZelvaroViewController* controller) {
  return &controller->view;
}

void zelvaro_view_controller_force_redraw(ZelvaroViewController* controller) {
#ifdef _WIN32
  // Shown only now that the runner has made it a child of its window: shown earlier it would flash on the desktop.
  QQuickView* view = controller->view.window.get();
  if (!view->isVisible() && GetParent(reinterpret_cast<HWND>(view->winId())) != nullptr) {
    view->setPosition(0, 0);
    view->show();
  }
  // A child of a window not yet shown is never exposed, so Qt draws nothing until the runner shows its window on the
  // first frame: the runner is told at once, and Qt draws as soon as the window shows.
  if (!view->isExposed()) {
    ZelvaroEngine* engine = controller->engine.get();
    QMetaObject::invokeMethod(
        view, [engine] { engine->frameDrawn(); }, Qt::QueuedConnection);
  }
#endif
  controller->view.window->update();
}

ZelvaroNativeWindow zelvaro_view_get_native_window(ZelvaroView* view) {
#ifdef _WIN32
  // A child window has no frame and no taskbar button of its own; Qt makes its windows top-level.
  view->window->setFlags(Qt::FramelessWindowHint);
  const auto handle = reinterpret_cast<HWND>(view->window->winId());
  SetWindowLongPtrW(handle, GWL_STYLE,
                    (GetWindowLongPtrW(handle, GWL_STYLE) & ~LONG_PTR(WS_POPUP)) | WS_CHILD | WS_CLIPCHILDREN);
  SetWindowLongPtrW(handle, GWL_EXSTYLE, GetWindowLongPtrW(handle, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_APPWINDOW));
  return handle;
#else
  return static_cast<ZelvaroNativeWindow>(view->window->winId());
#endif
}

#ifdef _WIN32
// Qt handles its own window's messages; the top-level window's stay with the runner.
bool zelvaro_view_controller_handle_top_level_window_proc(ZelvaroViewController*, HWND, UINT, WPARAM, LPARAM,
                                                          LRESULT*) {
  return false;
}
#endif
}
