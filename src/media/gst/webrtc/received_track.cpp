#include "received_track.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include <chrono>
#include <mutex>

#include "audio_loss_marker.h"
#include "audio_playout_timeline.h"
#include "bus_drop.h"
#include "media_log.h"
#include "vp8_frame_gate.h"

namespace zelvaro::media::gst {

namespace {

// Holds each decoded picture until its time plus the wait that keeps it with its sender's sound.
const QString kPresenter = QStringLiteral("identity name=presenter sync=true");

// The depacketiser and decoder for a codec, as a launch description; empty when this machine has none.
QString decoderFor(const QString& mimeType) {
  const QString type = mimeType.toLower();
  const auto has = [](const char* factory) {
    GstElementFactory* found = gst_element_factory_find(factory);
    if (found)
      gst_object_unref(found);
    return found != nullptr;
  };
  // Lost packets reach the decoder as gaps (see timeAudioPackets): it rebuilds one from the next packet's in-band FEC
  // (holding one packet, 20 ms, to have it) or conceals it.
  if (type == QLatin1StringView("audio/opus") && has("opusdec"))
    return QStringLiteral(
        "rtpopusdepay name=depay ! opusdec plc=true use-inband-fec=true ! audioconvert ! "
        "audioresample");
  // VP8 reaches the depacketiser through a gate that passes only decodable pictures and asks for keyframes itself.
  if (type == QLatin1StringView("video/vp8") && has("vp8dec"))
    // One thread: a VP8 picture of up to 720 lines decodes in a few milliseconds on one, and a meeting decodes many
    // streams at once, where more threads per decoder only contend.
    return QStringLiteral("rtpvp8depay name=depay ! vp8dec threads=1 ! videoconvert ! %1").arg(kPresenter);
  if (type == QLatin1StringView("video/h264")) {
    const char* decoder = has("avdec_h264") ? "avdec_h264" : has("openh264dec") ? "openh264dec" : nullptr;
    if (decoder)
      return QStringLiteral(
                 "rtph264depay name=depay request-keyframe=true wait-for-keyframe=true ! h264parse ! %1 ! "
                 "videoconvert ! %2")
          .arg(QLatin1String(decoder), kPresenter);
  }
  return {};
}

using Presentation = ReceivedTrack::Presentation;

// The clock time a buffer's running time stands for in the pipeline of `pad`.
qint64 localTime(GstPad* pad, GstClockTime running) {
  return qint64(gst_element_get_base_time(GST_ELEMENT(GST_PAD_PARENT(pad))) + running);
}

// Runs `probe` on every buffer entering the bin's depayloader; `data` goes with `destroy` once the probe is gone.
void probeDepayloader(GstElement* bin, GstPadProbeCallback probe, gpointer data, GDestroyNotify destroy) {
  GstElement* depay = gst_bin_get_by_name(GST_BIN(bin), "depay");
  if (!depay) {
    destroy(data);
    return;
  }
  GstPad* sink = gst_element_get_static_pad(depay, "sink");
  gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, probe, data, destroy);
  gst_object_unref(sink);
  gst_object_unref(depay);
}

// What each received audio packet passes on its way to the decoder.
struct AudioTiming {
  AudioPlayoutTimeline timeline{48000};
  AudioLossMarker losses{48000};
  std::shared_ptr<Presentation> presentation;
};

// Times every audio packet for its playout, and tells the depayloader of every packet lost before it, as a jitter
// buffer would.
void timeAudioPackets(GstElement* bin, std::shared_ptr<Presentation> presentation) {
  probeDepayloader(
      bin,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* timing = static_cast<AudioTiming*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
          return GST_PAD_PROBE_OK;
        const quint16 seq = gst_rtp_buffer_get_seq(&rtp);
        const quint32 time = gst_rtp_buffer_get_timestamp(&rtp);
        gst_rtp_buffer_unmap(&rtp);
        const GstClockTime playout = timing->timeline.onPacket(time, GST_BUFFER_PTS(buffer));
        Presentation& presentation = *timing->presentation;
        presentation.jitterDelay = timing->timeline.jitterDelay();
        if (GST_CLOCK_TIME_IS_VALID(playout))
          presentation.note(time, localTime(pad, playout));
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_IS_VALID(playout) ? playout + presentation.waitNs() : playout;
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        info->data = buffer;
        // Sent into the pad on the streaming thread itself, so the gap comes before this packet.
        if (const auto loss = timing->losses.onPacket(seq, time, GST_BUFFER_PTS(buffer)))
          gst_pad_send_event(pad, packetLostEvent(*loss));
        return GST_PAD_PROBE_OK;
      },
      new AudioTiming{.presentation = std::move(presentation)},
      [](gpointer data) { delete static_cast<AudioTiming*>(data); });
}

