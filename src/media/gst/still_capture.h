#pragma once

#include <gst/gst.h>

#include <QCoroTask>
#include <chrono>

#include "media.h"

namespace zelvaro::media::gst {

// Runs `source` (taken) until its first picture, scaled to fit maxWidth × maxHeight with its shape kept, then stops
// it. Null when the source fails or shows nothing within `limit`.
QCoro::Task<Still> captureStill(GstElement* source, int maxWidth, int maxHeight, std::chrono::milliseconds limit);

}  // namespace zelvaro::media::gst
