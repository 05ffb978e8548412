#pragma once

#include "display_backend.h"

namespace zelvaro::media::gst {

// Screens as Qt knows them, windows from the X server; captured with ximagesrc by area or by window id.
std::unique_ptr<DisplayBackend> x11DisplayBackend();

}  // namespace zelvaro::media::gst
