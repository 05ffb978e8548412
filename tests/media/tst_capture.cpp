#include <QThread>
#include <QVideoSink>
#include <QtTest>

#include "fake_devices.h"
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

class TestCapture : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { installFakeDevices(); }

  void constraintsReachPipeline_data() {
    QTest::addColumn<bool>("processing");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frameRate");
    QTest::newRow("pre-join") << true << 1280 << 720 << 24;
    QTest::newRow("small, no voice processing") << false << 640 << 360 << 15;
  }
  void constraintsReachPipeline() {
    QFETCH(bool, processing);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, frameRate);
    CaptureConstraints constraints = preJoinConstraints();
    constraints.echoCancellation = constraints.noiseSuppression = constraints.autoGainControl = processing;
    constraints.width = width;
    constraints.height = height;
    constraints.frameRate = frameRate;
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(constraints));
    QCOMPARE(stream->tracks().size(), 2u);

    // What the camera branch really delivers, not just what the filter asks for.
    GstElement* gate = element(captureTrack(stream, MediaKind::Video), "gate");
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
    QCOMPARE(rateNum / rateDen, frameRate);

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

  // Not found and blocked stay apart: the user can allow a blocked device, not one that isn't there.
  void unavailableDevicesFail_data() {
    QTest::addColumn<FakeDeviceSet>("devices");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("videoDeviceId");
    QTest::addColumn<MediaFailure>("failure");
    QTest::newRow("no camera") << FakeDeviceSet{.camera = false} << true << true << QString() << MediaFailure::NotFound;
    QTest::newRow("no microphone") << FakeDeviceSet{.microphone = false} << true << false << QString()
                                   << MediaFailure::NotFound;
    QTest::newRow("no devices at all") << FakeDeviceSet{false, false, false} << true << true << QString()
                                       << MediaFailure::NotFound;
    QTest::newRow("camera busy") << FakeDeviceSet{.cameraBusy = true} << true << true << QString()
                                 << MediaFailure::Blocked;
    QTest::newRow("unknown camera id") << FakeDeviceSet{} << false << true << QStringLiteral("Other Camera")
                                       << MediaFailure::NotFound;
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
    QVERIFY(failureOf(source.openUserMedia(preJoinConstraints())).has_value());
    CaptureConstraints audioOnly = preJoinConstraints();
    audioOnly.video = false;
    const StreamPtr stream = run(source.openUserMedia(audioOnly));
    QCOMPARE(stream->tracks().size(), 1u);
    QVERIFY(stream->firstOf(MediaKind::Audio));
    QVERIFY(!stream->firstOf(MediaKind::Video));
    stream->stopAll();
  }

  void disabledVideoSendsBlackAndKeepsTheDevice() {
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(preJoinConstraints()));
    auto* camera = captureTrack(stream, MediaKind::Video);
    QVideoSink sink;
    QVideoFrame latest;
    connect(&sink, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame& frame) { latest = frame; });
    camera->videoFrames()->subscribe(&sink);
    QTRY_VERIFY_WITH_TIMEOUT(latest.isValid() && !isBlack(latest), 5000);

    camera->setEnabled(false);
    QVERIFY(!camera->enabled());
    QTRY_VERIFY_WITH_TIMEOUT(isBlack(latest), 5000);
    QCOMPARE(latest.size(), QSize(1280, 720));
    GstState state = GST_STATE_NULL;
    gst_element_get_state(camera->pipeline(), &state, nullptr, 0);
    QCOMPARE(state, GST_STATE_PLAYING);

    camera->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(!isBlack(latest), 5000);

    auto* microphone = captureTrack(stream, MediaKind::Audio);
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
    std::thread unplug([device] {
      GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Device disconnected");
      gst_element_post_message(device, gst_message_new_error(GST_OBJECT(device), error, nullptr));
      g_error_free(error);
    });
    unplug.join();
    gst_object_unref(device);
    QTRY_COMPARE(ended, 1);
    QCOMPARE(endedOn, thread());
    QVERIFY(camera->stopped());
    QVERIFY(!stream->firstOf(MediaKind::Audio)->stopped());
    camera->stop();
    QCOMPARE(ended, 1);
    stream->stopAll();
  }
};

Q_DECLARE_METATYPE(zelvaro::test::FakeDeviceSet)
Q_DECLARE_METATYPE(zelvaro::media::MediaFailure)

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
