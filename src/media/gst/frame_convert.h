#pragma once

#include <gst/video/video.h>

#include <QVideoFrame>

namespace zelvaro::media::gst {

// Copies an I420 sample into a QVideoFrame that the UI thread can own; an invalid frame for anything else.
QVideoFrame toVideoFrame(GstSample* sample);

// Overwrites an I420 buffer's picture with black, keeping its size and timing.
void paintBlack(GstBuffer* buffer, const GstVideoInfo* info);

}  // namespace zelvaro::media::gst
