#include "engine_window.h"

#include <webrtc_plugin.h>

EngineWindow::EngineWindow(const EngineProject& project) : project_(project) {}

// The base destructor can no longer reach this class's onDestroying, so the engine goes here.
EngineWindow::~EngineWindow() {
  viewController_.reset();
}

bool EngineWindow::onCreated() {
  if (!Win32Window::onCreated()) {
    return false;
  }
  const RECT area = clientArea();
  viewController_ = createViewController(project_, area.right - area.left, area.bottom - area.top);
  if (!viewController_) {
    return false;
  }
  ZelvaroEngine* engine = zelvaro_view_controller_get_engine(viewController_.get());
  ZelvaroView* view = zelvaro_view_controller_get_view(viewController_.get());
  if (engine == nullptr || view == nullptr) {
    return false;
  }
  registerPlugins();
  adoptChild(zelvaro_view_get_native_window(view));
  zelvaro_engine_set_next_frame_callback(
      engine, [](void* context) { static_cast<EngineWindow*>(context)->reveal(); }, this);
  // The first frame may already be drawn; a pending one makes sure the callback fires.
  zelvaro_view_controller_force_redraw(viewController_.get());
  return true;
}

void EngineWindow::registerPlugins() {
  ZelvaroEngine* engine = zelvaro_view_controller_get_engine(viewController_.get());
  zelvaro_webrtc_plugin_register_with_registrar(
      zelvaro_engine_get_plugin_registrar(engine, ZELVARO_WEBRTC_PLUGIN_NAME));
}

LRESULT EngineWindow::onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (viewController_) {
    LRESULT result = 0;
    if (zelvaro_view_controller_handle_top_level_window_proc(viewController_.get(), window, message, wparam, lparam,
                                                             &result)) {
      return result;
    }
  }
  if (message == WM_FONTCHANGE && viewController_) {
    zelvaro_engine_reload_system_fonts(zelvaro_view_controller_get_engine(viewController_.get()));
  }
  return Win32Window::onMessage(window, message, wparam, lparam);
}

void EngineWindow::onDestroying() {
  // Moved out first: destroying the engine may send messages that would otherwise be offered to it while it goes.
  ViewController going = std::move(viewController_);
  going.reset();
  Win32Window::onDestroying();
}
