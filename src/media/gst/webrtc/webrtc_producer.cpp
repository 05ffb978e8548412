#include "webrtc_producer.h"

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

}  // namespace zelvaro::media::gst
