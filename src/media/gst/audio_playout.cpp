#include "audio_playout.h"

#include <QTimer>
#include <chrono>
#include <functional>

#include "bus_drop.h"
#include "media_log.h"
#include "sound_shapes.h"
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

// How often a sound's tone and level follow its shape.
constexpr std::chrono::milliseconds kSoundStep{5};
// How long after its playout time a track's audio may still reach the mixer.
constexpr std::chrono::milliseconds kDecodeAllowance{40};
// How long a sound may wait for its tone to start.
constexpr std::chrono::milliseconds kSoundStartLimit{5000};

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
  // that (Opus holds a packet back for its successor's redundancy). Times that leap are meant: the next piece plays
  // where it is stamped, at once.
  g_object_set(mixer_, "latency", guint64(kDecodeAllowance.count()) * GST_MSECOND, "alignment-threshold",
               guint64(5 * GST_MSECOND), "discont-wait", guint64(0), nullptr);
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
  soundStep_->setInterval(kSoundStep);
  soundStep_->setTimerType(Qt::PreciseTimer);
  QObject::connect(soundStep_.get(), &QTimer::timeout, [this] { stepSound(); });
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
  input.mixSide = gst_bin_new(nullptr);
  GstElement* source = makeLiveSource(nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  gst_bin_add_many(GST_BIN(input.mixSide), source, convert, resample, nullptr);
  gst_element_link_many(source, convert, resample, nullptr);
  GstPtr<GstPad> out(gst_element_get_static_pad(resample, "src"));
  gst_element_add_pad(input.mixSide, gst_ghost_pad_new("src", out.get()));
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
  // A live tone source, whose buffers the clock stamps as it plays, shaped from here a step at a time.
  sound_ = bin(QStringLiteral("audiotestsrc name=tone is-live=true wave=sine volume=0 ! audioconvert ! audioresample"));
  if (!sound_)
    return;
  tone_.reset(gst_bin_get_by_name(GST_BIN(sound_), "tone"));
  soundPlaying_ = sound;
  soundStarted_ = false;
  soundClock_.start();
  // The shape is timed from the tone's first buffer: an idle playout on a busy machine may take a while to start, and
  // a short sound timed from the call would be over before it was heard.
  GstPtr<GstPad> out(gst_element_get_static_pad(tone_.get(), "src"));
  gst_pad_add_probe(
      out.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return GST_PAD_PROBE_REMOVE;
      },
      new std::function<void()>([this, generation = ++soundGeneration_] {
        // Queued to the UI thread; dropped with the timer when the playout goes.
        QMetaObject::invokeMethod(
            soundStep_.get(),
            [this, generation] {
              if (generation != soundGeneration_ || soundStarted_)
                return;
              soundStarted_ = true;
              soundClock_.start();
            },
            Qt::QueuedConnection);
      }),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  stepSound();
  linkInput(sound_, soundPad_);
  gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  soundStep_->start();
}

void AudioPlayout::stepSound() {
  // Taken out a little after its end rather than ended: the mixer would end its output with the last input that
  // ends. A tone that never starts goes after a while too.
  if (!soundStarted_ && soundClock_.elapsed() > kSoundStartLimit.count())
    return endSound();
  const int ms = soundStarted_ ? int(soundClock_.elapsed()) : 0;
  if (ms > soundLength(soundPlaying_) + 100)
    return endSound();
  const SoundPoint point = soundAt(soundPlaying_, ms);
  if (point.frequency > 0)
    g_object_set(tone_.get(), "freq", point.frequency, nullptr);
  g_object_set(tone_.get(), "volume", point.level, nullptr);
}

void AudioPlayout::endSound() {
  soundStep_->stop();
  tone_.reset();
  if (!sound_)
    return;
  unlinkInput(std::exchange(sound_, nullptr), soundPad_);
}

}  // namespace zelvaro::media::gst
