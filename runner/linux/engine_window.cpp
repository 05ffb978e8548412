#include "engine_window.h"

#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRunner, "zelvaro.runner")

namespace {

// The engine's view lives in this process: its native handle names one of the application's windows.
QWindow* windowWithHandle(ZelvaroNativeWindow native) {
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (window->handle() != nullptr && static_cast<ZelvaroNativeWindow>(window->winId()) == native)
      return window;
  }
  return nullptr;
}

}  // namespace

EngineWindow::EngineWindow(const EngineProject& project, const QElapsedTimer& sinceStart)
    : project_(project), sinceStart_(sinceStart) {
  setOpacity(0);
}

bool EngineWindow::start() {
  const QSize area = size() * devicePixelRatio();
  viewController_ = createViewController(project_, area.width(), area.height());
  if (!viewController_)
    return false;
  // How much of the first frame's time went to loading; the rest is mapping the window and drawing.
  qCDebug(lcRunner) << "module and root view loaded after" << sinceStart_.elapsed() << "ms";
  ZelvaroEngine* engine = zelvaro_view_controller_get_engine(viewController_.get());
  ZelvaroView* view = zelvaro_view_controller_get_view(viewController_.get());
  if (engine == nullptr || view == nullptr || !adoptChild(zelvaro_view_get_native_window(view)))
    return false;
  zelvaro_engine_set_next_frame_callback(
      engine, [](void* context) { static_cast<EngineWindow*>(context)->reveal(); }, this);
  // The first frame may already be drawn; a pending one makes sure the callback fires.
  zelvaro_view_controller_force_redraw(viewController_.get());
  return true;
}

bool EngineWindow::adoptChild(ZelvaroNativeWindow native) {
  child_ = windowWithHandle(native);
  if (child_ == nullptr)
    return false;
  child_->setParent(this);
  child_->setGeometry(QRect(QPoint(), size()));
  child_->show();
  child_->requestActivate();
  return true;
}

void EngineWindow::reveal() {
  setOpacity(1);
  qCDebug(lcRunner) << "first frame drawn after" << sinceStart_.elapsed() << "ms";
}

// The engine and the module go with the window, before the loop ends with the last window closed.
void EngineWindow::closeEvent(QCloseEvent*) {
  child_ = nullptr;
  viewController_.reset();
}

void EngineWindow::resizeEvent(QResizeEvent*) {
  if (child_ != nullptr)
    child_->resize(size());
}

// The view, not this frame around it, takes the keys whenever the window is activated.
void EngineWindow::focusInEvent(QFocusEvent*) {
  if (child_ != nullptr)
    child_->requestActivate();
}
