#pragma once

#include "display_backend.h"

namespace zelvaro::media::gst {

// Monitors and titled top-level windows from Win32. Screens are captured with d3d11screencapturesrc where it is
// there (GDI otherwise); a window is captured as the part of the desktop it covers, with gdiscreencapsrc.
std::unique_ptr<DisplayBackend> windowsDisplayBackend();

}  // namespace zelvaro::media::gst