// Notes when each picture's last packet arrives, for lip-sync.
void notePictures(GstElement* bin, const std::shared_ptr<Presentation>& presentation) {
  probeDepayloader(
      bin,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!GST_BUFFER_PTS_IS_VALID(buffer) || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
          return GST_PAD_PROBE_OK;
        const bool last = gst_rtp_buffer_get_marker(&rtp);
        const quint32 time = gst_rtp_buffer_get_timestamp(&rtp);
        gst_rtp_buffer_unmap(&rtp);
        if (last)
          (*static_cast<std::shared_ptr<Presentation>*>(data))->note(time, localTime(pad, GST_BUFFER_PTS(buffer)));
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<Presentation>(presentation),
      [](gpointer data) { delete static_cast<std::shared_ptr<Presentation>*>(data); });
}

// Keyframe requests of one track: a broken stream asks on every picture it cannot show, and the sender needs just one.
constexpr std::chrono::milliseconds kKeyFrameAskInterval{500};

}  // namespace

struct ReceivedTrack::KeyFrameAsk {
  std::mutex lock;
  std::function<void()> request;
  std::chrono::steady_clock::time_point last{};

  void operator()() {
    const std::lock_guard hold(lock);
    const auto now = std::chrono::steady_clock::now();
    if (!request || now - last < kKeyFrameAskInterval)
      return;
    last = now;
    request();
  }
};

bool canDecode(const QString& mimeType) {
  ensureGStreamer();
  return !decoderFor(mimeType).isEmpty();
}

ReceivedTrack::ReceivedTrack(MediaKind kind, const QString& mimeType)
    : kind_(kind), ask_(std::make_shared<KeyFrameAsk>()), gated_(mimeType.toLower() == QLatin1StringView("video/vp8")) {
  ensureGStreamer();
  const QString decoder = decoderFor(mimeType);
  if (decoder.isEmpty())
    throw MediaError(QStringLiteral("This device cannot play %1.").arg(mimeType));
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(
      QStringLiteral("queue max-size-buffers=0 max-size-bytes=0 max-size-time=500000000 ! %1")
          .arg(decoder)
          .toUtf8()
          .constData(),
      TRUE, &error);
  if (error) {
    qCWarning(lcMedia) << "cannot build a decoder:" << error->message;
    g_error_free(error);
    if (bin)
      gst_object_unref(gst_object_ref_sink(bin));
    throw MediaError(QStringLiteral("This device cannot play %1.").arg(mimeType));
  }
  if (kind == MediaKind::Audio)
    timeAudioPackets(bin, presentation_);
  else
    notePictures(bin, presentation_);
  presenter_.reset(gst_bin_get_by_name(GST_BIN(bin), "presenter"));
  pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("received"))));
  dropBusMessages(pipeline_.get());
  input_ = makeLiveSource("input");
  GstElement* tee = gst_element_factory_make("tee", "out");
  g_object_set(tee, "allow-not-linked", TRUE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline_.get()), input_, bin, tee, nullptr);
  gst_element_link_many(input_, bin, tee, nullptr);
  GstPad* out = gst_element_get_static_pad(tee, "sink");
  gst_pad_add_probe(
      out, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer self) {
        auto* track = static_cast<ReceivedTrack*>(self);
        // Where a stream stops short of being heard or seen shows in the log: before or after its decoder.
        if (++track->decoded_ == 1)
          qCDebug(lcMedia) << "first decoded" << (track->kind_ == MediaKind::Audio ? "audio" : "video") << "received";
        return GST_PAD_PROBE_OK;
      },
      this, nullptr);
  gst_object_unref(out);
  GstPad* entry = gst_element_get_static_pad(input_, "src");
  // The source marks its first buffer as a discontinuity, and on it a depayloader asks for a keyframe although the
  // server starts every consumer with one; the sender answers one request a second for all its receivers, so the next
  // one to join would wait.
  gst_pad_add_probe(
      entry, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer) {
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
        info->data = buffer;
        return GST_PAD_PROBE_REMOVE;
      },
      nullptr, nullptr);
  // A gated stream counts its arrivals before the gate.
  if (!gated_)
    gst_pad_add_probe(
        entry, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer arrived) {
          ++*static_cast<std::atomic<quint64>*>(arrived);
          return GST_PAD_PROBE_OK;
        },
        arrived_.get(), nullptr);
  gst_pad_add_probe(
      entry, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer ask) {
        if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
          (*static_cast<KeyFrameAsk*>(ask))();
        return GST_PAD_PROBE_OK;
      },
      ask_.get(), nullptr);
  gst_object_unref(entry);
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

