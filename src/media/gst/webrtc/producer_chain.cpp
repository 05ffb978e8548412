#include "producer_chain.h"

#include <gst/rtp/rtp.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "gst_ptr.h"
#include "media_bridge.h"
#include "media_log.h"
#include "opus_loss_hint.h"
#include "rtp_capabilities.h"
#include "tee_branch.h"

namespace zelvaro::media::gst {

namespace {

// Sets an array-of-int property, which a launch description cannot express.
void setIntArray(GstElement* element, const char* property, std::initializer_list<int> values) {
  GValue array = G_VALUE_INIT;
  gst_value_array_init(&array, values.size());
  for (int value : values) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, G_TYPE_INT);
    g_value_set_int(&item, value);
    gst_value_array_append_and_take_value(&array, &item);
  }
  g_object_set_property(G_OBJECT(element), property, &array);
  g_value_unset(&array);
}

void setEncoderBitrate(GstElement* encoder, int bitrate, bool temporalLayers);

// Three temporal layers in a period of four frames (0 2 1 2): the base layer references only itself, the middle layer
// the base, the top layer both; each subset decodes on its own, so the server can drop layers per receiver.
void useTemporalLayers(GstElement* encoder, int bitrate) {
  g_object_set(encoder, "temporal-scalability-number-layers", 3, "temporal-scalability-periodicity", 4, nullptr);
  setIntArray(encoder, "temporal-scalability-layer-id", {0, 2, 1, 2});
  setIntArray(encoder, "temporal-scalability-rate-decimator", {4, 2, 1});
  // Cumulative rates per layer, the split real-time video engines use.
  setEncoderBitrate(encoder, bitrate, true);
  gst_util_set_object_arg(G_OBJECT(encoder), "temporal-scalability-layer-flags",
                          "<no-ref-golden+no-ref-alt+no-upd-golden+no-upd-alt,"
                          "no-ref-golden+no-ref-alt+no-upd-last+no-upd-golden+no-upd-alt,"
                          "no-ref-golden+no-ref-alt+no-upd-last+no-upd-alt,"
                          "no-ref-alt+no-upd-last+no-upd-golden+no-upd-alt>");
  gst_util_set_object_arg(G_OBJECT(encoder), "temporal-scalability-layer-sync-flags", "<false,true,true,false>");
}

void addExtension(GstElement* payloader, const char* uri, int id, const char* property = nullptr,
                  const QString& value = {}) {
  if (id <= 0)
    return;
  GstRTPHeaderExtension* extension = gst_rtp_header_extension_create_from_uri(uri);
  if (!extension)
    return;
  gst_rtp_header_extension_set_id(extension, guint(id));
  if (property)
    g_object_set(extension, property, value.toUtf8().constData(), nullptr);
  g_signal_emit_by_name(payloader, "add-extension", extension);
  gst_object_unref(extension);
}

// Fixed real-time speeds (see encoderSpeed), measured on the webcam-like clip: bench/net/README.md.
constexpr int kLargeSpeed = -8;
constexpr int kMiddleSpeed = -6;
constexpr int kSmallSpeed = -4;

int even(double value) {
  return std::max(2, int(value) & ~1);
}

// Encoder threads for a picture size: VP8's row threads spin while they wait for each other, so a second thread only
// pays where a core is left over for it beside the other layers' encoders (the rule real-time engines use).
int encoderThreads(int width, int height) {
  const int pixels = width * height;
  const int cores = int(g_get_num_processors());
  if (pixels >= 1920 * 1080 && cores > 8)
    return 8;
  if (pixels > 1280 * 960 && cores >= 6)
    return 3;
  if (pixels > 640 * 480 && cores >= 3)
    return 2;
  return 1;
}

// libvpx's fixed real-time speed for a picture size (a negative cpu-used; a positive one lets the encoder change its
// speed with the machine's load, and with it the picture's quality). Small pictures can afford a slower, sharper speed.
int encoderSpeed(int width, int height) {
  return width * height > 640 * 360 ? kLargeSpeed : width * height > 320 * 180 ? kMiddleSpeed : kSmallSpeed;
}

// A keyframe's size bound as a share of an average frame (percent): its packets then fit the pacer's spread and the
// bottleneck's queue. Half the optimal buffer (0.6 s) in frames, as real-time engines bound it, at least three frames.
int keyFrameCap(int frameRate) {
  return std::max(300, 600 / 2 * std::max(1, frameRate) / 10);
}

// libvpx's temporal denoiser, adaptive: a camera's sensor noise would otherwise take a large share of the upper layers'
// bits. The smallest layer gains little from it.
constexpr int kDenoiser = 4;

