#include "window_class.h"

#include "resources/resource.h"

WindowClass& WindowClass::instance() {
  static WindowClass registrar;
  return registrar;
}

void WindowClass::ensureRegistered(WNDPROC procedure) {
  if (registered_) {
    return;
  }
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = name();
  RegisterClassW(&windowClass);
  registered_ = true;
}

void WindowClass::unregister() {
  // Called again from WM_DESTROY while the last window is still going: only a successful call clears the flag, so the
  // class is never left registered with the flag saying otherwise.
  if (registered_ && UnregisterClassW(name(), nullptr)) {
    registered_ = false;
  }
}
