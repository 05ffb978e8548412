/*
 * Chooses the display backend at compile time on Windows. Elsewhere it chooses at run time, and
 * only an xcb (X11) Qt session gets one; other sessions get null.
 */
#include "display_backend.h"

#include <QGuiApplication>

#ifdef Q_OS_WIN
#include "windows_display.h"
#else
#include "x11_display.h"
#endif

namespace zelvaro::media::gst {

std::unique_ptr<DisplayBackend> displayBackend() {
#ifdef Q_OS_WIN
  return windowsDisplayBackend();
#else
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    return x11DisplayBackend();
  return nullptr;
#endif
}

}  // namespace zelvaro::media::gst
