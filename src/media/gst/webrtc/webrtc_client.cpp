/*
 * Makes the SFU client whose devices are WebRtcDevices that all play received audio through the
 * same AudioPlayout and get their own copy of the options.
 */
#include "webrtc_client.h"

#include "webrtc_device.h"

namespace zelvaro::media::gst {

namespace {

class WebRtcClient : public sfu::Client {
 public:
  WebRtcClient(AudioPlayout& playout, WebRtcOptions options) : playout_(playout), options_(options) {}
  std::unique_ptr<sfu::Device> createDevice() override { return std::make_unique<WebRtcDevice>(&playout_, options_); }

 private:
  AudioPlayout& playout_;
  WebRtcOptions options_;
};

}  // namespace

std::shared_ptr<sfu::Client> makeWebRtcClient(AudioPlayout& playout, WebRtcOptions options) {
  return std::make_shared<WebRtcClient>(playout, options);
}

}  // namespace zelvaro::media::gst
