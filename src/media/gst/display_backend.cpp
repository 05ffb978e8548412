#include "display_backend.h"

#include <QGuiApplication>

#include "x11_display.h"

namespace zelvaro::media::gst {

std::unique_ptr<DisplayBackend> displayBackend() {
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    return x11DisplayBackend();
  return nullptr;
}

}  // namespace zelvaro::media::gst
