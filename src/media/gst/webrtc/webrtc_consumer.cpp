#include "webrtc_consumer.h"

#include <gst/video/video.h>

#include <utility>

#include "heap_trim.h"

namespace zelvaro::media::gst {

WebRtcConsumer::WebRtcConsumer(sfu::ConsumeOptions options, std::shared_ptr<ReceivedTrack> track, AudioPlayout* playout)
    : id_(std::move(options.id)),
      producerId_(std::move(options.producerId)),
      peerId_(std::move(options.peerId)),
      kind_(options.kind),
      track_(std::move(track)),
      stream_(std::make_shared<FixedStream>(std::vector<TrackPtr>{track_})),
      playout_(playout) {
  // Received audio plays at once; nothing else refers to it.
  if (kind_ == MediaKind::Audio && playout_)
    playout_->play(track_);
}

WebRtcConsumer::~WebRtcConsumer() {
  close();
}

void WebRtcConsumer::attach(GstElement* tee, MediaBridge::FeederAlive transportAlive) {
  if (closed_ || bridge_ || !track_->input())
    return;
  bridge_ = std::make_unique<MediaBridge>(tee, track_->input(), false, MediaBridge::Timing::OnArrival,
                                          std::move(transportAlive), MediaBridge::CapsHook{}, track_->inputFilter());
  if (kind_ != MediaKind::Video)
    return;
  // Keyframe requests travel up from the tee into webrtcbin, whose RTP session sends them to the server as PLI.
  std::shared_ptr<GstPad> entry(gst_element_get_static_pad(tee, "sink"), gst_object_unref);
  const auto request = [entry] {
    gst_pad_push_event(entry.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  };
  // No request of our own here: the tee was held shut until now, so the stream starts with the keyframe the server
  // sends every new consumer, and the track asks for one should it not. A needless request costs every receiver
  // of this sender: the server asks the sender for at most one keyframe a second.
  track_->onKeyFrameWanted(request);
}

void WebRtcConsumer::close() {
  if (closed_)
    return;
  closed_ = true;
  track_->onKeyFrameWanted({});
  bridge_.reset();
  if (kind_ == MediaKind::Audio && playout_)
    playout_->remove(track_->id());
  track_->stop();
  requestHeapTrim();
  if (const auto closed = std::exchange(onClosed_, {}))
    closed();
}

}  // namespace zelvaro::media::gst
