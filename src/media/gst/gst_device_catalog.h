#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "audio_playout.h"
#include "device_catalog.h"
#include "devices.h"
#include "gst_ptr.h"

namespace zelvaro::media::gst {

// The device lists from one GstDeviceMonitor, watched from the first look on (the home screen needs none), and the
// speaker choice applied to the playout.
class GstDeviceCatalog : public DeviceCatalog {
 public:
  explicit GstDeviceCatalog(AudioPlayout& playout);
  ~GstDeviceCatalog() override;

  std::vector<DeviceEntry> devices(DeviceRole role) override;
  void useSpeaker(const QString& id) override;
  void playSound(Sound sound) override;

 private:
  void start();
  void refresh();
  static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);

  AudioPlayout& playout_;
  GstPtr<GstDeviceMonitor> monitor_;
  std::map<DeviceRole, std::vector<CaptureDevice>> present_;
  QString speaker_;  // asked for last; empty: the default output the playout starts with
  // Where refreshes asked for on the monitor's threads run; none does after the catalog goes.
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

}  // namespace zelvaro::media::gst
