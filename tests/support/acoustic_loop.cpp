/*
 * Simulates a room between an audio playout and a microphone pipeline. The speaker appsink mixes
 * what it plays to mono and stores it, indexed from the clock time of its first sample. A probe on
 * the "constraints" src pad replaces each captured sample with echo, talker and noise. The echo is
 * the played signal, delayed by the room and filtered through a direct path and reflections. A
 * second probe, on the "gate" sink pad, records the processed output on the same index. The
 * callbacks share all state under `lock_`. The speaker and capture callbacks also check clocks,
 * because the echo's timing relies on one clock for both.
 */
#include "acoustic_loop.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "echo_reference.h"
#include "speech.h"

namespace zelvaro::test {

using media::gst::runningTimeOf;

namespace {

constexpr int kReflections = 8;
constexpr double kReflectionSpanMs = 40;
constexpr double kReflectionDecayMs = 10;

// Rounds a time in nanoseconds to a sample count. At 48 kHz, 120 ms gives 5760.
long long samplesIn(GstClockTimeDiff time) {
  return std::llround(double(time) * kSpeechRate / double(GST_SECOND));
}

// Negative indexes are dropped, and writes past the end grow the vector with zeros. Samples
// arriving after a gap therefore leave silence in between.
template <typename T>
void put(std::vector<T>& samples, long long at, T value) {
  if (at < 0)
    return;
  if (size_t(at) >= samples.size())
    samples.resize(size_t(at) + 1);
  samples[size_t(at)] = value;
}

// Indexes out of range read as silence. This covers echo before anything played and a talker past
// the end of its track.
float at(const std::vector<float>& samples, long long index) {
  return index >= 0 && size_t(index) < samples.size() ? samples[size_t(index)] : 0.0f;
}

}  // namespace

// The room's delay is converted from milliseconds to nanoseconds, then to samples.
AcousticLoop::AcousticLoop(Room room) : delaySamples_(samplesIn(GstClockTimeDiff(room.delay.count()) * GST_MSECOND)) {
  // The generator is seeded from the room, so the same seed gives the same reflections.
  std::mt19937 draw(room.seed);
  std::uniform_real_distribution<double> when(1, kReflectionSpanMs);
  // The direct path arrives right after the delay at full gain, before scaling.
  paths_.emplace_back(0, 1.0f);
  for (int i = 0; i < kReflections; ++i) {
    const double ms = when(draw);
    const double sign = draw() % 2 ? 1 : -1;
    // Each reflection comes 1 to 40 ms late, with a random sign and a gain of 0.7·e^(-ms/10). A 10
    // ms reflection lands 480 samples late at 48 kHz, with a gain of about 0.26.
    paths_.emplace_back(int(ms * kSpeechRate / 1000), float(sign * 0.7 * std::exp(-ms / kReflectionDecayMs)));
  }
  // The paths together carry the speaker's power less the attenuation.
  double power = 0;
  for (const auto& [offset, gain] : paths_)
    power += double(gain) * gain;
  // Scales the gains so their squares sum to 10^(-dB/10). The default 6 dB gives an amplitude
  // factor of about 0.5 and a total power of about 0.25.
  const double scale = std::pow(10.0, -room.attenuationDb / 20) / std::sqrt(power);
  for (auto& path : paths_)
    path.second = float(path.second * scale);
}

GstElement* AcousticLoop::makeSpeaker() {
  GstElement* speaker = gst_element_factory_make("appsink", nullptr);
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,layout=interleaved");
  // `sync` makes each sample leave at its clock time, which `onPlayed` relies on. With `async`
  // off, the sink does not hold up state changes while it prerolls.
  g_object_set(speaker, "sync", TRUE, "async", FALSE, "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* sink, gpointer self) { return onPlayed(GST_ELEMENT(sink), self); };
  // `this` is the callbacks' user data, so the loop must outlive the sink.
  gst_app_sink_set_callbacks(GST_APP_SINK(speaker), &callbacks, this, nullptr);
  return speaker;
}

void AcousticLoop::setNearEnd(std::vector<float> talker, std::vector<float> noise) {
  std::lock_guard hold(lock_);
  talker_ = std::move(talker);
  noise_ = std::move(noise);
}

// The echo is written in right after "constraints", and the result is read just before "gate".
void AcousticLoop::attach(GstElement* microphonePipeline) {
  GstElement* before = gst_bin_get_by_name(GST_BIN(microphonePipeline), "constraints");
  GstElement* after = gst_bin_get_by_name(GST_BIN(microphonePipeline), "gate");
  GstPad* captured = gst_element_get_static_pad(before, "src");
  GstPad* processed = gst_element_get_static_pad(after, "sink");
  gst_pad_add_probe(captured, GST_PAD_PROBE_TYPE_BUFFER, &AcousticLoop::onCaptured, this, nullptr);
  gst_pad_add_probe(processed, GST_PAD_PROBE_TYPE_BUFFER, &AcousticLoop::onProcessed, this, nullptr);
  // Drops the references that the lookups returned. The probes stay on pads the pipeline owns.
  for (gpointer object : {gpointer(captured), gpointer(processed), gpointer(before), gpointer(after)})
    gst_object_unref(object);
}

LoopRecording AcousticLoop::recording() const {
  std::lock_guard hold(lock_);
  return recording_;
}

size_t AcousticLoop::heard() const {
  std::lock_guard hold(lock_);
  // The output trails the echo by the processing delay, so the shorter of the two says how much
  // has been heard in full.
  return std::min(recording_.echo.size(), recording_.out.size());
}

bool AcousticLoop::oneClock() const {
  std::lock_guard hold(lock_);
  return oneClock_;
}

// Callers hold `lock_`. `clock_` is only compared by pointer, never dereferenced, so it is not
// referenced.
void AcousticLoop::checkClock(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (!clock)
    return;
  if (!clock_)
    clock_ = clock;
  oneClock_ = oneClock_ && clock == clock_;
  gst_object_unref(clock);
}

GstFlowReturn AcousticLoop::onPlayed(GstElement* speaker, gpointer self) {
  auto* loop = static_cast<AcousticLoop*>(self);
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(speaker));
  // With no sample left, the sink is told the stream has ended.
  if (!sample)
    return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  int channels = 0;
  GstMapInfo map;
  const GstClockTime running =
      gst_segment_to_running_time(gst_sample_get_segment(sample), GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (GST_CLOCK_TIME_IS_VALID(running) &&
      gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "channels", &channels) &&
      channels > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    // A synchronised sink plays each sample at its running time plus the pipeline's latency.
    const GstClockTime played =
        gst_element_get_base_time(speaker) + running + gst_base_sink_get_latency(GST_BASE_SINK(speaker));
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    const size_t frames = map.size / sizeof(gint16) / size_t(channels);
    std::lock_guard hold(loop->lock_);
    loop->checkClock(speaker);
    // The first played sample becomes index 0 of `played_`.
    if (!GST_CLOCK_TIME_IS_VALID(loop->playedFrom_))
      loop->playedFrom_ = played;
    // A buffer that plays 20 ms after the first sample starts at index 960.
    const long long first = samplesIn(GST_CLOCK_DIFF(loop->playedFrom_, played));
    for (size_t i = 0; i < frames; ++i) {
      float mono = 0;
      for (int c = 0; c < channels; ++c)
        mono += samples[i * size_t(channels) + size_t(c)] / 32768.0f / float(channels);
      put(loop->played_, first + (long long)i, mono);
    }
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

float AcousticLoop::echoAt(long long farIndex) const {
  float echo = 0;
  for (const auto& [offset, gain] : paths_)
    echo += gain * at(played_, farIndex - offset);
  return echo;
}

GstPadProbeReturn AcousticLoop::onCaptured(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  auto* loop = static_cast<AcousticLoop*>(self);
  // `gst_buffer_make_writable` may return a copy. Storing the copy back into the probe info sends
  // the rewritten buffer downstream.
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  const GstClockTime running = runningTimeOf(pad, buffer);
  GstMapInfo map;
  if (!GST_CLOCK_TIME_IS_VALID(running) || !gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
    return GST_PAD_PROBE_OK;
  GstElement* element = GST_PAD_PARENT(pad);
  // The capture pipeline's format: 16-bit mono.
  auto* samples = reinterpret_cast<gint16*>(map.data);
  const size_t count = map.size / sizeof(gint16);
  std::lock_guard hold(loop->lock_);
  loop->checkClock(element);
  // The first captured buffer anchors the indexes of the recording and of the near-end tracks.
  if (!GST_CLOCK_TIME_IS_VALID(loop->capturedFrom_))
    loop->capturedFrom_ = running;
  const long long first = samplesIn(GST_CLOCK_DIFF(loop->capturedFrom_, running));
  // The far end's sample that left the speaker the room's delay before this one was captured.
  const bool playing = GST_CLOCK_TIME_IS_VALID(loop->playedFrom_);
  // Turns the capture's clock time into an index in `played_`, less the room's delay. A capture
  // 500 ms after the first played sample, with a 120 ms delay, gives 24000 − 5760 = 18240.
  const long long far =
      playing ? samplesIn(GST_CLOCK_DIFF(loop->playedFrom_, gst_element_get_base_time(element) + running)) -
                    loop->delaySamples_
              : 0;
  for (size_t i = 0; i < count; ++i) {
    const long long n = first + (long long)i;
    // Before the speaker has played anything, the microphone hears no echo.
    const float echo = playing ? loop->echoAt(far + (long long)i) : 0.0f;
    const float talker = at(loop->talker_, n);
    const float noise = at(loop->noise_, n);
    // The mix is clamped to the 16-bit range before it replaces the captured sample.
    samples[i] = gint16(std::clamp(std::lround((echo + talker + noise) * 32767.0f), -32768L, 32767L));
    put(loop->recording_.echo, n, echo);
    put(loop->recording_.near, n, talker);
    put(loop->recording_.noise, n, noise);
  }
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn AcousticLoop::onProcessed(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  auto* loop = static_cast<AcousticLoop*>(self);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  const GstClockTime running = runningTimeOf(pad, buffer);
  GstMapInfo map;
  if (!GST_CLOCK_TIME_IS_VALID(running) || !gst_buffer_map(buffer, &map, GST_MAP_READ))
    return GST_PAD_PROBE_OK;
  const auto* samples = reinterpret_cast<const gint16*>(map.data);
  const size_t count = map.size / sizeof(gint16);
  {
    std::lock_guard hold(loop->lock_);
    // Output is recorded only after a capture anchor exists. It is indexed from that anchor, so
    // `out` lines up sample for sample with `echo`, `near` and `noise`.
    if (GST_CLOCK_TIME_IS_VALID(loop->capturedFrom_)) {
      const long long first = samplesIn(GST_CLOCK_DIFF(loop->capturedFrom_, running));
      for (size_t i = 0; i < count; ++i)
        put(loop->recording_.out, first + (long long)i, samples[i] / 32768.0f);
    }
  }
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

}  // namespace zelvaro::test
