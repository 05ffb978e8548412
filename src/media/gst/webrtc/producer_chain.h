#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "audio_repeater.h"
#include "encoder_timeline.h"
#include "media.h"
#include "rtp_pacer.h"

namespace zelvaro::media::gst {

// One encoded stream of a producer: a simulcast layer, or the only stream.
struct LayerPlan {
  QString rid;                  // empty without simulcast
  double scaleDown = 1.0;       // of the captured size
  int maxBitrate = 0;           // bits per second; 0 for the codec's default
  bool temporalLayers = false;  // "L1T3": three temporal layers in one stream
  guint32 ssrc = 0;
  guint32 rtxSsrc = 0;  // where its retransmissions go; 0 for none
};

// How a producer's media is encoded and packetised for the send transport.
struct ChainPlan {
  MediaKind kind = MediaKind::Audio;
  int payloadType = 0;
  QString mid;
  int midExtension = 0;  // header extension ids from the router; 0 leaves the extension out
  int ridExtension = 0;
  int repairedRidExtension = 0;
  int audioLevelExtension = 0;
  int transportSequenceExtension = 0;
  std::vector<LayerPlan> layers;  // one per encoding
  bool screen = false;            // a shared screen or window: still text, never noisy
};

// The encoding half of one producer inside the send pipeline: appsrc → valve → encoders → payloaders → one pad.
// Keyframe requests reach the encoder of the SSRC they name; pausing closes the valve so no RTP leaves.
class ProducerChain {
 public:
  // Adds the elements to `pipeline`; throws MediaError when an element is missing.
  ProducerChain(GstElement* pipeline, ChainPlan plan);
  ~ProducerChain();
  ProducerChain(const ProducerChain&) = delete;
  ProducerChain& operator=(const ProducerChain&) = delete;

  GstElement* source() const { return source_; }
  // The pad that feeds the transport's webrtcbin.
  GstPad* output() const { return output_; }
  const ChainPlan& plan() const { return plan_; }
  // The caps the webrtcbin sink pad is requested with: codec, mid, extensions and simulcast for the offer.
  GstCaps* offerCaps() const;

  // Sizes the simulcast layers from the captured format; called on the feeding thread before the first buffer.
  void fitLayers(GstCaps* captured);
  void setSending(bool sending);
  // Asks the encoders for a keyframe, without waiting; true when the request named one of this chain's SSRCs (0
  // names every stream). An encoder makes at most one keyframe per kKeyFrameInterval for requests from outside.
  bool requestKeyFrame(guint32 ssrc);
  // Turns layers on and off and sets their encoders' bit rates (index as in the plan; empty leaves it); a layer that
  // comes back starts with a keyframe. Thread-safe.
  void shapeLayers(const std::vector<bool>& active, const std::vector<int>& targetBps);
  // Sends an audio packet again for the server; true when `ssrc` is this chain's audio. Thread-safe.
  bool resend(guint32 ssrc, quint16 seq);
  // The loss rate (percent) audio plans its in-band FEC for; nothing for video.
  void setLossHint(int percent);
  // The rate a video's packets leave at (bits per second, 0 unpaced); audio is never paced. Thread-safe.
  void setPacingRate(int bps);
  // For a single-stream video (the screen): fewer frames first, then a smaller picture. 0 and 1 restore.
  void limitPicture(int maxFrameRate, double scaleDown);
  // Stops and removes every element; the pipeline keeps running.
  void remove();

 private:
  GstElement* add(const char* factory);
  void buildAudio();
  void buildVideo();
  GstElement* payloader(const LayerPlan& layer);

  struct Encoder {
    guint32 ssrc = 0;
    GstElement* element = nullptr;
    GstElement* gate = nullptr;  // the valve before it, closed while the layer is off
    int bitrate = 0;
    bool temporalLayers = false;
    std::chrono::steady_clock::time_point lastKeyFrame{};
    EncoderTimeline* timeline = nullptr;  // owned by timelines_
  };
  void askKeyFrame(Encoder& encoder);

  GstElement* pipeline_;
  ChainPlan plan_;
  GstElement* source_ = nullptr;
  GstElement* valve_ = nullptr;
  GstPad* output_ = nullptr;
  std::vector<GstElement*> elements_;
  std::vector<GstElement*> scalers_;         // capsfilters that size each simulcast layer
  GstElement* pace_ = nullptr;               // the frame-rate cap of a single-stream video
  std::unique_ptr<RtpPacer> pacer_;          // video only
  std::unique_ptr<AudioRepeater> repeater_;  // audio only
  GstElement* opus_ = nullptr;               // audio's encoder
  GstVideoInfo captured_{};
  std::mutex encodersLock_;  // keyframe requests come from the RTP session's thread
  std::vector<Encoder> encoders_;
  std::vector<std::unique_ptr<EncoderTimeline>> timelines_;  // live until the elements have stopped
};

}  // namespace zelvaro::media::gst
