/*
 * On Linux, makes the freedesktop notifier on the session bus, or null when no session bus can be
 * reached.
 */
#include <QDBusConnection>

#include "desktop_notifier.h"
#include "freedesktop_notifier.h"

namespace zelvaro {

std::shared_ptr<DesktopNotifier> systemDesktopNotifier() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return nullptr;
  return std::make_shared<FreedesktopNotifier>(bus);
}

}  // namespace zelvaro
