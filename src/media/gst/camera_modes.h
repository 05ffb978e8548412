#pragma once

#include <gst/gst.h>

#include "gst_ptr.h"
#include "media.h"

namespace zelvaro::media::gst {

// One way a camera sends its pictures: a media type, format, size and frame rate it lists.
struct CameraMode {
  GstCapsPtr caps;    // fixed; null when the device lists no sizes, which leaves the choice to negotiation
  bool jpeg = false;  // MJPEG: each picture is a JPEG image to decode
  int rateNum = 0;    // the frame rate the device sends at; 0 when it names none
  int rateDen = 1;
};

// Chooses the mode a capture for `wanted` opens among `device`'s (gst_device_get_caps), as a browser does: the wanted
// size, else the nearest size above it, else the largest below (the largest when no size is wanted); at that size a
// mode reaching the wanted frame rate, raw where raw reaches it (nothing to decode), MJPEG where only MJPEG does, else
// the fastest. JPEG modes count only when `canDecodeJpeg`; media types and formats the pipeline cannot take are left
// out.
CameraMode chooseCameraMode(const GstCaps* device, const CaptureConstraints& wanted, bool canDecodeJpeg);

// Whether a JPEG decoder (jpegdec) is installed.
bool jpegDecoderPresent();

// The size, rate and media type of negotiated caps.
DeviceVideoFormat formatOf(const GstCaps* caps);

}  // namespace zelvaro::media::gst
