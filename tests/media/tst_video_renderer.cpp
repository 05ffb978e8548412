/*
 * Tests GstVideoRenderer against a capture stream from the fake devices. initTestCase opens one
 * stream that every test shares, and cleanupTestCase stops it. Each View gives a renderer its own
 * QVideoSink, records every valid frame, and runs initialise before the test calls setSource. The
 * tests check that pictures move, that a stalled UI thread does not get a backlog of frames, how
 * renderers share and free the appsink in the camera pipeline, and when binds() grows.
 */
#include <QVideoSink>
#include <QtTest>
#include <chrono>
#include <thread>

#include "fake_devices.h"
#include "gst_capture_source.h"
#include "media_test_tools.h"
#include "test_support.h"
#include "video_renderer.h"

using zelvaro::media::MediaKind;
using zelvaro::media::StreamPtr;
using zelvaro::media::gst::GstCaptureSource;
using zelvaro::media::gst::GstVideoRenderer;
using namespace zelvaro::test;

namespace {

// A renderer drawing into its own sink, recording the frames it receives.
struct View {
  // The sink is set and its signal connected before initialise and before any source, so the first
  // frame that arrives is already recorded.
  View() {
    renderer.setVideoSink(&sink);
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) {
      // Only valid frames are kept, so the size and luma checks never read an empty frame.
      if (frame.isValid())
        frames.push_back(frame);
    });
    run(renderer.initialise());
  }
  QVideoSink sink;
  GstVideoRenderer renderer;
  std::vector<QVideoFrame> frames;
};

}  // namespace

class TestVideoRenderer : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    installFakeDevices();
    stream_ = run(source_.openUserMedia(preJoinConstraints()));
  }
  void cleanupTestCase() { stream_->stopAll(); }

  void showsMovingPictures() {
    View view;
    view.renderer.setSource(stream_);
    // Two frames with different luma show the picture changes rather than repeating one frame.
    QTRY_VERIFY_WITH_TIMEOUT(view.frames.size() >= 2, 5000);
    QCOMPARE(view.frames.front().size(), QSize(1280, 720));
    QVERIFY(luma(view.frames.front()) != luma(view.frames.back()));
    run(view.renderer.release());
  }

  void aBusyUiGetsOnlyTheNewestPicture() {
    View view;
    view.renderer.setSource(stream_);
    QTRY_VERIFY_WITH_TIMEOUT(!view.frames.empty(), 5000);
    // Frames from before the stall are dropped, so the count below covers only the stall.
    view.frames.clear();
    // The UI thread stalls for several frame times while the camera goes on: pictures must not pile up for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // At 30 fps the stall spans about nine frames; if each were queued, all would arrive here and
    // the check below would fail.
    QCoreApplication::processEvents();
    QVERIFY2(view.frames.size() <= 2, qPrintable(QString::number(view.frames.size())));
    // Delivery must resume once the UI thread runs again.
    QTRY_VERIFY_WITH_TIMEOUT(view.frames.size() >= 3, 5000);
    run(view.renderer.release());
  }

  void viewsOfOneStreamShareOneConversion() {
    auto* camera = captureTrack(stream_, MediaKind::Video);
    View first, second;
    first.renderer.setSource(stream_);
    second.renderer.setSource(stream_);
    QTRY_VERIFY_WITH_TIMEOUT(!first.frames.empty() && !second.frames.empty(), 5000);
    // Two renderers on one stream add a single appsink to the camera pipeline.
    QCOMPARE(countAppSinks(camera->pipeline()), 1);

    // Rebuilds hand the same stream again: nothing is rebound.
    for (int rebuild = 0; rebuild < 10; ++rebuild)
      first.renderer.setSource(stream_);
    // Setting the same stream again leaves binds() at 1.
    QCOMPARE(first.renderer.binds(), 1);

    // Clearing the source and setting it again counts as a second bind.
    first.renderer.setSource(nullptr);
    first.renderer.setSource(stream_);
    QCOMPARE(first.renderer.binds(), 2);

    run(first.renderer.release());
    // The shared appsink stays until the last renderer releases.
    QCOMPARE(countAppSinks(camera->pipeline()), 1);
    run(second.renderer.release());
    QCOMPARE(countAppSinks(camera->pipeline()), 0);
  }

  void releaseFreesTheBranch() {
    auto* camera = captureTrack(stream_, MediaKind::Video);
    View view;
    view.renderer.setSource(stream_);
    QTRY_VERIFY_WITH_TIMEOUT(!view.frames.empty(), 5000);
    // The first sink in the pipeline is taken as the renderer's appsink.
    gpointer appsink = nullptr;
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(camera->pipeline()));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
      appsink = g_value_get_object(&item);
    QVERIFY(appsink);
    // The weak pointer becomes null when the element is finalised, so a null after release shows
    // it was destroyed, not just unlinked.
    g_object_add_weak_pointer(G_OBJECT(appsink), &appsink);
    g_value_unset(&item);
    gst_iterator_free(it);
    run(view.renderer.release());
    QCOMPARE(appsink, nullptr);
  }

  void sourceBeforeInitialiseIsIgnored() {
    // This renderer is never initialised.
    GstVideoRenderer renderer;
    renderer.setSource(stream_);
    QCOMPARE(renderer.binds(), 0);
  }

 private:
  GstCaptureSource source_;
  StreamPtr stream_;
};

QTEST_MAIN(TestVideoRenderer)
#include "tst_video_renderer.moc"