// The server passes on a receiver's keyframe request at once; several receivers, or one on a lossy link, ask many times
// in a row, and each keyframe costs several ordinary pictures' worth of bits.
constexpr std::chrono::milliseconds kKeyFrameInterval{300};

void forceKeyFrame(GstElement* encoder) {
  // On a thread of GStreamer's pool: the caller may hold the RTP session's lock, which the encoder's own thread needs
  // in order to finish the push that holds the encoder's lock.
  gst_element_call_async(
      encoder,
      [](GstElement* target, gpointer) {
        GstPad* pad = gst_element_get_static_pad(target, "src");
        gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(pad);
      },
      nullptr, nullptr);
}

void setEncoderBitrate(GstElement* encoder, int bitrate, bool temporalLayers) {
  g_object_set(encoder, "target-bitrate", bitrate, nullptr);
  if (temporalLayers)
    setIntArray(encoder, "temporal-scalability-target-bitrate", {bitrate * 4 / 10, bitrate * 6 / 10, bitrate});
}

// Real-time rate control as in real-time video engines: the encoder's buffer model of 1 s (start at half, aim at
// 0.6 s), no undershoot allowance below the target and 15 % overshoot, and the worst quantiser capped.
void configureEncoder(GstElement* encoder, int bitrate, bool screen) {
  g_object_set(encoder, "deadline", gint64(1), "lag-in-frames", 0, "target-bitrate", bitrate, "keyframe-max-dist", 3000,
               "threads", 1, "undershoot", 100, "overshoot", 15, "buffer-size", 1000, "buffer-initial-size", 500,
               "buffer-optimal-size", 600, "max-quantizer", 56, "cpu-used", kLargeSpeed, nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
  gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
  // Unchanged blocks of a screen are skipped. The encoder itself drops no frames (its drop threshold stays 0): frames
  // are dropped before encoding when the pacer holds the encoders back; libvpx's own dropping showed no gain on the
  // webcam-like clip (bench/net/README.md).
  if (screen)
    g_object_set(encoder, "static-threshold", 100, nullptr);
}

}  // namespace

ProducerChain::ProducerChain(GstElement* pipeline, ChainPlan plan) : pipeline_(pipeline), plan_(std::move(plan)) {
  try {
    source_ = makeLiveSource(nullptr);
    gst_bin_add(GST_BIN(pipeline_), source_);
    elements_.push_back(source_);
    valve_ = add("valve");
    gst_element_link(source_, valve_);
    if (plan_.kind == MediaKind::Audio)
      buildAudio();
    else
      buildVideo();
  } catch (...) {
    remove();
    throw;
  }
  // Fixed caps at the end, so webrtcbin's caps query finds one codec; mid and extensions come from the payloaders.
  GstElement* describe = add("capsfilter");
  const bool audio = plan_.kind == MediaKind::Audio;
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, audio ? "audio" : "video",
                                      "encoding-name", G_TYPE_STRING, audio ? "OPUS" : "VP8", "payload", G_TYPE_INT,
                                      plan_.payloadType, "clock-rate", G_TYPE_INT, audio ? 48000 : 90000, nullptr);
  g_object_set(describe, "caps", caps, nullptr);
  if (audio) {
    repeater_ = std::make_unique<AudioRepeater>(pipeline_);
    elements_.insert(elements_.end(), {repeater_->funnel(), repeater_->repeats()});
    gst_pad_link(output_, repeater_->input());
    gst_object_unref(output_);
    output_ = GST_PAD(gst_object_ref(repeater_->output()));
  } else {
    pacer_ = std::make_unique<RtpPacer>(pipeline_);
    elements_.push_back(pacer_->element());
    gst_pad_link(output_, GstPtr<GstPad>(gst_element_get_static_pad(pacer_->element(), "sink")).get());
    gst_object_unref(output_);
    output_ = gst_element_get_static_pad(pacer_->element(), "src");
  }
  gst_caps_unref(caps);
  gst_pad_link(output_, GstPtr<GstPad>(gst_element_get_static_pad(describe, "sink")).get());
  gst_object_unref(output_);
  output_ = gst_element_get_static_pad(describe, "src");
  for (GstElement* element : elements_)
    gst_element_sync_state_with_parent(element);
}

ProducerChain::~ProducerChain() {
  remove();
}

GstElement* ProducerChain::add(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (!element)
    throw MediaError(QStringLiteral("The media engine is incomplete: %1 is missing.").arg(QLatin1String(factory)));
  gst_bin_add(GST_BIN(pipeline_), element);
  elements_.push_back(element);
  return element;
}

