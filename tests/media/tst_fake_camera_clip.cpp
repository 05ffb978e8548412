/*
 * Checks that the fake device provider's camera, once installFakeDevices is given a clip folder,
 * plays that folder's JPEG frame files over and over as 1280x720 I420 pictures timed at 24 a
 * second, and that it refuses folder names which would break the launch description. jpegPicture
 * encodes one test picture, and each data row writes it three times into a temporary folder named
 * by that row. fakeCamera then finds the device by its display name, and the test pulls twice as
 * many pictures as there are files, so the second pass is checked too. cleanup reinstalls the
 * default devices after each run.
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include "fake_devices.h"

using namespace zelvaro::test;

namespace {

// One small JPEG picture, as a clip's frame file holds.
QByteArray jpegPicture() {
  // One buffer from videotestsrc, encoded by jpegenc, is taken from the appsink named out; no
  // parse error is asked for.
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=1 ! video/x-raw,width=320,height=180 ! jpegenc ! appsink name=out", nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // Waits up to 5 s. If no sample comes, the function returns an empty array, which the caller
  // rejects.
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
  QByteArray bytes;
  if (sample) {
    // The buffer is mapped read-only so its bytes can be copied into the QByteArray before the
    // sample that holds the buffer is released.
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    bytes = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
  }
  // The pipeline goes to NULL before its last reference is dropped, so streaming has stopped when
  // it is freed.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return bytes;
}

// "Fake Camera" as the provider lists it now, made into its source element.
GstElement* fakeCamera() {
  GstDeviceProvider* provider = gst_device_provider_factory_get_by_name("zelvarofakedevices");
  // The returned list belongs to the caller; the list and each device in it are released below
  // with gst_object_unref.
  GList* devices = gst_device_provider_get_devices(provider);
  GstElement* element = nullptr;
  // The loop also tests element, so it stops at the first device named Fake Camera and makes no
  // element for any later device. If none matches, the result is nullptr.
  for (GList* item = devices; item && !element; item = item->next) {
    gchar* name = gst_device_get_display_name(GST_DEVICE(item->data));
    if (g_strcmp0(name, "Fake Camera") == 0)
      element = gst_device_create_element(GST_DEVICE(item->data), nullptr);
    g_free(name);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(provider);
  return element;
}

}  // namespace

class TestFakeCameraClip : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after every test function and every data row, so a clip folder installed by one row, even
  // one that failed early, is not still installed for the next row or test.
  void cleanup() { installFakeDevices(); }

  // The folder's name goes through a launch description and multifilesrc's file name pattern.
  void playsFramesInALoop_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("clip");
    QTest::newRow("spaces") << QStringLiteral("a clip folder");
    // A %d and bare percent signs in the folder would be read as format directives if they reached
    // the file name pattern unescaped.
    QTest::newRow("percent signs") << QStringLiteral("100% clip %d");
  }
  void playsFramesInALoop() {
    QFETCH(QString, folder);
    installFakeDevices();
    const QByteArray picture = jpegPicture();
    QVERIFY(!picture.isEmpty());
    QTemporaryDir base;
    const QString path = base.filePath(folder);
    QVERIFY(QDir().mkpath(path));
    constexpr int kFiles = 3;
    for (int i = 0; i < kFiles; ++i) {
      // Names the files frame-0000.jpg to frame-0002.jpg; arg(i, 4, 10, '0') pads the index to
      // four decimal digits.
      QFile file(QStringLiteral("%1/frame-%2.jpg").arg(path).arg(i, 4, 10, QLatin1Char('0')));
      QVERIFY(file.open(QIODevice::WriteOnly));
      // Each QFile closes when it leaves scope at the end of its iteration, so all three files are
      // complete before the devices are reinstalled.
      file.write(picture);
    }
    // Only cameraClip is set, so the fake camera now takes its pictures from this folder.
    installFakeDevices({.cameraClip = path.toStdString()});

    GstElement* camera = fakeCamera();
    QVERIFY(camera);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), camera, sink, nullptr);
    QVERIFY(gst_element_link(camera, sink));
    // Only an outright failure is rejected; an asynchronous state change is fine because samples
    // are pulled below.
    QCOMPARE(gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE, false);
    // Past the last file: the clip starts over, and the pictures keep their pace of 24 a second.
    for (int i = 0; i < 2 * kFiles; ++i) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
      QVERIFY2(sample, qPrintable(QStringLiteral("picture %1 did not come").arg(i)));
      GstVideoInfo info;
      // The clip's 320x180 JPEGs must come out as 1280x720 I420, so the camera decodes and scales
      // them before its output.
      QVERIFY(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
      QCOMPARE(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_I420);
      QCOMPARE(GST_VIDEO_INFO_WIDTH(&info), 1280);
      QCOMPARE(GST_VIDEO_INFO_HEIGHT(&info), 720);
      const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
      // Picture i is expected at i/24 s, even after the clip starts over. For example, picture 4
      // (the second pass's second file) should be near 4 × 10^9 / 24 ≈ 166,666,666 ns, within 1
      // ms.
      const GstClockTime expected = gst_util_uint64_scale(i, GST_SECOND, 24);
      // The sample is released before the check, so a failing QVERIFY2, which returns at once,
      // does not leak it.
      gst_sample_unref(sample);
      // The absolute difference is worked out by hand because GstClockTime is unsigned; an invalid
      // PTS fails the check by itself.
      QVERIFY2(GST_CLOCK_TIME_IS_VALID(pts) && (pts > expected ? pts - expected : expected - pts) < GST_MSECOND,
               qPrintable(QStringLiteral("picture %1 at %2 ns").arg(i).arg(pts)));
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }

  void refusesAFolderThatWouldBreakTheDescription() {
    // A double quote and a backslash are each refused with std::invalid_argument, while the spaces
    // and percent signs in the rows above are accepted.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, installFakeDevices({.cameraClip = "/tmp/a \"clip\""}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, installFakeDevices({.cameraClip = "/tmp/a\\clip"}));
  }
};

QTEST_GUILESS_MAIN(TestFakeCameraClip)
#include "tst_fake_camera_clip.moc"
