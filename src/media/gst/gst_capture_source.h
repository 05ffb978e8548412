#pragma once

#include <chrono>

#include "audio_playout.h"
#include "display_backend.h"
#include "gst_ptr.h"
#include "media.h"

namespace zelvaro::media::gst {

// Camera, microphone and display capture through GStreamer, from the devices GstDeviceMonitor lists.
class GstCaptureSource : public CaptureSource {
 public:
  // `firstMediaLimit`: how long a device may stay silent after opening before it counts as unavailable;
  // `audioOutput`: where received audio plays (taken), null for the default output device.
  explicit GstCaptureSource(std::chrono::milliseconds firstMediaLimit = std::chrono::seconds(5),
                            GstElement* audioOutput = nullptr);
  ~GstCaptureSource() override;

  QCoro::Task<StreamPtr> openUserMedia(CaptureConstraints constraints) override;
  QCoro::Task<std::vector<DesktopSource>> desktopSources() override;
  QCoro::Task<StreamPtr> openDisplay(QString sourceId) override;
  QCoro::Task<Still> stillOf(QString sourceId, int maxWidth, int maxHeight) override;
  // Received audio plays here; what it plays reaches the microphones' echo cancellers.
  AudioPlayout& playout() { return playout_; }

 private:
  QCoro::Task<TrackPtr> openTrack(MediaKind kind, CaptureConstraints constraints);
  DisplayBackend* display();

  std::chrono::milliseconds firstMediaLimit_;
  AudioPlayout playout_;
  std::unique_ptr<DisplayBackend> display_;
};

}  // namespace zelvaro::media::gst
