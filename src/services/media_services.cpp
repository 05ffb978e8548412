#include "media_services.h"

#include "gst_capture_source.h"
#include "screen_services.h"
#include "webrtc_client.h"

namespace zelvaro {

void installMediaServices() {
  media::gst::warmUpWebRtc();
  auto capture = std::make_shared<media::gst::GstCaptureSource>();
  // Every meeting shares the one client, whose received audio plays through the capture's playout.
  std::shared_ptr<sfu::Client> client = media::gst::makeWebRtcClient(capture->playout());
  ScreenServices& services = ScreenServices::current();
  services.capture = capture;
  services.makeMeeting = [capture, client](Meeting::PassFetcher fetch, media::StreamPtr stream, bool micOn,
                                           bool camOn) {
    return std::make_unique<Meeting>(std::move(fetch), std::move(stream), micOn, camOn, client, capture);
  };
}

}  // namespace zelvaro
