/*
 * Wraps one top-level window whose messages reach the owning object through a pointer stored in
 * the window's user data at WM_NCCREATE. make creates the window at a DPI-scaled position and
 * size, then applies the title-bar theme and the onCreated hook. adoptChild puts a child inside
 * and keeps it filling the client area. A file-wide count of live objects decides when the shared
 * class is unregistered, and teardown runs from make, the destructor and WM_DESTROY.
 */
#include "win32_window.h"

#include <zelvaro_engine.h>

#include "dpi.h"
#include "theme.h"
#include "window_class.h"

namespace {

// Counts constructed objects, not existing windows. teardown unregisters the class only when this
// is zero.
int liveWindowCount = 0;

}  // namespace

Win32Window::Win32Window() {
  ++liveWindowCount;
}

Win32Window::~Win32Window() {
  // Decremented before teardown, so the last object's teardown sees zero and unregisters the
  // class.
  --liveWindowCount;
  teardown();
}

int Win32Window::liveWindows() {
  return liveWindowCount;
}

bool Win32Window::make(const std::wstring& title, Point origin, Size size) {
  // Any earlier window is destroyed first, so one object holds at most one window.
  teardown();
  WindowClass::instance().ensureRegistered(windowProcedure);

  // The DPI is taken from the monitor nearest the logical origin, before the window exists.
  const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = zelvaro_get_dpi_for_monitor(monitor);
  // this is passed as the creation parameter. windowProcedure stores it at WM_NCCREATE and sets
  // handle_ there, before CreateWindowExW returns.
  const HWND window =
      CreateWindowExW(0, WindowClass::name(), title.c_str(), WS_OVERLAPPEDWINDOW, scaleForDpi(origin.x, dpi),
                      scaleForDpi(origin.y, dpi), scaleForDpi(size.width, dpi), scaleForDpi(size.height, dpi), nullptr,
                      nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return false;
  }
  applyTitleBarTheme(window);
  // A false hook result fails make but leaves the window in place.
  return onCreated();
}

bool Win32Window::reveal() {
  return ShowWindow(handle_, SW_SHOWNORMAL);
}

void Win32Window::adoptChild(HWND child) {
  child_ = child;
  // Reparenting does not resize the child, so it is fitted to the client area and focused right
  // away.
  SetParent(child, handle_);
  fillClientArea();
  SetFocus(child);
}

RECT Win32Window::clientArea() const {
  RECT area{};
  GetClientRect(handle_, &area);
  return area;
}

void Win32Window::teardown() {
  onDestroying();
  child_ = nullptr;  // it belonged to the window that goes now
  if (handle_ != nullptr) {
    // Cleared before the call, so the WM_DESTROY it sends finds nothing left to destroy.
    const HWND window = handle_;
    handle_ = nullptr;
    DestroyWindow(window);
  }
  // While any other object exists, even one without a window, the class stays registered.
  if (liveWindowCount == 0) {
    WindowClass::instance().unregister();
  }
}

bool Win32Window::onCreated() {
  return true;
}

void Win32Window::onDestroying() {}

LRESULT Win32Window::onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Cleared first, so teardown finds no handle, runs only the hook and forgets the child.
      handle_ = nullptr;
      teardown();
      if (quitOnClose_) {
        PostQuitMessage(0);
      }
      return 0;
    case WM_SIZE:
      fillClientArea();
      return 0;
    case WM_ACTIVATE:
      // Activation gives the keyboard focus back to the child, if one was adopted.
      if (child_ != nullptr) {
        SetFocus(child_);
      }
      return 0;
    case WM_DPICHANGED: {
      // lParam points to the rectangle suggested for the new DPI. Taking it changes the size, and
      // the resulting WM_SIZE refits the child.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    // The setting is read again on every colour change, so a changed theme applies without
    // reopening the window.
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      applyTitleBarTheme(window);
      return 0;
    default:
      // The window passed in, not handle_: after WM_DESTROY (WM_NCDESTROY still follows) handle_ is already cleared.
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void Win32Window::fillClientArea() const {
  if (child_ == nullptr || handle_ == nullptr) {
    return;
  }
  const RECT area = clientArea();
  MoveWindow(child_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

void Win32Window::enableNonClientDpiScaling(HWND window) {
  // The function is looked up at run time. When User32 does not export it, nothing is done.
  const HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) {
    return;
  }
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  const auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) {
    enable(window);
  }
  FreeLibrary(user32);
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Non-client DPI scaling has to be enabled while WM_NCCREATE is handled to take effect.
    enableNonClientDpiScaling(window);
    // Set here, so handle_ is valid for messages sent during creation, before CreateWindowExW
    // returns.
    self->handle_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet and get default
  // handling.
  if (self == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->onMessage(window, message, wparam, lparam);
}
