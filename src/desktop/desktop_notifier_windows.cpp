/*
 * On Windows, a tray notifier is always made, so the result is never null.
 */
#include "desktop_notifier.h"
#include "windows_tray_notifier.h"

namespace zelvaro {

std::shared_ptr<DesktopNotifier> systemDesktopNotifier() {
  return std::make_shared<WindowsTrayNotifier>();
}

}  // namespace zelvaro
