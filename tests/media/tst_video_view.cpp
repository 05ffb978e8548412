/*
 * Tests the QML VideoView item as it draws a GstVideoRenderer's sink into a 320x180 black
 * QQuickView. init builds a VideoView from inline QML with fit "contain", gives it the renderer,
 * runs initialise, shows the window and waits for the renderer to report a sink. cleanup releases
 * the renderer, then deletes the item and then the window. One test feeds the live fake camera.
 * The others push hand-built YUV420P frames straight into the sink, then read pixels back with
 * grabWindow.
 */
#include <QtQml/qqmlextensionplugin.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QVideoSink>
#include <QtTest>

#include "fake_devices.h"
#include "gst_capture_source.h"
#include "media_test_tools.h"
#include "test_support.h"
#include "video_renderer.h"

// Registers the plugin's types so that "import Zelvaro.Media" resolves in the inline QML.
Q_IMPORT_QML_PLUGIN(Zelvaro_MediaPlugin)

using zelvaro::media::StreamPtr;
using zelvaro::media::gst::GstCaptureSource;
using zelvaro::media::gst::GstVideoRenderer;
using namespace zelvaro::test;

namespace {

// Left half white, right half black: mirroring swaps the halves.
QVideoFrame halfWhiteFrame(QSize size) {
  // Plane 0 holds full-size luma. Planes 1 and 2 hold chroma at half height, so each is filled for
  // size.height()/2 rows. 235 and 16 are video-range white and black luma, and 128 is neutral
  // chroma.
  QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
  frame.map(QVideoFrame::WriteOnly);
  for (int row = 0; row < size.height(); ++row) {
    // For width 320, bytes 0 to 159 of each row are white and bytes 160 to 319 are black.
    std::memset(frame.bits(0) + row * frame.bytesPerLine(0), 235, size.width() / 2);
    std::memset(frame.bits(0) + row * frame.bytesPerLine(0) + size.width() / 2, 16, size.width() / 2);
  }
  for (int plane = 1; plane < 3; ++plane)
    std::memset(frame.bits(plane), 128, frame.bytesPerLine(plane) * size.height() / 2);
  frame.unmap();
  return frame;
}

QVideoFrame whiteSquare(int side) {
  QVideoFrame frame(QVideoFrameFormat(QSize(side, side), QVideoFrameFormat::Format_YUV420P));
  frame.map(QVideoFrame::WriteOnly);
  std::memset(frame.bits(0), 235, frame.bytesPerLine(0) * side);
  for (int plane = 1; plane < 3; ++plane)
    std::memset(frame.bits(plane), 128, frame.bytesPerLine(plane) * side / 2);
  frame.unmap();
  return frame;
}

int brightness(const QImage& image, int x, int y) {
  // qGray turns the grabbed RGB pixel into one brightness value from 0 to 255.
  return qGray(image.pixel(x, y));
}

}  // namespace

class TestVideoView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    window_ = std::make_unique<QQuickView>();
    window_->resize(320, 180);
    window_->setColor(Qt::black);
    QQmlComponent component(window_->engine());
    component.setData("import QtQuick\nimport Zelvaro.Media\nVideoView { width: 320; height: 180; fit: \"contain\" }",
                      QUrl());
    view_ = qobject_cast<QQuickItem*>(component.create());
    QVERIFY2(view_, qPrintable(component.errorString()));
    view_->setParentItem(window_->contentItem());
    view_->setProperty("renderer", QVariant::fromValue<QObject*>(&renderer_));
    run(renderer_.initialise());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The tests dereference videoSink(), so it must be non-null before any test runs.
    QTRY_VERIFY(renderer_.videoSink());
  }
  void cleanup() {
    run(renderer_.release());
    delete view_;
    window_.reset();
  }

  void drawsMovingPictures() {
    installFakeDevices();
    GstCaptureSource source;
    const StreamPtr stream = run(source.openUserMedia(preJoinConstraints()));
    renderer_.setSource(stream);
    // The first grab is taken before any frame arrives. A changed grab then shows drawing, and a
    // second change shows motion.
    const QImage empty = window_->grabWindow();
    QImage first;
    QTRY_VERIFY_WITH_TIMEOUT((first = window_->grabWindow()) != empty, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window_->grabWindow() != first, 5000);
    run(renderer_.release());
    stream->stopAll();
  }

  void mirrorsWhenAsked_data() {
    QTest::addColumn<bool>("mirror");
    QTest::newRow("as captured") << false;
    QTest::newRow("mirrored") << true;
  }
  void mirrorsWhenAsked() {
    QFETCH(bool, mirror);
    view_->setProperty("mirror", mirror);
    // The frame goes straight into the sink and skips GStreamer. Its 16:9 shape fills the 16:9
    // view, so x=80 and x=240 fall in the centres of the two halves.
    renderer_.videoSink()->setVideoFrame(halfWhiteFrame(QSize(320, 180)));
    QImage image;
    const auto contrast = [&] {
      image = window_->grabWindow();
      return qAbs(brightness(image, 80, 90) - brightness(image, 240, 90));
    };
    // Waiting for strong contrast ensures the frame has been drawn before its orientation is
    // compared.
    QTRY_VERIFY_WITH_TIMEOUT(contrast() > 150, 5000);
    QCOMPARE(brightness(image, 80, 90) > brightness(image, 240, 90), !mirror);
  }

  // A square picture in a wide view: "contain" leaves bars at the sides, "cover" fills them.
  void fitsCoverOrContain_data() {
    QTest::addColumn<QString>("fit");
    QTest::addColumn<bool>("barsAtSides");
    QTest::newRow("contain") << QStringLiteral("contain") << true;
    QTest::newRow("cover") << QStringLiteral("cover") << false;
  }
  void fitsCoverOrContain() {
    QFETCH(QString, fit);
    QFETCH(bool, barsAtSides);
    view_->setProperty("fit", fit);
    // With "contain", the 180-pixel square is drawn 180 wide and centred (x 70 to 249), leaving
    // x=10 in the black window colour. With "cover", it scales to 320x320 and fills the width. The
    // centre pixel (160,90) is white in both cases.
    renderer_.videoSink()->setVideoFrame(whiteSquare(180));
    QImage image;
    QTRY_VERIFY_WITH_TIMEOUT(brightness(image = window_->grabWindow(), 160, 90) > 200, 5000);
    QCOMPARE(brightness(image, 10, 90) < 50, barsAtSides);
  }

 private:
  std::unique_ptr<QQuickView> window_;
  QQuickItem* view_ = nullptr;
  GstVideoRenderer renderer_;
};

QTEST_MAIN(TestVideoView)
#include "tst_video_view.moc"
