#include "audio_playout.h"

#include <gst/app/gstappsrc.h>

#include <QTimer>
#include <chrono>

#include "bus_drop.h"
#include "capture_pipeline.h"
#include "media_log.h"
#include "sound_samples.h"
#include "tee_branch.h"
#include "track_output.h"

namespace zelvaro::media::gst {

namespace {

GstElement* bin(const QString& description) {
  GError* error = nullptr;
  GstElement* made = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
  if (error) {
    qCWarning(lcMedia) << "cannot build" << description << error->message;
    g_error_free(error);
  }
  return made;
}

// A sound starts this far after the moment it is handed over, so that the mixer takes all of it.
constexpr GstClockTime kSoundLead = 30 * GST_MSECOND;

// Hands a sound's samples to its source once, stamped in the playout's running time, when the source first asks.
struct PendingSound {
  std::vector<qint16> samples;
  bool sent = false;

  static void onNeedData(GstAppSrc* source, guint, gpointer data) {
    auto* pending = static_cast<PendingSound*>(data);
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(source));
    if (pending->sent || !clock)
      return;
    pending->sent = true;
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(GST_ELEMENT(source));
    gst_object_unref(clock);
    GstBuffer* buffer =
        gst_buffer_new_memdup(pending->samples.data(), pending->samples.size() * sizeof(pending->samples[0]));
    GST_BUFFER_PTS(buffer) = now + kSoundLead;
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(pending->samples.size(), GST_SECOND, kSoundRate);
    gst_app_src_push_buffer(source, buffer);
  }
};

}  // namespace

AudioPlayout::AudioPlayout(GstElement* output) {
  ensureGStreamer();
  pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("playout"))));
  dropBusMessages(pipeline_.get());
  // Never an output's clock: outputs come and go while the playout plays.
  GstClock* clock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), clock);
  gst_object_unref(clock);
  mixer_ = gst_element_factory_make("audiomixer", "mix");
  GstElement* format = gst_element_factory_make("capsfilter", nullptr);
  // The echo probe takes 16-bit audio at 48 kHz, the rate the microphone side works at.
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
  g_object_set(format, "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstElement* probe = gst_element_factory_make("webrtcechoprobe", kEchoProbeName);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  gst_bin_add_many(GST_BIN(pipeline_.get()), mixer_, convert, resample, format, nullptr);
  gst_element_link_many(mixer_, convert, resample, format, nullptr);
  lastBeforeOutput_ = format;
  if (probe) {
    gst_bin_add(GST_BIN(pipeline_.get()), probe);
    gst_element_link(format, probe);
    lastBeforeOutput_ = probe;
  }
  setOutput(output);
  soundEnd_->setSingleShot(true);
  QObject::connect(soundEnd_.get(), &QTimer::timeout, [this] { endSound(); });
}

