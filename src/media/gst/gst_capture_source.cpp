/*
 * Opens capture for the engine through GStreamer: microphones and cameras by constraints, screens
 * and windows through a display backend created on first use, and one-off stills. Each track wraps
 * a freshly built pipeline whose floating reference is sunk into the CaptureTrack. Each track is
 * awaited until its first buffer arrives or firstMediaLimit_ passes. Microphone pipelines are
 * joined to the playout's echo reference first.
 */
#include "gst_capture_source.h"

#include "capture_pipeline.h"
#include "capture_track.h"
#include "devices.h"
#include "echo_path.h"
#include "still_capture.h"

namespace zelvaro::media::gst {

namespace {

// How soon a closed shared window ends its track.
constexpr std::chrono::milliseconds kPresenceInterval{500};
// How long a still of a screen or window may take before it counts as none.
constexpr std::chrono::milliseconds kStillLimit{2000};

}  // namespace

GstCaptureSource::GstCaptureSource(std::chrono::milliseconds firstMediaLimit, GstElement* audioOutput)
    : firstMediaLimit_(firstMediaLimit), playout_(audioOutput) {}

GstCaptureSource::~GstCaptureSource() = default;

QCoro::Task<StreamPtr> GstCaptureSource::openUserMedia(CaptureConstraints constraints) {
  if (!constraints.audio && !constraints.video)
    throw MediaError(QStringLiteral("Nothing to capture."));
  std::vector<TrackPtr> tracks;
  std::exception_ptr failure;
  try {
    // Audio opens before video, one at a time, so a failing camera is found only after the
    // microphone has started.
    if (constraints.audio)
      tracks.push_back(co_await openTrack(MediaKind::Audio, constraints));
    if (constraints.video)
      tracks.push_back(co_await openTrack(MediaKind::Video, constraints));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // All or nothing, as the caller's fallback expects: a half-opened request releases what it opened.
    for (const TrackPtr& track : tracks)
      track->stop();
    std::rethrow_exception(failure);
  }
  co_return std::make_shared<FixedStream>(std::move(tracks));
}

QCoro::Task<TrackPtr> GstCaptureSource::openTrack(MediaKind kind, CaptureConstraints constraints) {
  const CaptureDevice device = findCaptureDevice(
      kind, kind == MediaKind::Audio ? constraints.audioDeviceId : constraints.videoDeviceId, constraints.facingMode);
  GstElement* pipeline = kind == MediaKind::Audio ? buildMicrophonePipeline(device.device.get(), constraints)
                                                  : buildCameraPipeline(device.device.get(), constraints);
  // This is joined before start, so the far branch is in place when the pipeline plays; a pipeline
  // without an echo-far element is left alone.
  if (kind == MediaKind::Audio)
    EchoPath::attach(pipeline, playout_.echoReference());
  auto track = std::make_shared<CaptureTrack>(kind, GST_ELEMENT(gst_object_ref_sink(pipeline)), device.name);
  co_await track->start(firstMediaLimit_);
  co_return track;
}

QCoro::Task<std::vector<DesktopSource>> GstCaptureSource::desktopSources() {
  co_return display() ? display()->sources() : std::vector<DesktopSource>{};
}

QCoro::Task<StreamPtr> GstCaptureSource::openDisplay(QString sourceId) {
  if (!display())
    throw MediaError(QStringLiteral("Screen sharing is not available on this system yet."));
  GstElement* pipeline = buildDisplayPipeline(display()->createSource(sourceId));
  // The source id serves as the track's device id.
  auto track = std::make_shared<CaptureTrack>(MediaKind::Video, GST_ELEMENT(gst_object_ref_sink(pipeline)), sourceId);
  co_await track->start(firstMediaLimit_);
  // Presence is watched only once start has succeeded; a null check leaves the track unwatched.
  if (std::function<bool()> present = display()->presence(sourceId))
    track->watchPresence(std::move(present), kPresenceInterval);
  co_return std::make_shared<FixedStream>(std::vector<TrackPtr>{track});
}

QCoro::Task<Still> GstCaptureSource::stillOf(QString sourceId, int maxWidth, int maxHeight) {
  GstElement* source = nullptr;
  try {
    source = display() ? display()->createSource(sourceId) : nullptr;
  } catch (const MediaError&) {
    co_return Still{};
  }
  if (!source)
    co_return Still{};
  const Still still = co_await captureStill(source, maxWidth, maxHeight, kStillLimit);
  co_return still;
}

DisplayBackend* GstCaptureSource::display() {
  // Once created, the backend is kept for the source's life; a null result is asked for again on
  // every call.
  if (!display_)
    display_ = displayBackend();
  return display_.get();
}

}  // namespace zelvaro::media::gst
