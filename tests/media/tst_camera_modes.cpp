// The camera mode a capture opens, from the modes a device lists and what is asked.
#include <QtTest>

#include "camera_modes.h"

using zelvaro::media::CaptureConstraints;
using zelvaro::media::gst::CameraMode;
using zelvaro::media::gst::chooseCameraMode;
using zelvaro::media::gst::ensureGStreamer;
using zelvaro::media::gst::GstCapsPtr;

namespace {

// A USB 2 webcam: MJPEG fast at every size, raw 720p only slowly.
constexpr const char* kWebcam =
    "image/jpeg, width=1280, height=720, framerate={ 30/1, 15/1 }; "
    "image/jpeg, width=640, height=480, framerate={ 30/1, 15/1 }; "
    "video/x-raw, format=YUY2, width=1280, height=720, framerate={ 10/1, 5/1 }; "
    "video/x-raw, format=YUY2, width=640, height=480, framerate=30/1; "
    "video/x-raw, format=YUY2, width=320, height=240, framerate=30/1";

QString text(const GstCaps* caps) {
  gchar* string = gst_caps_to_string(caps);
  const QString result = QString::fromUtf8(string);
  g_free(string);
  return result;
}

}  // namespace

// Checks chooseCameraMode against device mode lists written as caps strings; each row states which
// single fixed mode it expects, or none.
class TestCameraModes : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // GStreamer has to be initialised once, before chosenMode parses any caps string with
  // gst_caps_from_string.
  void initTestCase() { ensureGStreamer(); }

  // Each row gives a device's listed modes, the wanted size and rate, whether an MJPEG decoder is
  // available, and the exact fixed caps expected. For 720p at 24 on the webcam, raw 1280x720
  // reaches only 10 fps, so MJPEG is expected; from its rates { 30/1, 15/1 }, 15 falls short and
  // 30/1 is kept.
  void chosenMode_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<bool>("decoder");
    QTest::addColumn<QString>("chosen");  // empty: no mode, negotiation decides

    const QString webcam = QString::fromLatin1(kWebcam);
    QTest::newRow("720p: raw too slow, MJPEG reaches the rate")
        << webcam << QSize(1280, 720) << 24 << true << "image/jpeg, width=1280, height=720, framerate=30/1";
    QTest::newRow("640x480: raw reaches the rate")
        << webcam << QSize(640, 480) << 24 << true << "video/x-raw, format=YUY2, width=640, height=480, framerate=30/1";
    // Without a decoder MJPEG cannot be chosen, so raw 720p is expected at its fastest listed
    // rate, 10/1, even though that is below the wanted 24.
    QTest::newRow("720p without a decoder: raw at its real rate")
        << webcam << QSize(1280, 720) << 24 << false
        << "video/x-raw, format=YUY2, width=1280, height=720, framerate=10/1";
    // With size and rate at zero, the largest size wins at the fastest rate found for it: raw 720p
    // tops out at 10, so MJPEG 30/1 is expected.
    QTest::newRow("nothing wanted: the largest size at its fastest")
        << webcam << QSize(0, 0) << 0 << true << "image/jpeg, width=1280, height=720, framerate=30/1";
    // At the same size with both reaching the rate, raw is expected over MJPEG.
    QTest::newRow("raw and MJPEG both fast: raw")
        << "image/jpeg, width=1280, height=720, framerate=30/1; "
           "video/x-raw, format=NV12, width=1280, height=720, framerate=30/1"
        << QSize(1280, 720) << 24 << true << "video/x-raw, format=NV12, width=1280, height=720, framerate=30/1";
    // From { 60, 30, 15 } with 24 wanted, 15 is too slow and 30 is the slowest that still reaches
    // it.
    QTest::newRow("rate list: the slowest that reaches")
        << "video/x-raw, format=YUY2, width=1280, height=720, framerate={ 60/1, 30/1, 15/1 }" << QSize(1280, 720) << 24
        << true << "video/x-raw, format=YUY2, width=1280, height=720, framerate=30/1";
    // 30000/1001 (about 29.97) is expected to count as reaching 30, and being raw it wins over
    // MJPEG's exact 30/1.
    QTest::newRow("rate a little under: 29.97 serves 30")
        << "image/jpeg, width=1280, height=720, framerate=30/1; "
           "video/x-raw, format=YUY2, width=1280, height=720, framerate=30000/1001"
        << QSize(1280, 720) << 30 << true << "video/x-raw, format=YUY2, width=1280, height=720, framerate=30000/1001";
    // A range that contains the wanted rate is expected to be fixed to exactly 24/1; the next row
    // expects a range ending below it to be fixed to its top, 15/1.
    QTest::newRow("rate range: the wanted rate")
        << "video/x-raw, format=YUY2, width=1280, height=720, framerate=[ 1/1, 60/1 ]" << QSize(1280, 720) << 24 << true
        << "video/x-raw, format=YUY2, width=1280, height=720, framerate=24/1";
    QTest::newRow("rate range below the wanted rate: its top")
        << "video/x-raw, format=YUY2, width=1280, height=720, framerate=[ 1/1, 15/1 ]" << QSize(1280, 720) << 24 << true
        << "video/x-raw, format=YUY2, width=1280, height=720, framerate=15/1";
    // The width and height ranges step by 8 and contain 1280x720, so the mode is expected to be
    // fixed to that exact size.
    QTest::newRow("size range: the wanted size")
        << "video/x-raw, format=I420, width=[ 160, 1920, 8 ], height=[ 120, 1080, 8 ], framerate=30/1"
        << QSize(1280, 720) << 24 << true << "video/x-raw, format=I420, width=1280, height=720, framerate=30/1";
    // With no exact size listed, 1920x1080 is expected as the smallest above 1280x720, ahead of
    // the larger 2560x1440 and the smaller 640x480.
    QTest::newRow("no exact size: the nearest above")
        << "video/x-raw, format=YUY2, width=2560, height=1440, framerate=30/1; "
           "video/x-raw, format=YUY2, width=1920, height=1080, framerate=30/1; "
           "video/x-raw, format=YUY2, width=640, height=480, framerate=30/1"
        << QSize(1280, 720) << 24 << true << "video/x-raw, format=YUY2, width=1920, height=1080, framerate=30/1";
    QTest::newRow("only smaller sizes: the largest")
        << "video/x-raw, format=YUY2, width=320, height=240, framerate=30/1; "
           "video/x-raw, format=YUY2, width=640, height=480, framerate=30/1"
        << QSize(1280, 720) << 24 << true << "video/x-raw, format=YUY2, width=640, height=480, framerate=30/1";
    // Only the last structure is expected to remain: H.264, Bayer, the DMABuf memory feature and
    // an unknown format are all expected to be skipped. From a format list the known NV12 is kept,
    // even at 640x480.
    QTest::newRow("odd media types, formats and memory left out")
        << "video/x-h264, width=1920, height=1080, framerate=30/1; "
           "video/x-bayer, format=bggr, width=1920, height=1080, framerate=30/1; "
           "video/x-raw(memory:DMABuf), format=NV12, width=1920, height=1080, framerate=30/1; "
           "video/x-raw, format=NOSUCHFORMAT, width=1920, height=1080, framerate=30/1; "
           "video/x-raw, format={ NOSUCHFORMAT, NV12 }, width=640, height=480, framerate=30/1"
        << QSize(1280, 720) << 24 << true << "video/x-raw, format=NV12, width=640, height=480, framerate=30/1";
    // An empty expected string means mode.caps must be null; the next row expects the same for
    // caps without sizes.
    QTest::newRow("only MJPEG and no decoder: nothing to choose")
        << "image/jpeg, width=1280, height=720, framerate=30/1" << QSize(1280, 720) << 24 << false << "";
    QTest::newRow("no sizes listed: negotiation decides") << "video/x-raw" << QSize(1280, 720) << 24 << true << "";
  }
  // Parses the row's device caps, builds the constraints from the row, and compares the chosen
  // mode field by field with the expected caps.
  void chosenMode() {
    QFETCH(QString, device);
    QFETCH(QSize, size);
    QFETCH(int, frameRate);
    QFETCH(bool, decoder);
    QFETCH(QString, chosen);
    const GstCapsPtr modes(gst_caps_from_string(device.toUtf8().constData()));
    QVERIFY(modes);
    CaptureConstraints wanted;
    wanted.width = size.width();
    wanted.height = size.height();
    wanted.frameRate = frameRate;
    const CameraMode mode = chooseCameraMode(modes.get(), wanted, decoder);
    if (chosen.isEmpty()) {
      QVERIFY2(!mode.caps, qPrintable(text(mode.caps.get())));
      return;
    }
    QVERIFY(mode.caps);
    // The result has to be fixed, with no lists or ranges left, so that the equality check below
    // compares exact values.
    QVERIFY(gst_caps_is_fixed(mode.caps.get()));
    const GstCapsPtr expected(gst_caps_from_string(chosen.toUtf8().constData()));
    QVERIFY2(gst_caps_is_equal(mode.caps.get(), expected.get()), qPrintable(text(mode.caps.get())));
    // The jpeg flag has to agree with the media type of the expected caps.
    QCOMPARE(mode.jpeg, chosen.startsWith(QLatin1String("image/jpeg")));
    // rateDen starts at 1 so the cross product stays defined if no framerate is read.
    int rateNum = 0;
    int rateDen = 1;
    gst_structure_get_fraction(gst_caps_get_structure(expected.get(), 0), "framerate", &rateNum, &rateDen);
    // Comparing the fractions by cross-multiplication avoids floating point and accepts equal
    // fractions written differently: 30000/1001 against 30000/1001 gives 30000·1001 on both sides,
    // and 60/2 would match 30/1.
    QCOMPARE(mode.rateNum * rateDen, rateNum * mode.rateDen);
  }
};

// Needs no GUI: only GStreamer caps are handled.
QTEST_GUILESS_MAIN(TestCameraModes)
#include "tst_camera_modes.moc"
