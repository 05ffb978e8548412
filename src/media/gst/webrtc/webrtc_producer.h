#pragma once

#include <functional>
#include <memory>

#include "media_bridge.h"
#include "producer_chain.h"
#include "sfu.h"

namespace zelvaro::media::gst {

// A producer of the send transport: the capture track, the bridge that feeds its chain, and the chain.
class WebRtcProducer : public sfu::Producer {
 public:
  // `onClosed` runs once, when the producer closes.
  WebRtcProducer(QString id, QString source, TrackPtr track, std::unique_ptr<MediaBridge> bridge,
                 std::shared_ptr<ProducerChain> chain, std::function<void()> onClosed = {});
  ~WebRtcProducer() override;

  QString id() const override { return id_; }
  QString source() const override { return source_; }
  MediaKind kind() const override { return track_->kind(); }
  TrackPtr track() const override { return track_; }
  bool paused() const override { return paused_; }
  void pause() override;
  void resume() override;
  void replaceTrack(TrackPtr track) override;
  void close() override;
  bool closed() const override { return closed_; }

 private:
  QString id_;
  QString source_;
  TrackPtr track_;
  std::unique_ptr<MediaBridge> bridge_;
  std::shared_ptr<ProducerChain> chain_;
  std::function<void()> onClosed_;
  bool paused_ = false;
  bool closed_ = false;
};

// The bridge that feeds `chain` from `track`'s tee, sizing the chain's layers from what the track captures; null for a
// track that has ended.
std::unique_ptr<MediaBridge> bridgeIntoChain(const TrackPtr& track, const std::shared_ptr<ProducerChain>& chain);

}  // namespace zelvaro::media::gst
