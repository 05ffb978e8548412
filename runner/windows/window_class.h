#pragma once

#include <windows.h>

// The runner's window class, registered once and kept until no window object is left.
class WindowClass {
 public:
  // The process-wide registrar, made on first use.
  static WindowClass& instance();

  static const wchar_t* name() { return L"ZELVARO_RUNNER_WINDOW"; }

  // Registers the class with the given procedure unless it is registered already.
  void ensureRegistered(WNDPROC procedure);
  // Unregisters the class; while windows of the class still exist it stays registered.
  void unregister();

 private:
  WindowClass() = default;

  bool registered_ = false;
};
