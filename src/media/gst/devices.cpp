#include "devices.h"

namespace zelvaro::media::gst {

namespace {

const char* deviceClass(MediaKind kind) {
  return kind == MediaKind::Audio ? "Audio/Source" : "Video/Source";
}

QString noDeviceMessage(MediaKind kind) {
  return kind == MediaKind::Audio ? QStringLiteral("No microphone found.") : QStringLiteral("No camera found.");
}

// Devices report no facing; built-in cameras that face away from the user say so in their names.
bool facesEnvironment(const QString& name) {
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

}  // namespace

std::vector<CaptureDevice> captureDevices(MediaKind kind) {
  ensureGStreamer();
  GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), deviceClass(kind), nullptr);
  std::vector<CaptureDevice> found;
  GList* devices = gst_device_monitor_get_devices(monitor.get());
  for (GList* item = devices; item; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    if (isOutputMonitor(device))
      continue;
    gchar* name = gst_device_get_display_name(device);
    const QString text = QString::fromUtf8(name);
    g_free(name);
    found.push_back(
        {text, text, kind, std::shared_ptr<GstDevice>(GST_DEVICE(gst_object_ref(device)), GstObjectUnref{})});
  }
  g_list_free_full(devices, gst_object_unref);
  return found;
}

CaptureDevice findCaptureDevice(MediaKind kind, const QString& id, const QString& facingMode) {
  std::vector<CaptureDevice> devices = captureDevices(kind);
  if (!id.isEmpty())
    std::erase_if(devices, [&id](const CaptureDevice& device) { return device.id != id; });
  if (devices.empty())
    throw MediaError(noDeviceMessage(kind), MediaFailure::NotFound);
  if (kind == MediaKind::Video && id.isEmpty() && !facingMode.isEmpty()) {
    const bool away = facingMode == QLatin1String("environment");
    for (const CaptureDevice& device : devices)
      if (facesEnvironment(device.name) == away)
        return device;
  }
  return devices.front();
}

}  // namespace zelvaro::media::gst
