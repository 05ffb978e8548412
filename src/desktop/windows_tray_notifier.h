#pragma once

#include <windows.h>

#include "desktop_notifier.h"

namespace zelvaro {

// Notifications as the notification area's balloons, which Windows 10 and later show as toasts. The program's icon
// sits in the notification area only while a message is up; a click on the message opens it.
class WindowsTrayNotifier : public DesktopNotifier {
 public:
  WindowsTrayNotifier();
  ~WindowsTrayNotifier() override;
  WindowsTrayNotifier(const WindowsTrayNotifier&) = delete;
  WindowsTrayNotifier& operator=(const WindowsTrayNotifier&) = delete;

  void show(const QString& title, const QString& body) override;
  void withdraw() override;

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  NOTIFYICONDATAW iconData() const;

  HWND window_ = nullptr;  // message-only: receives the icon's callbacks
  bool iconShown_ = false;
};

}  // namespace zelvaro
