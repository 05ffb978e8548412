#pragma once

#include <memory>

#include "audio_playout.h"
#include "path_estimate.h"
#include "rtp_capabilities.h"
#include "sfu.h"
#include "webrtc_client.h"

namespace zelvaro::media::gst {

// A device of the mediasoup model over webrtcbin: loaded with one router's capabilities, it makes that router's
// transports.
class WebRtcDevice : public sfu::Device {
 public:
  WebRtcDevice(AudioPlayout* playout, WebRtcOptions options);

  QCoro::Task<> load(QJsonObject routerRtpCapabilities) override;
  bool loaded() const override { return capabilities_ != nullptr; }
  QJsonObject rtpCapabilities() const override;
  bool canProduce(MediaKind kind) const override;
  sfu::SendTransportPtr createSendTransport(QJsonObject transportRecord, sfu::ProducerDelivery onProducer) override;
  sfu::RecvTransportPtr createRecvTransport(QJsonObject transportRecord, sfu::ConsumerDelivery onConsumer) override;

 private:
  void requireLoaded() const;

  AudioPlayout* playout_;
  WebRtcOptions options_;
  std::shared_ptr<const DeviceCapabilities> capabilities_;
  std::shared_ptr<PathEstimate> path_ = std::make_shared<PathEstimate>();  // shared by this device's transports
};

}  // namespace zelvaro::media::gst
