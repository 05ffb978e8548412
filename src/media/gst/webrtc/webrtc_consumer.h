#pragma once

#include <functional>
#include <memory>

#include "audio_playout.h"
#include "media_bridge.h"
#include "received_track.h"
#include "sfu.h"

namespace zelvaro::media::gst {

// A consumer of the receive transport: its received track in a stream of its own, fed once its RTP pad appears.
class WebRtcConsumer : public sfu::Consumer {
 public:
  WebRtcConsumer(sfu::ConsumeOptions options, std::shared_ptr<ReceivedTrack> track, AudioPlayout* playout);
  ~WebRtcConsumer() override;

  QString id() const override { return id_; }
  QString producerId() const override { return producerId_; }
  QString peerId() const override { return peerId_; }
  MediaKind kind() const override { return kind_; }
  StreamPtr stream() const override { return stream_; }
  void close() override;
  bool closed() const override { return closed_; }
  sfu::LinkReport link() const override { return closed_ || !linkSource_ ? sfu::LinkReport{} : linkSource_(); }
  void setDecoding(bool on) override { track_->setDecoding(on); }

  const std::shared_ptr<ReceivedTrack>& track() const { return track_; }
  // Feeds the track from `tee`, which carries this consumer's RTP in the transport's pipeline.
  void attach(GstElement* tee, MediaBridge::FeederAlive transportAlive);
  // Where link() reads this consumer's stream from.
  void watchLink(std::function<sfu::LinkReport()> source) { linkSource_ = std::move(source); }
  // Called once when this consumer closes, after its track stopped.
  void onClosed(std::function<void()> closed) { onClosed_ = std::move(closed); }

 private:
  QString id_;
  QString producerId_;
  QString peerId_;
  MediaKind kind_;
  std::shared_ptr<ReceivedTrack> track_;
  StreamPtr stream_;
  AudioPlayout* playout_;
  std::unique_ptr<MediaBridge> bridge_;
  std::function<sfu::LinkReport()> linkSource_;
  std::function<void()> onClosed_;
  bool closed_ = false;
};

}  // namespace zelvaro::media::gst
