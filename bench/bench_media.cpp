// Runs one media workload for a while and prints how many frames it delivered; bench/media.sh measures its CPU and
// memory beside a plain gst-launch-1.0 pipeline doing the same capture.
// Usage: bench_media preview|screen [seconds]
#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QVideoSink>
#include <cstdio>

#include "fake_devices.h"
#include "gst_capture_source.h"
#include "test_support.h"
#include "video_renderer.h"

Q_IMPORT_QML_PLUGIN(Zelvaro_MediaPlugin)

using namespace zelvaro::media;

namespace {

// The pre-join preview: the fake camera at 1280 x 720 and 24 fps, drawn mirrored in a 640 x 360 view.
int preview(int seconds) {
  zelvaro::test::installFakeDevices();
  gst::GstCaptureSource source;
  CaptureConstraints constraints;
  constraints.audio = false;
  constraints.width = 1280;
  constraints.height = 720;
  constraints.frameRate = 24;
  const StreamPtr stream = zelvaro::test::run(source.openUserMedia(constraints));
  QQuickView window;
  window.resize(640, 360);
  QQmlComponent component(window.engine());
  component.setData("import QtQuick\nimport Zelvaro.Media\nVideoView { width: 640; height: 360; mirror: true }",
                    QUrl());
  auto* view = qobject_cast<QQuickItem*>(component.create());
  view->setParentItem(window.contentItem());
  gst::GstVideoRenderer renderer;
  view->setProperty("renderer", QVariant::fromValue<QObject*>(&renderer));
  window.show();
  zelvaro::test::run(renderer.initialise());
  int drawn = 0;
  QObject::connect(&window, &QQuickWindow::frameSwapped, [&drawn] { ++drawn; });
  renderer.setSource(stream);
  QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
  QGuiApplication::exec();
  std::printf("preview: %d frames drawn in %d s\n", drawn, seconds);
  zelvaro::test::run(renderer.release());
  delete view;
  stream->stopAll();
  return 0;
}

// The first screen captured at the display cap and turned into frames, as a presenter's own preview gets them.
int screen(int seconds) {
  gst::GstCaptureSource source;
  const std::vector<DesktopSource> sources = zelvaro::test::run(source.desktopSources());
  if (sources.empty() || sources.front().isWindow)
    return 1;
  const StreamPtr stream = zelvaro::test::run(source.openDisplay(sources.front().id));
  QVideoSink sink;
  int frames = 0;
  QSize size;
  QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) {
    ++frames;
    size = frame.size();
  });
  gst::GstVideoRenderer renderer;
  renderer.setVideoSink(&sink);
  zelvaro::test::run(renderer.initialise());
  renderer.setSource(stream);
  QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
  QGuiApplication::exec();
  std::printf("screen: %d frames of %dx%d in %d s\n", frames, size.width(), size.height(), seconds);
  zelvaro::test::run(renderer.release());
  stream->stopAll();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  if (mode == QLatin1String("preview"))
    return preview(seconds);
  if (mode == QLatin1String("screen"))
    return screen(seconds);
  std::fprintf(stderr, "usage: bench_media preview|screen [seconds]\n");
  return 2;
}
