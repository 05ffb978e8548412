#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "device_catalog.h"
#include "media.h"
#include "sfu.h"

namespace zelvaro {

// The media engine's parts, made together. The capture comes first so that it goes last: the catalog and the client's
// devices play through its playout.
struct MediaEngine {
  std::shared_ptr<media::CaptureSource> capture;
  std::shared_ptr<media::DeviceCatalog> devices;
  std::shared_ptr<sfu::Client> client;
};

// Makes the media engine on its first use, so the home screen shows before any media library starts (the plugin
// registry, the audio output, the DTLS certificate). Until then its capture and device lists are stand-ins that make
// the engine when called. Used from the UI thread only.
class DeferredMediaEngine {
 public:
  explicit DeferredMediaEngine(std::function<MediaEngine()> make);
  DeferredMediaEngine(const DeferredMediaEngine&) = delete;
  DeferredMediaEngine& operator=(const DeferredMediaEngine&) = delete;

  MediaEngine& engine();
  media::CaptureSource& capture() { return capture_; }
  media::DeviceCatalog& devices() { return devices_; }

 private:
  class Capture : public media::CaptureSource {
   public:
    explicit Capture(DeferredMediaEngine& owner) : owner_(owner) {}
    QCoro::Task<media::StreamPtr> openUserMedia(media::CaptureConstraints constraints) override;
    QCoro::Task<std::vector<media::DesktopSource>> desktopSources() override;
    QCoro::Task<media::StreamPtr> openDisplay(QString sourceId) override;
    QCoro::Task<media::Still> stillOf(QString sourceId, int maxWidth, int maxHeight) override;

   private:
    DeferredMediaEngine& owner_;
  };

  class Devices : public media::DeviceCatalog {
   public:
    explicit Devices(DeferredMediaEngine& owner) : owner_(owner) {}
    std::vector<media::DeviceEntry> devices(media::DeviceRole role) override;
    void useSpeaker(const QString& id) override;
    void playSound(media::Sound sound) override;
    // Passes a change of the engine's lists on to this one's listeners.
    void relayChange() { notifyChanged(); }

   private:
    DeferredMediaEngine& owner_;
  };

  std::function<MediaEngine()> make_;
  std::optional<MediaEngine> engine_;
  media::DeviceCatalog::Subscription relay_;
  Capture capture_{*this};
  Devices devices_{*this};
};

}  // namespace zelvaro
