/*
 * Picks the desktop notifier for this system: the freedesktop one when it is built in and a
 * session bus is reachable, the tray notifier on Windows, else none.
 */
#include "desktop_notifier.h"

#ifdef ZELVARO_FREEDESKTOP_NOTIFIER
#include <QDBusConnection>

#include "freedesktop_notifier.h"
#endif
#ifdef Q_OS_WIN
#include "windows_tray_notifier.h"
#endif

namespace zelvaro {

std::shared_ptr<DesktopNotifier> systemDesktopNotifier() {
#ifdef ZELVARO_FREEDESKTOP_NOTIFIER
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected())
    return std::make_shared<FreedesktopNotifier>(bus);
#endif
#ifdef Q_OS_WIN
  return std::make_shared<WindowsTrayNotifier>();
#else
  return nullptr;
#endif
}

}  // namespace zelvaro
