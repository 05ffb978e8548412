/*
 * Loads a device with one router's RTP capabilities by matching them against what this engine
 * supports, then makes transports from them. Send and receive transports share the matched
 * capabilities, the options and one path estimate. Calls must follow that order: requireLoaded
 * throws MediaError before load, and a second load throws too.
 */
#include "webrtc_device.h"

#include "media_error.h"
#include "webrtc_recv_transport.h"
#include "webrtc_send_transport.h"

namespace zelvaro::media::gst {

WebRtcDevice::WebRtcDevice(AudioPlayout* playout, WebRtcOptions options) : playout_(playout), options_(options) {}

QCoro::Task<> WebRtcDevice::load(QJsonObject routerRtpCapabilities) {
  if (loaded())
    throw MediaError(QStringLiteral("The media device is already loaded."));
  ensureGStreamer();
  // Held as shared const so every transport made later keeps the same capabilities; loaded() turns
  // true only here.
  capabilities_ = std::make_shared<const DeviceCapabilities>(matchCapabilities(routerRtpCapabilities));
  co_return;
}

QJsonObject WebRtcDevice::rtpCapabilities() const {
  return capabilities_ ? capabilities_->recv : QJsonObject();
}

bool WebRtcDevice::canProduce(MediaKind kind) const {
  if (!capabilities_)
    return false;
  // Producing a kind needs the send codec that matching found for it; an empty name means none
  // matched.
  return !(kind == MediaKind::Audio ? capabilities_->sendAudioCodec : capabilities_->sendVideoCodec).isEmpty();
}

void WebRtcDevice::requireLoaded() const {
  if (!loaded())
    throw MediaError(QStringLiteral("The media device is not loaded."));
}

sfu::SendTransportPtr WebRtcDevice::createSendTransport(QJsonObject transportRecord, sfu::ProducerDelivery onProducer) {
  requireLoaded();
  return std::make_shared<WebRtcSendTransport>(parseTransportRecord(transportRecord), capabilities_, options_, path_,
                                               std::move(onProducer));
}

sfu::RecvTransportPtr WebRtcDevice::createRecvTransport(QJsonObject transportRecord, sfu::ConsumerDelivery onConsumer) {
  requireLoaded();
  auto transport = std::make_shared<WebRtcRecvTransport>(parseTransportRecord(transportRecord), options_, path_,
                                                         std::move(onConsumer), playout_);
  // Queues a first negotiation with no consumers, so the connection starts before anything is
  // consumed.
  transport->standBy();
  return transport;
}

}  // namespace zelvaro::media::gst
