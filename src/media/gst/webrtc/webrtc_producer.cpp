#include "webrtc_producer.h"

#include "media_error.h"

namespace zelvaro::media::gst {

WebRtcProducer::WebRtcProducer(QString id, QString source, TrackPtr track, std::unique_ptr<MediaBridge> bridge,
                               std::shared_ptr<ProducerChain> chain, std::function<void()> onClosed)
    : id_(std::move(id)),
      source_(std::move(source)),
      track_(std::move(track)),
      bridge_(std::move(bridge)),
      chain_(std::move(chain)),
      onClosed_(std::move(onClosed)) {}

WebRtcProducer::~WebRtcProducer() {
  close();
}

void WebRtcProducer::pause() {
  if (closed_)
    return;
  paused_ = true;
  // The capture stays open for a quick resume; the valve keeps the encoders idle and the network quiet.
  track_->setEnabled(false);
  chain_->setSending(false);
}

void WebRtcProducer::resume() {
  if (closed_)
    return;
  paused_ = false;
  track_->setEnabled(true);
  chain_->setSending(true);
}

void WebRtcProducer::replaceTrack(TrackPtr track) {
  if (closed_ || !track || track == track_)
    return;
  std::unique_ptr<MediaBridge> bridge = bridgeIntoChain(track, chain_);
  if (!bridge)
    throw MediaError(QStringLiteral("The track has ended."));
  track->setEnabled(!paused_);
  // The old branch goes first, so the chain never takes buffers from two captures at once.
  bridge_ = std::move(bridge);
  track_ = std::move(track);
  // Receivers decode the new capture from a keyframe of its own rather than waiting for the next one due.
  if (kind() == MediaKind::Video)
    chain_->requestKeyFrame(0);
}

void WebRtcProducer::close() {
  if (closed_)
    return;
  closed_ = true;
  // The capture track is left running: the next connection attempt publishes it again.
  bridge_.reset();
  chain_->remove();
  if (onClosed_)
    std::exchange(onClosed_, {})();
}

std::unique_ptr<MediaBridge> bridgeIntoChain(const TrackPtr& track, const std::shared_ptr<ProducerChain>& chain) {
  return bridgeFromTrack(track, chain->source(), chain->plan().kind == MediaKind::Video,
                         [chain](GstCaps* captured) { chain->fitLayers(captured); });
}

}  // namespace zelvaro::media::gst
