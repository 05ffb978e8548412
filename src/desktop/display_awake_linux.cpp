/*
 * On Linux the display is kept awake through the screen saver inhibitor on the session bus.
 * Without a bus there is none, and only a debug line says so.
 */
#include <QDBusConnection>

#include "display_awake.h"
#include "logging.h"
#include "screen_saver_inhibitor.h"

namespace zelvaro {

std::shared_ptr<DisplayAwake> systemDisplayAwake() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    qCDebug(lcCore) << "no session bus: the display may sleep during meetings";
    return nullptr;
  }
  return std::make_shared<ScreenSaverInhibitor>(bus);
}

}  // namespace zelvaro
