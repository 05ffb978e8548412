#pragma once

#include <QString>
#include <vector>

#include "gst_ptr.h"
#include "media.h"

namespace zelvaro::media::gst {

// A camera or microphone as GstDeviceMonitor reports it.
struct CaptureDevice {
  QString id;  // the display name: stable across runs, which is what a stored choice needs
  QString name;
  MediaKind kind = MediaKind::Video;
  std::shared_ptr<GstDevice> device;
};

// The capture devices of one kind present now, in the monitor's order (the system default first where it says so).
std::vector<CaptureDevice> captureDevices(MediaKind kind);

// The device with that id; for an empty id the first of its kind, among cameras the first facing `facingMode`
// ("user" or "environment") when there is one. Throws MediaError when there is none.
CaptureDevice findCaptureDevice(MediaKind kind, const QString& id, const QString& facingMode = {});

}  // namespace zelvaro::media::gst