AudioPlayout::~AudioPlayout() {
  for (auto& [id, input] : inputs_)
    release(input);
  endSound();
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void AudioPlayout::play(const TrackPtr& track) {
  auto* output = dynamic_cast<TrackOutput*>(track.get());
  if (!output || !output->pipeline() || track->kind() != MediaKind::Audio || inputs_.contains(track->id()))
    return;
  const QString channel = QStringLiteral("zelvaro-play-") + track->id();
  Input input;
  input.track = track;
  GstElement* trackSide =
      bin(QStringLiteral("queue ! audioconvert ! audioresample ! interaudiosink channel=%1").arg(channel));
  input.mixSide = bin(QStringLiteral("interaudiosrc channel=%1 ! audioconvert ! audioresample").arg(channel));
  if (!trackSide || !input.mixSide) {
    for (GstElement* half : {trackSide, input.mixSide})
      if (half)
        gst_object_unref(gst_object_ref_sink(half));
    return;
  }
  linkInput(input.mixSide, input.mixerPad);

  GstPtr<GstElement> tee(gst_bin_get_by_name(GST_BIN(output->pipeline()), "out"));
  input.trackSide = TeeBranch(tee.get(), {trackSide});

  inputs_.emplace(track->id(), std::move(input));
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

void AudioPlayout::remove(const QString& trackId) {
  const auto found = inputs_.find(trackId);
  if (found == inputs_.end())
    return;
  release(found->second);
  inputs_.erase(found);
}

void AudioPlayout::release(Input& input) {
  const TrackPtr track = input.track.lock();
  auto* output = dynamic_cast<TrackOutput*>(track.get());
  if (output && output->pipeline())
    input.trackSide.detach();
  else
    input.trackSide.abandon();
  unlinkInput(input.mixSide, input.mixerPad);
}

void AudioPlayout::linkInput(GstElement* input, GstPtr<GstPad>& mixerPad) {
  gst_bin_add(GST_BIN(pipeline_.get()), input);
  mixerPad.reset(gst_element_request_pad_simple(mixer_, "sink_%u"));
  GstPtr<GstPad> source(gst_element_get_static_pad(input, "src"));
  gst_pad_link(source.get(), mixerPad.get());
  gst_element_sync_state_with_parent(input);
}

void AudioPlayout::unlinkInput(GstElement* input, GstPtr<GstPad>& mixerPad) {
  GstPtr<GstPad> source(gst_element_get_static_pad(input, "src"));
  gst_pad_unlink(source.get(), mixerPad.get());
  gst_element_release_request_pad(mixer_, mixerPad.get());
  mixerPad.reset();
  takeOut(pipeline_.get(), input);
}

void AudioPlayout::setOutput(GstElement* output) {
  if (!output)
    output = gst_element_factory_make("autoaudiosink", nullptr);
  if (!output)
    return;
  // A sink that came while the playout plays must not hold the pipeline until it prerolls: live sources make nothing
  // to preroll with before playing.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(output), "async"))
    g_object_set(output, "async", FALSE, nullptr);
  else if (GST_IS_BIN(output))
    g_object_set(output, "async-handling", TRUE, nullptr);
  GstElement* previous = std::exchange(output_, output);
  if (!previous) {
    gst_bin_add(GST_BIN(pipeline_.get()), output_);
    gst_element_link(lastBeforeOutput_, output_);
    return;
  }
  // Swapped between two buffers, the rest of the pipeline playing on: the pipeline keeps the system clock (below), so
  // no sink's clock goes with it.
  struct Swap {
    GstElement* pipeline;
    GstElement* before;
    GstElement* previous;
    GstElement* next;
  };
  GstPtr<GstPad> feed(gst_element_get_static_pad(lastBeforeOutput_, "src"));
  gst_pad_add_probe(
      feed.get(), GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        const auto* swap = static_cast<Swap*>(data);
        gst_element_unlink(swap->before, swap->previous);
        takeOut(swap->pipeline, swap->previous);
        gst_bin_add(GST_BIN(swap->pipeline), swap->next);
        gst_element_link(swap->before, swap->next);
        gst_element_sync_state_with_parent(swap->next);
        return GST_PAD_PROBE_REMOVE;
      },
      new Swap{pipeline_.get(), lastBeforeOutput_, previous, output_},
      [](gpointer data) { delete static_cast<Swap*>(data); });
}

void AudioPlayout::playSound(Sound sound) {
  endSound();
  sound_ = bin(QStringLiteral("appsrc name=sound is-live=true format=time "
                              "caps=\"audio/x-raw,format=S16LE,rate=%1,channels=1,layout=interleaved\" "
                              "! audioconvert ! audioresample")
                   .arg(kSoundRate));
  if (!sound_)
    return;
  auto* pending = new PendingSound{soundSamples(sound)};
  const auto length = std::chrono::milliseconds(qint64(pending->samples.size()) * 1000 / kSoundRate);
  GstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(sound_), "sound"));
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = &PendingSound::onNeedData;
  gst_app_src_set_callbacks(GST_APP_SRC(source.get()), &callbacks, pending,
                            [](gpointer data) { delete static_cast<PendingSound*>(data); });
  linkInput(sound_, soundPad_);
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  // Taken out again rather than ended: the mixer would end its output with the last input that ends. One timer, so
  // that an earlier sound's end never cuts a later one short.
  soundEnd_->start(length + std::chrono::milliseconds(GST_TIME_AS_MSECONDS(kSoundLead)) +
                   std::chrono::milliseconds(100));
}

void AudioPlayout::endSound() {
  if (!sound_)
    return;
  unlinkInput(std::exchange(sound_, nullptr), soundPad_);
}

}  // namespace zelvaro::media::gst
