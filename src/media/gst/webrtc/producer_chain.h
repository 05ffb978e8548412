#pragma once

#include <gst/gst.h>

#include <QString>
#include <mutex>
#include <vector>

#include "media.h"

namespace zelvaro::media::gst {

// One encoded stream of a producer: a simulcast layer, or the only stream.
struct LayerPlan {
  QString rid;                  // empty without simulcast
  double scaleDown = 1.0;       // of the captured size
  int maxBitrate = 0;           // bits per second; 0 for the codec's default
  bool temporalLayers = false;  // "L1T3": three temporal layers in one stream
  guint32 ssrc = 0;
};

// How a producer's media is encoded and packetised for the send transport.
struct ChainPlan {
  MediaKind kind = MediaKind::Audio;
  int payloadType = 0;
  QString mid;
  int midExtension = 0;  // header extension ids from the router; 0 leaves the extension out
  int ridExtension = 0;
  int audioLevelExtension = 0;
  std::vector<LayerPlan> layers;  // one per encoding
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
  // names every stream).
  bool requestKeyFrame(guint32 ssrc);
  // Stops and removes every element; the pipeline keeps running.
  void remove();

 private:
  GstElement* add(const char* factory);
  void buildAudio();
  void buildVideo();
  GstElement* payloader(const LayerPlan& layer);

  GstElement* pipeline_;
  ChainPlan plan_;
  GstElement* source_ = nullptr;
  GstElement* valve_ = nullptr;
  GstPad* output_ = nullptr;
  std::vector<GstElement*> elements_;
  std::vector<GstElement*> scalers_;  // capsfilters that size each simulcast layer
  std::mutex encodersLock_;           // keyframe requests come from the RTP session's thread
  std::vector<std::pair<guint32, GstElement*>> encoders_;
};

}  // namespace zelvaro::media::gst
