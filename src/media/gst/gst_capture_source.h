#pragma once

#include <chrono>

#include "display_backend.h"
#include "gst_ptr.h"
#include "media.h"

namespace zelvaro::media::gst {

// Camera, microphone and display capture through GStreamer, from the devices GstDeviceMonitor lists.
class GstCaptureSource : public CaptureSource {
 public:
  // `firstMediaLimit`: how long a device may stay silent after opening before it counts as unavailable.
  explicit GstCaptureSource(std::chrono::milliseconds firstMediaLimit = std::chrono::seconds(5));
  ~GstCaptureSource() override;

  QCoro::Task<StreamPtr> openUserMedia(CaptureConstraints constraints) override;
  QCoro::Task<std::vector<DesktopSource>> desktopSources() override;
  QCoro::Task<StreamPtr> openDisplay(QString sourceId) override;

 private:
  QCoro::Task<TrackPtr> openTrack(MediaKind kind, CaptureConstraints constraints);
  DisplayBackend* display();

  std::chrono::milliseconds firstMediaLimit_;
  // Holds the echo probe that echo cancellation needs to exist; received audio will pass through it on playback.
  GstPtr<GstElement> playout_;
  std::unique_ptr<DisplayBackend> display_;
};

}  // namespace zelvaro::media::gst
