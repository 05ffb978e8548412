/*
 * Drives GstCaptureSource::openUserMedia against fake devices that init installs before every
 * test, and that single tests replace with other sets. The tests look inside each track's pipeline
 * through element() by name ("gate", "source", "dsp", "out") and unref what it returns. They check
 * the caps that really flow, the mode a USB camera opens and how its pictures thin out at the tee,
 * the failure kinds, and the choice by facing mode. They also cover an audio-only fallback, one
 * distinct echo probe per canceller, disabling without releasing the device, that stopping
 * finalizes the device elements, and that a vanished device ends only its own track. run() and
 * failureOf() wait on the source's asynchronous results.
 */
#include <QThread>
#include <QVideoSink>
#include <QtTest>
#include <chrono>
#include <mutex>

#include "fake_devices.h"
#include "fake_usb_camera.h"
#include "gst_capture_source.h"
#include "media_test_tools.h"
#include "test_support.h"

using namespace std::chrono_literals;
using zelvaro::media::CaptureConstraints;
using zelvaro::media::MediaError;
using zelvaro::media::MediaFailure;
using zelvaro::media::MediaKind;
using zelvaro::media::StreamPtr;
using zelvaro::media::gst::GstCaptureSource;
using namespace zelvaro::test;

namespace {

// The marks of the fake USB camera's pictures as they reach a pad, and when (-1: a picture without a mark).
struct MarkLog {
  // Guards marks and times: onBuffer appends on a streaming thread while the test thread polls
  // size().
  std::mutex lock;
  std::vector<int> marks;
  std::vector<std::chrono::steady_clock::time_point> times;

  // Pad probe callback: it reads the mark from each buffer using the pad's current caps, which
  // come with a reference that must be dropped. With no caps, or no mark found, -1 is logged. It
  // returns GST_PAD_PROBE_OK so the buffer flows on unchanged.
  static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const std::optional<int> mark = caps ? fakeUsbCameraMark(GST_PAD_PROBE_INFO_BUFFER(info), caps) : std::nullopt;
    if (caps)
      gst_caps_unref(caps);
    auto* log = static_cast<MarkLog*>(self);
    std::lock_guard guard(log->lock);
    log->marks.push_back(mark.value_or(-1));
    log->times.push_back(std::chrono::steady_clock::now());
    return GST_PAD_PROBE_OK;
  }
  // Takes the lock, because QTRY polls this while buffers are still arriving.
  qsizetype size() {
    std::lock_guard guard(lock);
    return marks.size();
  }
};

}  // namespace

