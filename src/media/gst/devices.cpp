/*
 * Lists the cameras and microphones a GstDeviceMonitor reports and picks one for a capture
 * request. captureDevices probes afresh on each call. devicesFor keeps the devices of the role's
 * class, drops output monitors, numbers duplicate names and moves default devices to the front.
 * findCaptureDevice narrows that list by id and, for cameras, by a facing guessed from the name.
 */
#include "devices.h"

#include <algorithm>

namespace zelvaro::media::gst {

namespace {

QString noDeviceMessage(MediaKind kind) {
  return kind == MediaKind::Audio ? QStringLiteral("No microphone found.") : QStringLiteral("No camera found.");
}

// Devices report no facing; built-in cameras that face away from the user say so in their names.
bool facesEnvironment(const QString& name) {
  // Case-insensitive substring match: "Rear Camera" faces away, and a name with none of these
  // words is taken as facing the user.
  for (const char* word : {"back", "rear", "world", "environment"})
    if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
      return true;
  return false;
}

// PulseAudio lists the monitor of every output as a source too; it records the speakers, not a microphone.
bool isOutputMonitor(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  const bool monitor = properties && g_strcmp0(gst_structure_get_string(properties, "device.class"), "monitor") == 0;
  if (properties)
    gst_structure_free(properties);
  return monitor;
}

// The sound server marks the device it uses when nobody chose one.
bool isDefault(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  gboolean marked = FALSE;
  if (properties) {
    gst_structure_get_boolean(properties, "is-default", &marked);
    gst_structure_free(properties);
  }
  return marked;
}

}  // namespace

const char* deviceClass(DeviceRole role) {
  switch (role) {
    case DeviceRole::Camera:
      return "Video/Source";
    case DeviceRole::Microphone:
      return "Audio/Source";
    case DeviceRole::Speaker:
      break;
  }
  return "Audio/Sink";
}

std::vector<CaptureDevice> devicesFor(DeviceRole role, GList* devices) {
  std::vector<CaptureDevice> found;
  std::size_t defaults = 0;
  for (GList* item = devices; item; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    if (!gst_device_has_classes(device, deviceClass(role)) || isOutputMonitor(device))
      continue;
    gchar* name = gst_device_get_display_name(device);
    const QString text = QString::fromUtf8(name);
    g_free(name);
    // Two of the same model share a name; the second is told apart by a number.
    QString id = text;
    // With three identical webcams the ids come out as the bare name, then "Name (2)", then "Name
    // (3)", in list order.
    for (int copy = 2; std::any_of(found.begin(), found.end(), [&id](const auto& seen) { return seen.id == id; });
         ++copy)
      id = QStringLiteral("%1 (%2)").arg(text).arg(copy);
    CaptureDevice entry{id, id, role == DeviceRole::Camera ? MediaKind::Video : MediaKind::Audio,
                        std::shared_ptr<GstDevice>(GST_DEVICE(gst_object_ref(device)), GstObjectUnref{})};
    if (isDefault(device))
      found.insert(found.begin() + std::ptrdiff_t(defaults++), std::move(entry));
    else
      found.push_back(std::move(entry));
  }
  return found;
}

std::vector<CaptureDevice> captureDevices(MediaKind kind) {
  ensureGStreamer();
  const DeviceRole role = kind == MediaKind::Audio ? DeviceRole::Microphone : DeviceRole::Camera;
  GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), deviceClass(role), nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor.get());
  std::vector<CaptureDevice> found = devicesFor(role, devices);
  // Each entry took its own reference in devicesFor, so freeing the list here leaves the results
  // valid.
  g_list_free_full(devices, gst_object_unref);
  return found;
}

CaptureDevice findCaptureDevice(MediaKind kind, const QString& id, const QString& facingMode) {
  std::vector<CaptureDevice> devices = captureDevices(kind);
  if (!id.isEmpty())
    std::erase_if(devices, [&id](const CaptureDevice& device) { return device.id != id; });
  if (devices.empty())
    throw MediaError(noDeviceMessage(kind), MediaFailure::NotFound);
  // Facing is consulted only without an id. Any facingMode other than "environment" wants a name
  // without the words; with no match, the front device is returned, and defaults are sorted to the
  // front.
  if (kind == MediaKind::Video && id.isEmpty() && !facingMode.isEmpty()) {
    const bool away = facingMode == QLatin1String("environment");
    for (const CaptureDevice& device : devices)
      if (facesEnvironment(device.name) == away)
        return device;
  }
  return devices.front();
}

}  // namespace zelvaro::media::gst
