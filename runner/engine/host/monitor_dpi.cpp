// The monitor DPI the engines report to the Windows runner: the effective DPI where Windows gives it per monitor,
// else the system's.
#include <shellscalingapi.h>
#include <windows.h>

#include "zelvaro_engine.h"

extern "C" UINT zelvaro_get_dpi_for_monitor(HMONITOR monitor) {
  UINT x = 0;
  UINT y = 0;
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
    return x;
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}