class TestCapture : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each test function starts from the default fake device set; tests needing other devices call
  // installFakeDevices again.
  void init() { installFakeDevices(); }

  void constraintsReachPipeline_data() {
    QTest::addColumn<bool>("processing");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frameRate");
    // The first row keeps the pre-join voice processing; the second switches it off and asks for a
    // smaller size and a lower rate.
    QTest::newRow("pre-join") << true << 1280 << 720 << 24;
    QTest::newRow("small, no voice processing") << false << 640 << 360 << 15;
  }
  void constraintsReachPipeline() {
    QFETCH(bool, processing);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, frameRate);
    CaptureConstraints constraints = preJoinConstraints();
    // The chained assignment switches echo cancellation, noise suppression and gain control on or
    // off together.
    constraints.echoCancellation = constraints.noiseSuppression = constraints.autoGainControl = processing;
    constraints.width = width;
    constraints.height = height;
    constraints.frameRate = frameRate;
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(constraints));
    QCOMPARE(stream->tracks().size(), 2u);

    // What the camera branch really delivers, not just what the filter asks for.
    GstElement* gate = element(captureTrack(stream, MediaKind::Video), "gate");
    // The gate's source pad carries the caps after the camera branch's conversions, so this checks
    // what is delivered rather than what was asked. Null caps mean nothing has been negotiated
    // yet.
    GstPad* pad = gst_element_get_static_pad(gate, "src");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    QVERIFY(caps);
    const GstStructure* shape = gst_caps_get_structure(caps, 0);
    int gotWidth = 0, gotHeight = 0, rateNum = 0, rateDen = 0;
    gst_structure_get_int(shape, "width", &gotWidth);
    gst_structure_get_int(shape, "height", &gotHeight);
    gst_structure_get_fraction(shape, "framerate", &rateNum, &rateDen);
    gst_caps_unref(caps);
    gst_object_unref(pad);
    gst_object_unref(gate);
    QCOMPARE(gotWidth, width);
    QCOMPARE(gotHeight, height);
    // Integer division of the rate: 24/1 gives 24, and 15/1 gives 15.
    QCOMPARE(rateNum / rateDen, frameRate);

    // A dsp element is present only when voice processing was asked for, and then all three of its
    // features must be on.
    GstElement* dsp = element(captureTrack(stream, MediaKind::Audio), "dsp");
    QCOMPARE(dsp != nullptr, processing);
    if (dsp) {
      gboolean echo = FALSE, noise = FALSE, gain = FALSE;
      g_object_get(dsp, "echo-cancel", &echo, "noise-suppression", &noise, "gain-control", &gain, nullptr);
      gst_object_unref(dsp);
      QVERIFY(echo && noise && gain);
    }
    stream->stopAll();
  }

  // A USB webcam sends 720p at 30 fps only as MJPEG (raw 720p at 10 fps): the capture takes MJPEG and decodes it,
  // and raw where raw is fast enough. Every picture reaches the tee once: dropped down to the asked rate, none
  // repeated.
  void usbCameraOpensTheModeThatReachesTheRate_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("mode");
    QTest::newRow("720p: MJPEG") << QSize(1280, 720) << "image/jpeg";
    QTest::newRow("640x480: raw") << QSize(640, 480) << "video/x-raw";
  }
  // Only the fake USB camera is present and audio is off, so the stream holds one video track. The
  // device's source pad shows which mode was really opened.
  void usbCameraOpensTheModeThatReachesTheRate() {
    QFETCH(QSize, size);
    QFETCH(QString, mode);
    installFakeDevices({.camera = false, .usbCamera = true});
    CaptureConstraints constraints = preJoinConstraints();
    constraints.audio = false;
    constraints.width = size.width();
    constraints.height = size.height();
    MarkLog log;
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(constraints));
    auto* camera = captureTrack(stream, MediaKind::Video);
    QCOMPARE(camera->deviceId(), QStringLiteral("Fake USB Camera"));

    GstElement* device = element(camera, "source");
    GstPad* devicePad = gst_element_get_static_pad(device, "src");
    GstCaps* negotiated = gst_pad_get_current_caps(devicePad);
    QVERIFY(negotiated);
    const GstStructure* sent = gst_caps_get_structure(negotiated, 0);
    const QString sentType = QString::fromUtf8(gst_structure_get_name(sent));
    int sentWidth = 0, sentHeight = 0;
    gst_structure_get_int(sent, "width", &sentWidth);
    gst_structure_get_int(sent, "height", &sentHeight);
    gst_caps_unref(negotiated);
    gst_object_unref(devicePad);
    gst_object_unref(device);
    QCOMPARE(sentType, mode);
    QCOMPARE(QSize(sentWidth, sentHeight), size);
    const zelvaro::media::DeviceVideoFormat format = camera->deviceFormat();
    QCOMPARE(QSize(format.width, format.height), size);
    // The device mode runs at 30 fps, not at the asked rate; lowering the rate happens after the
    // device.
    QCOMPARE(format.frameRate, 30.0);
    QCOMPARE(format.mjpeg, mode == QLatin1String("image/jpeg"));

    GstElement* tee = element(camera, "out");
    GstPad* teePad = gst_element_get_static_pad(tee, "sink");
    // Logs every buffer that reaches the tee's sink pad, which is after any decoding and rate
    // dropping.
    const gulong probe = gst_pad_add_probe(teePad, GST_PAD_PROBE_TYPE_BUFFER, &MarkLog::onBuffer, &log, nullptr);
    // Waits for two seconds' worth of pictures at the asked rate (48 at 24 fps), giving up after
    // 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(log.size() >= 2 * constraints.frameRate, 10000);
    gst_pad_remove_probe(teePad, probe);
    gst_object_unref(teePad);
    gst_object_unref(tee);
    stream->stopAll();

    // From 30 pictures a second to 24, at most one in a row is dropped; a repeated one would show its mark again.
    for (size_t i = 1; i < log.marks.size(); ++i) {
      QVERIFY2(log.marks[i] >= 0, qPrintable(QStringLiteral("picture %1 has no mark").arg(i)));
      // Marks wrap at kFakeUsbCameraMarks, and adding it before % keeps the step non-negative.
      // With N marks, going from N-1 to 0 gives (0-(N-1)+N)%N = 1. A step of 1 is the next
      // picture, 2 means one was dropped, and 0 would be a repeat.
      const int step = (log.marks[i] - log.marks[i - 1] + kFakeUsbCameraMarks) % kFakeUsbCameraMarks;
      QVERIFY2(step == 1 || step == 2,
               qPrintable(QStringLiteral("mark %1 after %2").arg(log.marks[i]).arg(log.marks[i - 1])));
    }
    // The rate is only printed, not asserted: it tells how many distinct pictures a second reach
    // the tee.
    const double seconds = std::chrono::duration<double>(log.times.back() - log.times.front()).count();
    qInfo("%s: %.1f distinct pictures a second reach the tee", QTest::currentDataTag(),
          (log.marks.size() - 1) / seconds);
  }

  // Not found and blocked stay apart: the user can allow a blocked device, not one that isn't there.
  void unavailableDevicesFail_data() {
    QTest::addColumn<FakeDeviceSet>("devices");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("videoDeviceId");
    QTest::addColumn<MediaFailure>("failure");
    // Each FakeDeviceSet is built from the defaults with only the named fields changed; "no
    // devices at all" sets its first three fields positionally.
    QTest::newRow("no camera") << FakeDeviceSet{.camera = false} << true << true << QString() << MediaFailure::NotFound;
    QTest::newRow("no microphone") << FakeDeviceSet{.microphone = false} << true << false << QString()
                                   << MediaFailure::NotFound;
    QTest::newRow("no devices at all") << FakeDeviceSet{false, false, false} << true << true << QString()
                                       << MediaFailure::NotFound;
    // A busy camera has to be reported as Blocked, which the user can resolve, not as NotFound.
    QTest::newRow("camera busy") << FakeDeviceSet{.cameraBusy = true} << true << true << QString()
                                 << MediaFailure::Blocked;
    QTest::newRow("unknown camera id") << FakeDeviceSet{} << false << true << QStringLiteral("Other Camera")
                                       << MediaFailure::NotFound;
    // A request with neither audio nor video is expected to fail as Other.
    QTest::newRow("nothing asked") << FakeDeviceSet{} << false << false << QString() << MediaFailure::Other;
  }
  void unavailableDevicesFail() {
    QFETCH(FakeDeviceSet, devices);
    QFETCH(bool, audio);
    QFETCH(bool, video);
    QFETCH(QString, videoDeviceId);
    QFETCH(MediaFailure, failure);
    installFakeDevices(devices);
    CaptureConstraints constraints = preJoinConstraints();
    constraints.audio = audio;
    constraints.video = video;
    constraints.videoDeviceId = videoDeviceId;
    GstCaptureSource source(2s);
    try {
      // run() throws MediaError when the request fails; reaching QFAIL means a request that should
      // fail succeeded.
      run(source.openUserMedia(constraints));
      QFAIL("the request succeeded");
    } catch (const MediaError& e) {
      QCOMPARE(e.failure, failure);
    }
  }

  void facingModeChoosesTheCamera_data() {
    QTest::addColumn<QString>("facingMode");
    QTest::addColumn<QString>("camera");
    QTest::newRow("user") << QStringLiteral("user") << QStringLiteral("Fake Camera");
    QTest::newRow("environment") << QStringLiteral("environment") << QStringLiteral("Fake Rear Camera");
  }
  void facingModeChoosesTheCamera() {
    QFETCH(QString, facingMode);
    QFETCH(QString, camera);
    // A rear camera is added next to the default one, so the facing mode alone decides which
    // device id the video track gets.
    installFakeDevices({.rearCamera = true});
    CaptureConstraints constraints = preJoinConstraints();
    constraints.audio = false;
    constraints.facingMode = facingMode;
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(constraints));
    QCOMPARE(captureTrack(stream, MediaKind::Video)->deviceId(), camera);
    stream->stopAll();
  }

  // The pre-join screen's fallback: the combined request fails on the camera, the audio-only one succeeds.
  void busyCameraLeavesAudioOnlyFallback() {
    installFakeDevices({.cameraBusy = true});
    GstCaptureSource source;
    // The same source first refuses the combined request, then serves the audio-only one.
    QVERIFY(failureOf(source.openUserMedia(preJoinConstraints())).has_value());
    CaptureConstraints audioOnly = preJoinConstraints();
    audioOnly.video = false;
    const StreamPtr stream = run(source.openUserMedia(audioOnly));
    QCOMPARE(stream->tracks().size(), 1u);
    QVERIFY(stream->firstOf(MediaKind::Audio));
    QVERIFY(!stream->firstOf(MediaKind::Video));
    stream->stopAll();
  }

  // Switching microphones opens the new one while the old one still sends, and a test's other participant has an
  // engine of its own: every echo canceller has an echo probe of its own (webrtcdsp finds them by name in the process).
  void echoCancellingMicrophonesOpenSideBySide() {
    installFakeDevices({.headset = true});
    CaptureConstraints headset = preJoinConstraints();
    headset.video = false;
    headset.audioDeviceId = QStringLiteral("Fake Headset");
    CaptureConstraints builtIn = headset;
    builtIn.audioDeviceId.clear();
    GstCaptureSource source;
    GstCaptureSource other;
    // All three streams are kept open together in the vector before any is checked, so their echo
    // cancellers exist side by side: two from one source and one from another.
    const std::vector<StreamPtr> streams{run(source.openUserMedia(builtIn)), run(source.openUserMedia(headset)),
                                         run(other.openUserMedia(builtIn))};
    QSet<QString> probes;
    for (const StreamPtr& stream : streams) {
      GstElement* dsp = element(captureTrack(stream, MediaKind::Audio), "dsp");
      QVERIFY(dsp);
      gchar* probe = nullptr;
      g_object_get(dsp, "probe", &probe, nullptr);
      // Probe names go into a set, where duplicates collapse; a size of 3 proves that every
      // canceller has its own probe.
      probes << QString::fromUtf8(probe);
      g_free(probe);
      gst_object_unref(dsp);
      stream->stopAll();
    }
    QCOMPARE(probes.size(), 3);
  }

  void disabledVideoSendsBlackAndKeepsTheDevice() {
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(preJoinConstraints()));
    auto* camera = captureTrack(stream, MediaKind::Video);
    QVideoSink sink;
    QVideoFrame latest;
    // The lambda keeps the latest frame by reference; frames arrive while the QTRY macros spin the
    // event loop.
    connect(&sink, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame& frame) { latest = frame; });
    camera->videoFrames()->subscribe(&sink);
    QTRY_VERIFY_WITH_TIMEOUT(latest.isValid() && !isBlack(latest), 5000);

    camera->setEnabled(false);
    QVERIFY(!camera->enabled());
    QTRY_VERIFY_WITH_TIMEOUT(isBlack(latest), 5000);
    // Black frames keep the camera's 1280x720 size.
    QCOMPARE(latest.size(), QSize(1280, 720));
    GstState state = GST_STATE_NULL;
    // A timeout of 0 reads the current state without waiting. PLAYING shows the device stays open
    // while the track is disabled.
    gst_element_get_state(camera->pipeline(), &state, nullptr, 0);
    QCOMPARE(state, GST_STATE_PLAYING);

    camera->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(!isBlack(latest), 5000);

    auto* microphone = captureTrack(stream, MediaKind::Audio);
    // Disabling the microphone is expected to set mute on its gate element rather than stop the
    // pipeline.
    microphone->setEnabled(false);
    GstElement* gate = element(microphone, "gate");
    gboolean mute = FALSE;
    g_object_get(gate, "mute", &mute, nullptr);
    gst_object_unref(gate);
    QVERIFY(mute);
    stream->stopAll();
  }

  void stopReleasesTheDevice() {
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(preJoinConstraints()));
    // Weak pointers that GObject clears when the device elements and the pipelines are finalized.
    gpointer watched[4] = {element(captureTrack(stream, MediaKind::Audio), "source"),
                           element(captureTrack(stream, MediaKind::Video), "source"),
                           gst_object_ref(captureTrack(stream, MediaKind::Audio)->pipeline()),
                           gst_object_ref(captureTrack(stream, MediaKind::Video)->pipeline())};
    // element() returns references and the pipelines were ref'd explicitly. Each reference is
    // dropped after the weak pointer is added, leaving the stream as the only owner. A weak
    // pointer that is still set after stopAll means an object was not finalized.
    for (gpointer& object : watched) {
      g_object_add_weak_pointer(G_OBJECT(object), &object);
      gst_object_unref(object);
    }
    stream->stopAll();
    for (const auto& track : stream->tracks())
      QVERIFY(track->stopped());
    for (gpointer object : watched)
      QCOMPARE(object, nullptr);
  }

  void vanishingDeviceEndsItsTrack() {
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(preJoinConstraints()));
    auto* camera = captureTrack(stream, MediaKind::Video);
    int ended = 0;
    QThread* endedOn = nullptr;
    camera->onEnded([&] {
      ++ended;
      endedOn = QThread::currentThread();
    });
    // What a camera pulled out of its socket reports, posted from a streaming thread.
    GstElement* device = element(camera, "source");
    // The error is posted from a separate thread, as a streaming thread would post it; joining
    // first ensures it is on the bus before the wait.
    std::thread unplug([device] {
      GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Device disconnected");
      gst_element_post_message(device, gst_message_new_error(GST_OBJECT(device), error, nullptr));
      g_error_free(error);
    });
    unplug.join();
    gst_object_unref(device);
    // QTRY_COMPARE spins the event loop, which lets the bus error be handled. The callback must
    // run exactly once and on the test object's thread.
    QTRY_COMPARE(ended, 1);
    QCOMPARE(endedOn, thread());
    QVERIFY(camera->stopped());
    // Only the failing device's track ends; the audio track keeps running.
    QVERIFY(!stream->firstOf(MediaKind::Audio)->stopped());
    camera->stop();
    // A later stop() on the already-ended track must not fire onEnded again.
    QCOMPARE(ended, 1);
    stream->stopAll();
  }
};

// addColumn and QFETCH can hold these types only once they are registered as metatypes.
Q_DECLARE_METATYPE(zelvaro::test::FakeDeviceSet)
Q_DECLARE_METATYPE(zelvaro::media::MediaFailure)

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
