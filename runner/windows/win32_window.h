#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// A DPI-aware top-level window whose title bar follows the user's app theme, routing its messages to this object and
// keeping one child window filling its client area.
class Win32Window {
 public:
  // Logical pixels, 96 DPI being 100 %.
  struct Point {
    int32_t x;
    int32_t y;
  };
  struct Size {
    int32_t width;
    int32_t height;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, scaled for the DPI of the monitor nearest to the origin; false when the window cannot
  // be created or onCreated refuses it. Any earlier window of this object is torn down first.
  bool make(const std::wstring& title, Point origin, Size size);
  // Shows the window in its normal state.
  bool reveal();
  // Parents the child, sizes it to the client area and gives it the keyboard focus.
  void adoptChild(HWND child);
  RECT clientArea() const;
  void setQuitOnClose(bool quit) { quitOnClose_ = quit; }
  HWND handle() const { return handle_; }
  // Runs onDestroying, destroys the window, and unregisters the class when no window object is left.
  void teardown();

  // How many window objects exist in the process.
  static int liveWindows();

 protected:
  virtual LRESULT onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  // Called right after the native window exists; false makes make() fail.
  virtual bool onCreated();
  virtual void onDestroying();

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  static void enableNonClientDpiScaling(HWND window);
  void fillClientArea() const;

  bool quitOnClose_ = false;
  HWND handle_ = nullptr;
  HWND child_ = nullptr;
};
