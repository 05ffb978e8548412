/*
 * Keeps per-role lists of present devices from one GstDeviceMonitor, made lazily by the first
 * devices() or useSpeaker() call, and applies the chosen speaker to the shared AudioPlayout.
 * start() builds the monitor, filters it by each role's device class, installs a bus sync handler
 * and takes the first snapshot. Afterwards, device messages from the monitor's threads are queued
 * to context_'s thread. There refresh() rebuilds the lists and notifies only when an id sequence
 * changed.
 */
#include "gst_device_catalog.h"

#include "media_log.h"

namespace zelvaro::media::gst {

namespace {

constexpr DeviceRole kRoles[] = {DeviceRole::Camera, DeviceRole::Microphone, DeviceRole::Speaker};

std::vector<QString> idsOf(const std::vector<CaptureDevice>& devices) {
  std::vector<QString> ids;
  for (const CaptureDevice& device : devices)
    ids.push_back(device.id);
  return ids;
}

}  // namespace

GstDeviceCatalog::GstDeviceCatalog(AudioPlayout& playout) : playout_(playout) {}

// Stopping the monitor and removing the sync handler before the members go keeps onBusMessage from
// running with a dangling `this`.
GstDeviceCatalog::~GstDeviceCatalog() {
  if (!monitor_)
    return;
  gst_device_monitor_stop(monitor_.get());
  GstPtr<GstBus> bus(gst_device_monitor_get_bus(monitor_.get()));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

std::vector<DeviceEntry> GstDeviceCatalog::devices(DeviceRole role) {
  start();
  std::vector<DeviceEntry> entries;
  for (const CaptureDevice& device : present_[role])
    entries.push_back({device.id, device.name});
  return entries;
}

void GstDeviceCatalog::useSpeaker(const QString& id) {
  start();
  // Each screen asks for its remembered speaker when it opens: the one already in use keeps its output.
  if (id == speaker_)
    return;
  speaker_ = id;
  GstElement* output = nullptr;
  // An empty id matches no device, so output stays null and the playout returns to its default
  // output; the debug line below is only for a non-empty id that is absent.
  for (const CaptureDevice& device : present_[DeviceRole::Speaker])
    if (device.id == id)
      output = gst_device_create_element(device.device.get(), nullptr);
  if (!id.isEmpty() && !output)
    qCDebug(lcMedia) << "speaker" << id << "is not present; playing on the default output";
  playout_.setOutput(output);
}

void GstDeviceCatalog::playSound(Sound sound) {
  playout_.playSound(sound);
}

void GstDeviceCatalog::start() {
  if (monitor_)
    return;
  ensureGStreamer();
  monitor_.reset(gst_device_monitor_new());
  for (const DeviceRole role : kRoles)
    gst_device_monitor_add_filter(monitor_.get(), deviceClass(role), nullptr);
  GstPtr<GstBus> bus(gst_device_monitor_get_bus(monitor_.get()));
  // The handler runs synchronously on whichever thread posts to the bus, so it does no list work
  // there itself.
  gst_bus_set_sync_handler(bus.get(), &GstDeviceCatalog::onBusMessage, this, nullptr);
  // Without a watching provider the lists are what one look finds; with one they follow every change.
  if (!gst_device_monitor_start(monitor_.get()))
    qCDebug(lcMedia) << "no device provider watches for changes; the device lists stay as first found";
  GList* devices = gst_device_monitor_get_devices(monitor_.get());
  for (const DeviceRole role : kRoles)
    present_[role] = devicesFor(role, devices);
  g_list_free_full(devices, gst_object_unref);
}

void GstDeviceCatalog::refresh() {
  GList* devices = gst_device_monitor_get_devices(monitor_.get());
  bool changed = false;
  for (const DeviceRole role : kRoles) {
    std::vector<CaptureDevice> now = devicesFor(role, devices);
    // Only the id sequence counts: a device whose name alone changed updates the list without a
    // notification.
    changed = changed || idsOf(now) != idsOf(present_[role]);
    present_[role] = std::move(now);
  }
  g_list_free_full(devices, gst_object_unref);
  if (changed)
    notifyChanged();
}

GstBusSyncReply GstDeviceCatalog::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED:
    case GST_MESSAGE_DEVICE_REMOVED:
    case GST_MESSAGE_DEVICE_CHANGED: {
      auto* catalog = static_cast<GstDeviceCatalog*>(self);
      // Queued to context_, which belongs to the thread that made the catalog; Qt skips the call
      // once context_ is destroyed, so a late message never reaches a deleted catalog.
      QMetaObject::invokeMethod(
          catalog->context_.get(), [catalog] { catalog->refresh(); }, Qt::QueuedConnection);
      break;
    }
    default:
      break;
  }
  // Returning GST_BUS_DROP leaves the message to this handler, which must release it.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace zelvaro::media::gst
