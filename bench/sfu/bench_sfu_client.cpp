// Our side of the SFU benchmark beside Chromium with mediasoup-client; compare.sh runs both. See README.md here.
// Usage: bench_sfu_client join|load|net [--runs N] [--seconds S] [--remotes K] [--warmup W]
//                         [--camera-clip DIR] [--record-audio FILE] --server URL --meeting CODE
#include <gst/gst.h>

#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "ear_recording.h"
#include "fake_devices.h"
#include "gst_capture_source.h"
#include "options.h"
#include "scenarios.h"
#include "test_support.h"
#include "webrtc_client.h"

using namespace zelvaro;

int main(int argc, char** argv) {
  // Nothing is drawn: the remote pictures reach video sinks as they reach a tile's.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::optional<bench::Options> options = bench::parseOptions(QCoreApplication::arguments());
  if (!options)
    return 2;

  // The fake camera (1280 x 720, a moving ball or the clip) and microphone (a tone); received audio plays into a
  // clocked sink, as there is no sound device, recorded when asked.
  std::unique_ptr<bench::EarRecording> ear;
  try {
    test::installFakeDevices({.cameraClip = options->cameraClip.toStdString()});
    if (!options->recordAudio.isEmpty())
      ear = std::make_unique<bench::EarRecording>(options->recordAudio);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  GstElement* speakers = ear ? ear->sink() : gst_element_factory_make("fakesink", "speakers");
  g_object_set(speakers, "sync", TRUE, nullptr);
  media::gst::GstCaptureSource capture(std::chrono::seconds(5), speakers);
  // As the program does at start-up, long before anybody joins.
  media::gst::warmUpWebRtc();

  if (options->scenario == QLatin1StringView("join"))
    test::run(bench::joinScenario(*options, capture));
  else if (options->scenario == QLatin1StringView("net"))
    test::run(bench::netScenario(*options, capture));
  else
    test::run(bench::loadScenario(*options, capture));
  return 0;
}
