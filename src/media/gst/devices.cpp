#include "devices.h"

namespace zelvaro::media::gst {

namespace {

const char* deviceClass(MediaKind kind) {
  return kind == MediaKind::Audio ? "Audio/Source" : "Video/Source";
}

QString noDeviceMessage(MediaKind kind) {
  return kind == MediaKind::Audio ? QStringLiteral("No microphone found.") : QStringLiteral("No camera found.");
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
    gchar* name = gst_device_get_display_name(device);
    const QString text = QString::fromUtf8(name);
    g_free(name);
    found.push_back(
        {text, text, kind, std::shared_ptr<GstDevice>(GST_DEVICE(gst_object_ref(device)), GstObjectUnref{})});
  }
  g_list_free_full(devices, gst_object_unref);
  return found;
}

CaptureDevice findCaptureDevice(MediaKind kind, const QString& id) {
  for (CaptureDevice& device : captureDevices(kind))
    if (id.isEmpty() || device.id == id)
      return device;
  throw MediaError(noDeviceMessage(kind));
}

}  // namespace zelvaro::media::gst
