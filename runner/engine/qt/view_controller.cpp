// The view half of the embedding interface over Qt on Linux: the view is a QQuickView that the module fills.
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
  delete controller;
}

ZelvaroEngine* zelvaro_view_controller_get_engine(ZelvaroViewController* controller) {
  return controller->engine.get();
}

ZelvaroView* zelvaro_view_controller_get_view(ZelvaroViewController* controller) {
  return &controller->view;
}

void zelvaro_view_controller_force_redraw(ZelvaroViewController* controller) {
  controller->view.window->update();
}

ZelvaroNativeWindow zelvaro_view_get_native_window(ZelvaroView* view) {
  return static_cast<ZelvaroNativeWindow>(view->window->winId());
}
}
