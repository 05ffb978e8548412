/*
 * Runs one capture pipeline as a track, driven through the element named "gate". The constructor
 * hooks a bus handler and pad probes that run on GStreamer threads and reach the track only
 * through queued calls to its own thread. start sets the pipeline playing and waits for settled:
 * the first buffer past the gate emits it empty, and a bus error or end of stream emits it with
 * the reason. After start succeeds, failures go through fail, which releases the pipeline and
 * reports the end. release may run any number of times; a null pipeline_ marks it done.
 */
#include "capture_track.h"

#include <gst/video/video.h>

#include <QCoroSignal>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdlib>

#include "camera_modes.h"
#include "frame_convert.h"
#include "media_log.h"

namespace zelvaro::media::gst {

CaptureTrack::CaptureTrack(MediaKind kind, GstElement* pipeline, QString deviceName)
    : id_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      kind_(kind),
      deviceName_(std::move(deviceName)),
      pipeline_(pipeline) {
  GstPtr<GstBus> bus(gst_element_get_bus(pipeline));
  // The track is the handler's user data; release removes the handler only after the pipeline
  // reaches NULL.
  gst_bus_set_sync_handler(bus.get(), &CaptureTrack::onBusMessage, this, nullptr);
  GstPtr<GstElement> gate(gst_bin_get_by_name(GST_BIN(pipeline), "gate"));
  GstPtr<GstPad> pad(gst_element_get_static_pad(gate.get(), "src"));
  // Sees every buffer leaving the gate: the first one settles start, and while a video track is
  // disabled each one is painted black.
  gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &CaptureTrack::onBuffer, this, nullptr);
  if (kind == MediaKind::Audio) {
    // Audio is metered at the gate's sink, before the volume element mutes it, so the level still
    // moves while the track is disabled.
    GstPtr<GstPad> before(gst_element_get_static_pad(gate.get(), "sink"));
    gst_pad_add_probe(before.get(), GST_PAD_PROBE_TYPE_BUFFER, &CaptureTrack::onSamples, this, nullptr);
  }
}

CaptureTrack::~CaptureTrack() {
  release();
}

void CaptureTrack::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (kind_ == MediaKind::Audio && pipeline_) {
    GstPtr<GstElement> gate(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "gate"));
    // Audio is silenced by the volume gate's mute; video instead stays flowing and onBuffer
    // blackens it, reading enabled_.
    g_object_set(gate.get(), "mute", !enabled, nullptr);
  }
}

void CaptureTrack::stop() {
  release();
}

VideoFrameHub* CaptureTrack::videoFrames() {
  return trackFrames(frames_, kind_ == MediaKind::Video, pipeline_.get());
}

DeviceVideoFormat CaptureTrack::deviceFormat() const {
  if (kind_ != MediaKind::Video || !pipeline_)
    return {};
  // The source element's src pad carries the device's own negotiated mode, before jpegdec,
  // conversion and scaling; it is empty before negotiation.
  GstPtr<GstElement> device(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "source"));
  GstPtr<GstPad> pad(device ? gst_element_get_static_pad(device.get(), "src") : nullptr);
  const GstCapsPtr caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
  return caps ? formatOf(caps.get()) : DeviceVideoFormat{};
}

void CaptureTrack::watchPresence(std::function<bool()> present, std::chrono::milliseconds interval) {
  // Parented to the track, so the timer goes with it; it stops after release, or fails the track
  // once when present() turns false.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this, timer, present = std::move(present)] {
    if (!pipeline_) {
      timer->stop();
    } else if (!present()) {
      timer->stop();
      fail(QStringLiteral("the source is gone"));
    }
  });
  timer->start(interval);
}

QCoro::Task<> CaptureTrack::start(std::chrono::milliseconds limit) {
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    release();
    throw MediaError(unavailable(), MediaFailure::Blocked);
  }
  // Empty when the first buffer flowed, a reason on a bus failure, nullopt when limit passes
  // first.
  const std::optional<QString> outcome = co_await qCoro(this, &CaptureTrack::settled, limit);
  if (!outcome || !outcome->isEmpty()) {
    qCWarning(lcMedia) << "capture from" << deviceName_ << "failed:" << outcome.value_or(QStringLiteral("timed out"));
    release();
    throw MediaError(unavailable(), MediaFailure::Blocked);
  }
  // From here on fail ends the track instead of emitting settled.
  started_ = true;
  if (kind_ == MediaKind::Video)
    qCInfo(lcMedia) << deviceName_ << "sends" << formatText(deviceFormat());
}

void CaptureTrack::fail(const QString& reason) {
  if (!started_) {
    Q_EMIT settled(reason);
    return;
  }
  // A failure queued after release, such as a second error, ends the track only once.
  if (!pipeline_)
    return;
  qCWarning(lcMedia) << deviceName_ << "ended:" << reason;
  release();
  notifyEnded();
}

void CaptureTrack::release() {
  if (!pipeline_)
    return;
  frames_.reset();
  // NULL joins every streaming thread, so no callback can reach this object afterwards.
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  GstPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  pipeline_.reset();
}

QString CaptureTrack::unavailable() const {
  return kind_ == MediaKind::Audio ? QStringLiteral("The microphone is not available.")
                                   : QStringLiteral("The camera is not available.");
}

GstBusSyncReply CaptureTrack::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
  // Only errors and end of stream end the track; every message is dropped afterwards so none stays
  // queued holding its source.
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    QString reason = QStringLiteral("end of stream");
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      reason = QString::fromUtf8(error->message);
      g_error_free(error);
    }
    auto* track = static_cast<CaptureTrack*>(self);
    // Queued so fail runs on the track's thread rather than the streaming thread that posted the
    // message.
    QMetaObject::invokeMethod(
        track, [track, reason] { track->fail(reason); }, Qt::QueuedConnection);
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

GstPadProbeReturn CaptureTrack::onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  auto* track = static_cast<CaptureTrack*>(self);
  // exchange lets only the first buffer emit settled.
  if (!track->flowing_.exchange(true))
    QMetaObject::invokeMethod(
        track, [track] { Q_EMIT track->settled({}); }, Qt::QueuedConnection);
  if (track->kind_ == MediaKind::Video && !track->enabled_) {
    GstVideoInfo video;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const bool known = caps && gst_video_info_from_caps(&video, caps);
    if (caps)
      gst_caps_unref(caps);
    if (known) {
      // Making the buffer writable may copy it, so the probe's data is replaced with the painted
      // buffer; with unknown caps the frame passes unchanged.
      GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
      paintBlack(buffer, &video);
      GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CaptureTrack::onSamples(GstPad*, GstPadProbeInfo* info, gpointer self) {
  // The microphone pipeline's format: 16-bit signed samples. The meter falls back gently between loud buffers.
  GstMapInfo map;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
    return GST_PAD_PROBE_OK;
  int peak = 0;
  const auto* samples = reinterpret_cast<const qint16*>(map.data);
  // map.size / 2 samples; an odd trailing byte is skipped.
  for (gsize i = 0; i < map.size / sizeof(qint16); ++i)
    peak = std::max(peak, std::abs(int(samples[i])));
  gst_buffer_unmap(buffer, &map);
  auto* track = static_cast<CaptureTrack*>(self);
  // Peak scaled to 0..1 by 32768, so −32768 gives 1.0. A quieter buffer lets the level fall by
  // 10%: 0.5 before and a peak of 0.1 give max(0.1, 0.45) = 0.45.
  track->level_ = std::max(peak / 32768.0, track->level_ * 0.9);
  return GST_PAD_PROBE_OK;
}

}  // namespace zelvaro::media::gst
