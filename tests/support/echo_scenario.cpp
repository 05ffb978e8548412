#include "echo_scenario.h"

#include <gst/app/gstappsrc.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>

#include "capture_track.h"
#include "fake_devices.h"
#include "gst_capture_source.h"
#include "speech.h"
#include "test_support.h"

namespace zelvaro::test {

namespace {

using media::CaptureConstraints;
using media::MediaKind;
using media::gst::CaptureTrack;
using media::gst::GstCaptureSource;

constexpr double kFarDbfs = -20;   // as the speaker plays it
constexpr double kNearDbfs = -26;  // at the microphone, as loud as the echo in the default room
constexpr double kNoiseDbfs = -50;
constexpr double kLead = 0.3;  // silence before the far end talks
// The far end's voice reaches the microphone after the playout's own latency (about this) and the room's delay.
constexpr double kPlayoutLatency = 0.15;
// Between the far end's last word alone and the near end's first.
constexpr double kPause = 0.25;

const char* const kFarText =
    "Good morning everyone, thanks for joining so early. Let us start with the numbers from last week, then we will "
    "go through the open questions one by one. The first thing I want to mention is the delivery schedule, which "
    "moved again, and I would like to understand why before we promise anything new to the customer.";
const char* const kNearText =
    "Sorry to interrupt, but I have the figures right here. The delay came from the supplier, and they told us on "
    "Friday that the parts will arrive at the end of the month, so we can still make the second date.";

size_t samples(double seconds) {
  return size_t(std::lround(seconds * kSpeechRate));
}

// `speech` from `from` seconds into it laid at `start` for `length` seconds (repeated should it be shorter).
void lay(std::vector<float>& track, const std::vector<float>& speech, double from, double start, double length) {
  for (size_t i = 0; i < samples(length) && samples(start) + i < track.size(); ++i)
    track[samples(start) + i] = speech[(samples(from) + i) % speech.size()];
}

// Fan-like noise: white noise through a one-pole low-pass.
std::vector<float> noise(double start, double length, double total) {
  std::vector<float> track(samples(total), 0.0f);
  std::mt19937 draw(7);
  std::normal_distribution<float> white(0, 1);
  // Unit-power white noise through y = 0.9 y + 0.1 x has a power of 0.01 / (1 - 0.81).
  const float gain = float(std::pow(10.0, kNoiseDbfs / 20) / std::sqrt(0.01 / 0.19));
  float low = 0;
  for (size_t i = 0; i < samples(length) && samples(start) + i < track.size(); ++i) {
    low = 0.9f * low + 0.1f * white(draw);
    track[samples(start) + i] = gain * low;
  }
  return track;
}

// A track that plays `signal` in real time, as a received voice would reach the playout.
std::shared_ptr<CaptureTrack> farTalker(const std::vector<float>& signal) {
  GstElement* pipeline = gst_parse_launch(
      "appsrc name=feed format=time caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
      "clocksync ! volume name=gate ! tee name=out allow-not-linked=true",
      nullptr);
  GstElement* feed = gst_bin_get_by_name(GST_BIN(pipeline), "feed");
  constexpr size_t kBuffer = kSpeechRate / 100;
  for (size_t at = 0; at + kBuffer <= signal.size(); at += kBuffer) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kBuffer * sizeof(gint16), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    auto* out = reinterpret_cast<gint16*>(map.data);
    for (size_t i = 0; i < kBuffer; ++i)
      out[i] = gint16(std::lround(std::clamp(signal[at + i], -1.0f, 1.0f) * 32767.0f));
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(at, GST_SECOND, kSpeechRate);
    GST_BUFFER_DURATION(buffer) = 10 * GST_MSECOND;
    gst_app_src_push_buffer(GST_APP_SRC(feed), buffer);
  }
  gst_object_unref(feed);
  return std::make_shared<CaptureTrack>(MediaKind::Audio, GST_ELEMENT(gst_object_ref_sink(pipeline)),
                                        QStringLiteral("Far talker"));
}

void waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  poll.start(50);
  loop.exec();
}

}  // namespace

LoopRecording playEchoScenario(const EchoScenario& scenario) {
  const std::vector<float> farSpeech = speech(QString::fromLatin1(kFarText), QStringLiteral("en"), kFarDbfs);
  const std::vector<float> nearSpeech = speech(QString::fromLatin1(kNearText), QStringLiteral("en+f3"), kNearDbfs);
  if (farSpeech.empty() || nearSpeech.empty())
    throw std::runtime_error("espeak-ng is missing or failed (scripts/bootstrap installs it)");

  // On the microphone's time: the far end alone, the near end alone, both, the near end alone, then noise alone.
  const double heardAfter = kPlayoutLatency + double(scenario.room.delay.count()) / 1000;
  const double nearStart = kLead + scenario.farAloneSeconds + heardAfter + kPause;
  const double bothStart = nearStart + scenario.nearAloneSeconds / 2;
  const double nearEnd = bothStart + scenario.bothSeconds + scenario.nearAloneSeconds / 2;
  const double noiseStart = nearEnd + 0.5;
  const double total = noiseStart + scenario.noiseSeconds + 0.2;
  std::vector<float> far(samples(total + 1), 0.0f);
  lay(far, farSpeech, 0, kLead, scenario.farAloneSeconds);
  lay(far, farSpeech, scenario.farAloneSeconds, bothStart - heardAfter, scenario.bothSeconds);
  std::vector<float> near(samples(total), 0.0f);
  lay(near, nearSpeech, 0, nearStart, nearEnd - nearStart);

  installFakeDevices();
  AcousticLoop loop(scenario.room);
  loop.setNearEnd(std::move(near), noise(noiseStart, scenario.noiseSeconds, total));
  GstCaptureSource source(std::chrono::seconds(5), loop.makeSpeaker());
  CaptureConstraints microphone;
  microphone.video = false;
  microphone.echoCancellation = scenario.echoCancellation;
  microphone.noiseSuppression = scenario.noiseSuppression;
  microphone.autoGainControl = scenario.gainControl;
  const media::StreamPtr stream = run(source.openUserMedia(microphone));
  loop.attach(dynamic_cast<CaptureTrack*>(stream->firstOf(MediaKind::Audio).get())->pipeline());

  const std::shared_ptr<CaptureTrack> talker = farTalker(far);
  run(talker->start(std::chrono::seconds(5)));
  source.playout().play(talker);

  const size_t wanted = samples(total);
  waitFor([&] { return loop.heard() >= wanted; },
          std::chrono::milliseconds(std::lround(total * 1000)) + std::chrono::seconds(15));
  source.playout().remove(talker->id());
  talker->stop();
  stream->stopAll();
  if (!loop.oneClock())
    throw std::runtime_error("the speaker and the microphone ran on different clocks");
  if (loop.heard() < wanted)
    throw std::runtime_error("the microphone fell behind the scenario");
  return loop.recording();
}

}  // namespace zelvaro::test