ReceivedTrack::~ReceivedTrack() {
  stop();
}

void ReceivedTrack::onKeyFrameWanted(std::function<void()> request) {
  const std::lock_guard lock(ask_->lock);
  ask_->request = std::move(request);
}

MediaBridge::Filter ReceivedTrack::inputFilter() const {
  if (!gated_)
    return {};
  // Owned by the bridge's callbacks, which may outlive this track by a moment.
  return [gate = std::make_shared<Vp8FrameGate>(), ask = ask_, arrived = arrived_, decoding = decoding_,
          passed = std::make_shared<bool>(false)](GstBuffer* packet) -> std::vector<GstBuffer*> {
    if (++*arrived == 1)
      qCDebug(lcMedia) << "first video packet arrived";
    if (!*decoding) {
      gst_buffer_unref(packet);
      return {};
    }
    Vp8FrameGate::Result result = gate->push(packet);
    if (result.keyFrameWanted)
      (*ask)();
    if (!result.packets.empty() && !*passed) {
      *passed = true;
      qCDebug(lcMedia) << "first video picture passed to the decoder";
    }
    return std::move(result.packets);
  };
}

void ReceivedTrack::Presentation::note(quint32 rtpTime, qint64 localNs) {
  const std::lock_guard hold(lock);
  if (packets.size() >= kMostPresented)
    packets.erase(packets.begin());
  packets.push_back({rtpTime, localNs});
}

std::vector<PresentedPacket> ReceivedTrack::takePresented() {
  const std::lock_guard hold(presentation_->lock);
  return std::exchange(presentation_->packets, {});
}

void ReceivedTrack::setPresentationWait(std::chrono::milliseconds wait) {
  presentation_->wait = wait;
  if (presenter_)
    g_object_set(presenter_.get(), "ts-offset", gint64(wait.count()) * gint64(GST_MSECOND), nullptr);
}

void ReceivedTrack::setEnabled(bool enabled) {
  enabled_ = enabled;
}

void ReceivedTrack::stop() {
  if (!pipeline_)
    return;
  frames_.reset();
  presenter_.reset();
  // NULL joins every streaming thread, so the probe cannot reach this object afterwards.
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  pipeline_.reset();
  input_ = nullptr;
}

VideoFrameHub* ReceivedTrack::videoFrames() {
  return trackFrames(frames_, kind_ == MediaKind::Video, pipeline_.get());
}

}  // namespace zelvaro::media::gst