void ProducerChain::buildAudio() {
  GstElement* queue = add("queue");
  GstElement* convert = add("audioconvert");
  GstElement* resample = add("audioresample");
  // The level meta feeds the audio-level header extension, from which the server picks the active speaker.
  GstElement* level = add("level");
  g_object_set(level, "post-messages", FALSE, "audio-level-meta", TRUE, nullptr);
  GstElement* encoder = add("opusenc");
  // In-band FEC repairs single losses without retransmission; DTX sends almost nothing during silence. Complexity 9
  // sounds the same as 10 for speech at a fraction of the cost.
  g_object_set(encoder, "inband-fec", TRUE, "dtx", TRUE, "packet-loss-percentage", OpusLossHint::kStartPercent,
               "bitrate", 32000, "complexity", 9, nullptr);
  opus_ = encoder;
  gst_util_set_object_arg(G_OBJECT(encoder), "bitrate-type", "vbr");
  gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
  const LayerPlan& layer = plan_.layers.front();
  GstElement* pay = payloader(layer);
  addExtension(pay, kAudioLevelExtension, plan_.audioLevelExtension);
  gst_element_link_many(valve_, queue, convert, resample, level, encoder, pay, nullptr);
  output_ = gst_element_get_static_pad(pay, "src");
}

void ProducerChain::buildVideo() {
  const bool simulcast = plan_.layers.size() > 1;
  GstElement* funnel = simulcast ? add("rtpfunnel") : nullptr;
  // Largest layer first, each smaller one scaled from the one before it: halving a 640x360 picture costs a quarter of
  // what halving twice from 1280x720 does, and scaling is as dear as encoding here.
  std::vector<std::size_t> order(plan_.layers.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return plan_.layers[a].scaleDown < plan_.layers[b].scaleDown;
  });
  scalers_.assign(plan_.layers.size(), nullptr);
  {
    const std::lock_guard lock(encodersLock_);
    encoders_.assign(plan_.layers.size(), Encoder{});
  }
  GstElement* feed = valve_;
  for (const std::size_t index : order) {
    const LayerPlan& layer = plan_.layers[index];
    // Leaky per layer: a slow encoder drops its own frames without holding back the others.
    GstElement* queue = add("queue");
    g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    gst_element_link(feed, queue);
    GstElement* scaleInput = queue;
    if (!simulcast) {
      // A single stream gives up frames before picture size when the link narrows.
      pace_ = add("videorate");
      g_object_set(pace_, "drop-only", TRUE, "skip-to-first", TRUE, nullptr);
      gst_element_link(queue, pace_);
      scaleInput = pace_;
    }
    GstElement* scale = add("videoscale");
    GstElement* size = add("capsfilter");
    GstElement* split = add("tee");
    gst_element_link_many(scaleInput, scale, size, split, nullptr);
    feed = split;
    // Closed while the layer is off; the layers below it keep their feed from the tee.
    GstElement* gate = add("valve");
    GstElement* encoder = add("vp8enc");
    const int bitrate = layer.maxBitrate > 0 ? layer.maxBitrate : 1000000;
    configureEncoder(encoder, bitrate, plan_.screen);
    if (layer.temporalLayers)
      useTemporalLayers(encoder, bitrate);
    GstElement* pay = payloader(layer);
    // The server's VP8 parser needs picture ids; the payloader then also writes TL0PICIDX and the temporal layer.
    gst_util_set_object_arg(G_OBJECT(pay), "picture-id-mode", "15-bit");
    addExtension(pay, kRidExtension, simulcast ? plan_.ridExtension : 0, "rid", layer.rid);
    gst_element_link_many(split, gate, encoder, pay, nullptr);
    scalers_[index] = size;
    {
      const std::lock_guard lock(encodersLock_);
      timelines_.push_back(std::make_unique<EncoderTimeline>(encoder));
      encoders_[index] = Encoder{layer.ssrc, encoder, gate, bitrate, layer.temporalLayers, {}, timelines_.back().get()};
    }
    if (funnel)
      gst_element_link(pay, funnel);
    else
      output_ = gst_element_get_static_pad(pay, "src");
  }
  if (funnel)
    output_ = gst_element_get_static_pad(funnel, "src");
}

