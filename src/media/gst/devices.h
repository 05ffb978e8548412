#pragma once

#include <QString>
#include <vector>

#include "gst_ptr.h"
#include "media.h"

namespace zelvaro::media::gst {

// A camera, microphone or speaker as GstDeviceMonitor reports it.
struct CaptureDevice {
  QString id;  // the display name, numbered when two devices share it: stable across runs, as a stored choice needs
  QString name;
  MediaKind kind = MediaKind::Video;
  std::shared_ptr<GstDevice> device;
};

// The GstDeviceMonitor class filter of a role.
const char* deviceClass(DeviceRole role);

// The devices of `role` among `devices` (a monitor's list), the system's default first.
std::vector<CaptureDevice> devicesFor(DeviceRole role, GList* devices);

// The capture devices of one kind present now, probed anew.
std::vector<CaptureDevice> captureDevices(MediaKind kind);

// The device with that id; for an empty id the first of its kind, among cameras the first facing `facingMode`
// ("user" or "environment") when there is one. Throws MediaError when there is none.
CaptureDevice findCaptureDevice(MediaKind kind, const QString& id, const QString& facingMode = {});

}  // namespace zelvaro::media::gst
