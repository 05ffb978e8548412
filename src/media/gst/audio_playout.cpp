#include "audio_playout.h"

#include <gst/app/gstappsrc.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bus_drop.h"
#include "sound_shapes.h"
#include "track_output.h"

namespace zelvaro::media::gst {

namespace {

// How long after its playout time a track's audio may still reach the mixer.
constexpr std::chrono::milliseconds kDecodeAllowance{60};
// How far ahead of now a sound is stamped to start.
constexpr std::chrono::milliseconds kSoundLead{20};
// How long a sound stays in the mix after its end.
constexpr std::chrono::milliseconds kSoundTail{100};
// A sound is rendered whole before it plays, in pieces of this many samples at 48 kHz.
constexpr int kSoundRate = 48000;
constexpr int kSoundPiece = 480;

// The sound's samples, mono, 16 bits at 48 kHz: its tone and level follow its shape sample by sample.
std::vector<qint16> renderSound(Sound sound) {
  const int length = soundLength(sound) * kSoundRate / 1000;
  std::vector<qint16> samples(std::size_t(std::max(length, 0)));
  double phase = 0;
  double frequency = 0;
  for (int i = 0; i < length; ++i) {
    const SoundPoint point = soundAt(sound, i * 1000 / kSoundRate);
    if (point.frequency > 0)
      frequency = point.frequency;
    phase = std::fmod(phase + 2 * M_PI * frequency / kSoundRate, 2 * M_PI);
    samples[std::size_t(i)] = qint16(std::lround(point.level * 32767 * std::sin(phase)));
  }
  return samples;
}

// A mixer input: `source` (taken) and what converts its audio for the mixer, in a bin.
GstElement* mixerInput(GstElement* source) {
  GstElement* input = gst_bin_new(nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  gst_bin_add_many(GST_BIN(input), source, convert, resample, nullptr);
  gst_element_link_many(source, convert, resample, nullptr);
  GstPtr<GstPad> out(gst_element_get_static_pad(resample, "src"));
  gst_element_add_pad(input, gst_ghost_pad_new("src", out.get()));
  return input;
}

// A live source for a sound, converted for the mixer; its pieces come from queueSound.
GstElement* soundSource() {
  GstElement* source = gst_element_factory_make("appsrc", "sound");
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kSoundRate,
                                      "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", caps, "max-bytes", guint64(0), "min-latency",
               gint64(0), nullptr);
  gst_caps_unref(caps);
  return mixerInput(source);
}

// Hands the whole sound to its source at once, stamped from `start` on: its shape no longer depends on how soon any
// thread gets to run.
void queueSound(GstElement* sound, Sound which, GstClockTime start) {
  GstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(sound), "sound"));
  const std::vector<qint16> samples = renderSound(which);
  for (std::size_t at = 0; at < samples.size(); at += kSoundPiece) {
    const std::size_t count = std::min<std::size_t>(kSoundPiece, samples.size() - at);
    GstBuffer* piece = gst_buffer_new_memdup(samples.data() + at, count * sizeof(qint16));
    GST_BUFFER_PTS(piece) = start + gst_util_uint64_scale(at, GST_SECOND, kSoundRate);
    GST_BUFFER_DURATION(piece) = gst_util_uint64_scale(count, GST_SECOND, kSoundRate);
    gst_app_src_push_buffer(GST_APP_SRC(source.get()), piece);
  }
}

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
  // Each input comes stamped with the time it is to be played; the latency is the time its decoder may take after
  // that (Opus holds a packet back for its successor's redundancy, and a busy machine schedules late). A time that
  // leaps by more than a few milliseconds is meant (the jitter delay moves in steps of 20 ms): the next piece plays
  // where it is stamped, at once.
  g_object_set(mixer_, "latency", guint64(kDecodeAllowance.count()) * GST_MSECOND, "alignment-threshold",
               guint64(15 * GST_MSECOND), "discont-wait", guint64(0), nullptr);
  gst_util_set_object_arg(G_OBJECT(mixer_), "start-time-selection", "first");
  GstElement* format = gst_element_factory_make("capsfilter", nullptr);
  // 16-bit audio at 48 kHz, the rate the microphones' echo cancellers work at.
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
  g_object_set(format, "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  gst_bin_add_many(GST_BIN(pipeline_.get()), mixer_, convert, resample, format, nullptr);
  gst_element_link_many(mixer_, convert, resample, format, nullptr);
  lastBeforeOutput_ = format;
  GstPtr<GstPad> feed(gst_element_get_static_pad(format, "src"));
  echo_ = std::make_unique<EchoReference>(feed.get());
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

std::chrono::nanoseconds AudioPlayout::outputLatency() const {
  const GstClockTime latency = echo_->latency();
  return std::chrono::nanoseconds(GST_CLOCK_TIME_IS_VALID(latency) ? latency : kDecodeAllowance.count() * GST_MSECOND);
}

void AudioPlayout::play(const TrackPtr& track) {
  auto* output = dynamic_cast<TrackOutput*>(track.get());
  if (!output || !output->pipeline() || track->kind() != MediaKind::Audio || inputs_.contains(track->id()))
    return;
  Input input;
  GstElement* source = makeLiveSource(nullptr);
  input.mixSide = mixerInput(source);
  input.bridge = bridgeFromTrack(track, source, false);
  if (!input.bridge) {
    gst_object_unref(gst_object_ref_sink(input.mixSide));
    return;
  }
  linkInput(input.mixSide, input.mixerPad);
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
  input.bridge.reset();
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
  sound_ = soundSource();
  linkInput(sound_, soundPad_);
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  // From a moment just ahead, so that its first piece is not late for the mixer.
  const GstClockTime now = runningTimeNow(pipeline_.get());
  queueSound(sound_, sound, (GST_CLOCK_TIME_IS_VALID(now) ? now : 0) + kSoundLead.count() * GST_MSECOND);
  // Taken out a little after its end rather than ended: the mixer would end its output with the last input that ends.
  soundEnd_->start(soundLength(sound) + kSoundTail.count());
}

void AudioPlayout::endSound() {
  soundEnd_->stop();
  if (!sound_)
    return;
  unlinkInput(std::exchange(sound_, nullptr), soundPad_);
}

}  // namespace zelvaro::media::gst