GstElement* ProducerChain::payloader(const LayerPlan& layer) {
  GstElement* pay = add(plan_.kind == MediaKind::Audio ? "rtpopuspay" : "rtpvp8pay");
  // Extensions are exactly the ones added here, with the router's ids.
  g_object_set(pay, "pt", guint(plan_.payloadType), "ssrc", layer.ssrc, "mtu", 1200u, "auto-header-extension", FALSE,
               nullptr);
  addExtension(pay, kMidExtension, plan_.midExtension, "mid", plan_.mid);
  // The RTP session numbers every packet of the transport in this extension and reads the server's feedback on them.
  addExtension(pay, kTransportSequenceExtension, plan_.transportSequenceExtension);
  return pay;
}

GstCaps* ProducerChain::offerCaps() const {
  const bool audio = plan_.kind == MediaKind::Audio;
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, audio ? "audio" : "video",
                                      "encoding-name", G_TYPE_STRING, audio ? "OPUS" : "VP8", "payload", G_TYPE_INT,
                                      plan_.payloadType, "clock-rate", G_TYPE_INT, audio ? 48000 : 90000, nullptr);
  GstStructure* shape = gst_caps_get_structure(caps, 0);
  gst_structure_set(shape, "a-mid", G_TYPE_STRING, plan_.mid.toUtf8().constData(), nullptr);
  if (audio) {
    gst_structure_set(shape, "encoding-params", G_TYPE_STRING, "2", "useinbandfec", G_TYPE_STRING, "1", "usedtx",
                      G_TYPE_STRING, "1", nullptr);
  } else {
    gst_structure_set(shape, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE,
                      nullptr);
  }
  const auto extmap = [shape](int id, const char* uri) {
    if (id > 0)
      gst_structure_set(shape, QStringLiteral("extmap-%1").arg(id).toUtf8().constData(), G_TYPE_STRING, uri, nullptr);
  };
  extmap(plan_.midExtension, kMidExtension);
  extmap(plan_.transportSequenceExtension, kTransportSequenceExtension);
  if (plan_.transportSequenceExtension > 0)
    gst_structure_set(shape, "rtcp-fb-transport-cc", G_TYPE_BOOLEAN, TRUE, nullptr);
  if (audio && plan_.audioLevelExtension > 0) {
    // The form the payloader's audio-level extension writes: direction, uri, attributes.
    GValue attributes = G_VALUE_INIT;
    gst_value_array_init(&attributes, 3);
    for (const char* part : {"", kAudioLevelExtension, "vad=on"}) {
      GValue item = G_VALUE_INIT;
      g_value_init(&item, G_TYPE_STRING);
      g_value_set_string(&item, part);
      gst_value_array_append_and_take_value(&attributes, &item);
    }
    gst_structure_take_value(shape, QStringLiteral("extmap-%1").arg(plan_.audioLevelExtension).toUtf8().constData(),
                             &attributes);
  }
  if (plan_.layers.size() > 1) {
    extmap(plan_.ridExtension, kRidExtension);
    // webrtcbin's retransmitter writes it in place of the layer's rid, which it otherwise strips.
    extmap(plan_.repairedRidExtension, kRepairedRidExtension);
    QStringList rids;
    for (const LayerPlan& layer : plan_.layers) {
      rids << layer.rid;
      gst_structure_set(shape, ("rid-" + layer.rid).toUtf8().constData(), G_TYPE_STRING, "send", nullptr);
    }
    gst_structure_set(shape, "a-simulcast", G_TYPE_STRING, ("send " + rids.join(u';')).toUtf8().constData(), nullptr);
  } else {
    gst_structure_set(shape, "ssrc", G_TYPE_UINT, plan_.layers.front().ssrc, nullptr);
  }
  return caps;
}

void ProducerChain::fitLayers(GstCaps* captured) {
  GstVideoInfo video;
  if (plan_.kind != MediaKind::Video || !gst_video_info_from_caps(&video, captured))
    return;
  {
    const std::lock_guard lock(encodersLock_);
    captured_ = video;
  }
  for (std::size_t i = 0; i < scalers_.size(); ++i) {
    const double scale = std::max(1.0, plan_.layers[i].scaleDown);
    const int width = even(video.width / scale);
    const int height = even(video.height / scale);
    GstCaps* size =
        gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    g_object_set(scalers_[i], "caps", size, nullptr);
    gst_caps_unref(size);
    const std::lock_guard lock(encodersLock_);
    if (i < encoders_.size()) {
      GstElement* encoder = encoders_[i].element;
      g_object_set(encoder, "threads", encoderThreads(width, height), "cpu-used", encoderSpeed(width, height),
                   "max-intra-bitrate", keyFrameCap(video.fps_d > 0 ? video.fps_n / video.fps_d : 30), nullptr);
      if (!plan_.screen && width * height > 320 * 180)
        g_object_set(encoder, "noise-sensitivity", kDenoiser, nullptr);
    }
  }
}

