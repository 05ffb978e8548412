#include "media_services.h"

#include <optional>

#include "deferred_media.h"
#include "gst_capture_source.h"
#include "gst_device_catalog.h"
#include "screen_services.h"
#include "webrtc_client.h"

namespace zelvaro {

namespace {

MediaEngine makeGstEngine() {
  media::gst::warmUpWebRtc();
  auto capture = std::make_shared<media::gst::GstCaptureSource>();
  // Every meeting shares the one client, whose received audio plays through the capture's playout; so does the
  // catalog's choice of speaker.
  return MediaEngine{.capture = capture,
                     .devices = std::make_shared<media::gst::GstDeviceCatalog>(capture->playout()),
                     .client = media::gst::makeWebRtcClient(capture->playout())};
}

}  // namespace

void installMediaServices() {
  auto media = std::make_shared<DeferredMediaEngine>(makeGstEngine);
  ScreenServices& services = ScreenServices::current();
  services.capture = std::shared_ptr<media::CaptureSource>(media, &media->capture());
  services.devices = std::shared_ptr<media::DeviceCatalog>(media, &media->devices());
  services.makeMeeting = [media](Meeting::PassFetcher fetch, media::StreamPtr stream, bool micOn, bool camOn) {
    const MediaEngine& engine = media->engine();
    return std::make_unique<Meeting>(std::move(fetch), std::move(stream), micOn, camOn, engine.client, engine.capture);
  };
  // Reaching the session bus waits for it: not before a room needs it.
  services.notifier = [notifier = std::optional<std::shared_ptr<DesktopNotifier>>()]() mutable {
    if (!notifier)
      notifier = systemDesktopNotifier();
    return *notifier;
  };
  services.displayAwake = [display = std::optional<std::shared_ptr<DisplayAwake>>()]() mutable {
    if (!display)
      display = systemDisplayAwake();
    return *display;
  };
}

}  // namespace zelvaro