void ProducerChain::setSending(bool sending) {
  if (sending) {
    const std::lock_guard lock(encodersLock_);
    for (Encoder& encoder : encoders_)
      if (encoder.timeline)
        encoder.timeline->resume();
  }
  g_object_set(valve_, "drop", !sending, nullptr);
  // The receivers' decoders need a fresh picture to start again from.
  if (sending)
    requestKeyFrame(0);
}

bool ProducerChain::requestKeyFrame(guint32 ssrc) {
  const std::lock_guard lock(encodersLock_);
  bool found = false;
  for (Encoder& encoder : encoders_) {
    if (ssrc != 0 && encoder.ssrc != ssrc)
      continue;
    found = true;
    askKeyFrame(encoder);
  }
  return found;
}

void ProducerChain::askKeyFrame(Encoder& encoder) {
  const auto now = std::chrono::steady_clock::now();
  if (!encoder.element || now - encoder.lastKeyFrame < kKeyFrameInterval)
    return;
  encoder.lastKeyFrame = now;
  forceKeyFrame(encoder.element);
}

void ProducerChain::shapeLayers(const std::vector<bool>& active, const std::vector<int>& targetBps) {
  const std::lock_guard lock(encodersLock_);
  for (std::size_t i = 0; i < encoders_.size(); ++i) {
    Encoder& encoder = encoders_[i];
    if (!encoder.element)
      continue;
    if (i < active.size()) {
      gboolean dropping = FALSE;
      g_object_get(encoder.gate, "drop", &dropping, nullptr);
      if (bool(dropping) == bool(active[i])) {
        if (active[i])
          encoder.timeline->resume();
        g_object_set(encoder.gate, "drop", !active[i], nullptr);
        // Receivers switch to a layer only at a keyframe.
        if (active[i]) {
          encoder.lastKeyFrame = std::chrono::steady_clock::now();
          forceKeyFrame(encoder.element);
        }
      }
    }
    // Small changes are left alone: each one makes the encoder re-plan its rate.
    if (i < targetBps.size() && targetBps[i] > 0 && std::abs(targetBps[i] - encoder.bitrate) * 20 > encoder.bitrate) {
      encoder.bitrate = targetBps[i];
      setEncoderBitrate(encoder.element, encoder.bitrate, encoder.temporalLayers);
    }
  }
}

void ProducerChain::limitPicture(int maxFrameRate, double scaleDown) {
  if (!pace_ || scalers_.size() != 1)
    return;
  g_object_set(pace_, "max-rate", maxFrameRate > 0 ? maxFrameRate : G_MAXINT, nullptr);
  GstVideoInfo video;
  {
    const std::lock_guard lock(encodersLock_);
    video = captured_;
  }
  if (video.width <= 0)
    return;
  const double scale = std::max(1.0, plan_.layers.front().scaleDown) * std::max(1.0, scaleDown);
  GstCaps* size = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, even(video.width / scale), "height",
                                      G_TYPE_INT, even(video.height / scale), nullptr);
  GstCaps* current = nullptr;
  g_object_get(scalers_.front(), "caps", &current, nullptr);
  if (!current || !gst_caps_is_equal(current, size))
    g_object_set(scalers_.front(), "caps", size, nullptr);
  if (current)
    gst_caps_unref(current);
  gst_caps_unref(size);
}

void ProducerChain::remove() {
  {
    const std::lock_guard lock(encodersLock_);
    encoders_.clear();
  }
  if (pacer_)
    pacer_->stop();
  if (output_) {
    GstPad* peer = gst_pad_get_peer(output_);
    if (peer) {
      gst_pad_unlink(output_, peer);
      gst_object_unref(peer);
    }
    gst_object_unref(output_);
    output_ = nullptr;
  }
  for (GstElement* element : elements_)
    takeOut(pipeline_, element);
  elements_.clear();
  scalers_.clear();
  pacer_.reset();
  if (repeater_)
    qCDebug(lcMedia) << "audio packets sent again:" << repeater_->repeated();
  repeater_.reset();
  opus_ = nullptr;
  timelines_.clear();
}

bool ProducerChain::resend(guint32 ssrc, quint16 seq) {
  return repeater_ && repeater_->answer(ssrc, seq);
}

void ProducerChain::setLossHint(int percent) {
  if (opus_)
    g_object_set(opus_, "packet-loss-percentage", percent, nullptr);
}

void ProducerChain::setPacingRate(int bps) {
  if (pacer_)
    pacer_->setRate(bps);
}

}  // namespace zelvaro::media::gst
