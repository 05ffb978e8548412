/*
 * Tests display capture under X11 with one GstCaptureSource shared by all tests. The test window
 * is tagged with the parent's process id so that it is listed among sources, and a 10 ms timer
 * keeps repainting it so every capture sees new content. Each test lists sources with
 * desktopSources(), picks a screen or a window by name, and then opens a stream or takes a still
 * by the source's id. The checks cover the order of the list, the frame rate and size of captured
 * frames, the track ending when its window closes, the shape of stills, and failure for a source
 * id that does not exist.
 */
#include <QElapsedTimer>
#include <QPainter>
#include <QRasterWindow>
#include <QVideoSink>
#include <QtTest>

#include "gst_capture_source.h"
#include "media_test_tools.h"
#include "test_support.h"

// After Qt's headers: Xlib's macros clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

using zelvaro::media::DesktopSource;
using zelvaro::media::MediaKind;
using zelvaro::media::StreamPtr;
using zelvaro::media::gst::GstCaptureSource;
using namespace zelvaro::test;

namespace {

// Marks a window of this process as another program's (the parent's): the share picker never offers the program's
// own windows.
void poseAsAnotherProgram(const QWindow& window) {
  // A connection of its own, closed before returning; without an X display the window simply keeps
  // this process's id.
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return;
  // For format 32, Xlib takes the data as an array of long, hence unsigned long for the one
  // CARDINAL item.
  const unsigned long other = static_cast<unsigned long>(getppid());
  XChangeProperty(display, static_cast<Window>(window.winId()), XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&other), 1);
  // Flushes the property change to the server before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
}

// A window whose picture changes every time it is painted.
class TestWindow : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Each paint moves the hue by 40 degrees, so colours cycle through nine hues (0, 40, …, 320);
    // two paints in a row never look alike.
    painter.fillRect(QRect(QPoint(), size()), QColor::fromHsv((hue_ += 40) % 360, 255, 255));
  }

 private:
  int hue_ = 0;
};

// Frames a stream's video delivers in `span`.
int framesIn(const StreamPtr& stream, std::chrono::milliseconds span, QVideoFrame* last) {
  // Counts only valid frames while qWait runs the event loop, and keeps the last one in *last. The
  // local sink must be unsubscribed before it goes out of scope.
  QVideoSink sink;
  int frames = 0;
  QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) {
    if (frame.isValid()) {
      ++frames;
      *last = frame;
    }
  });
  captureTrack(stream, MediaKind::Video)->videoFrames()->subscribe(&sink);
  QTest::qWait(static_cast<int>(span.count()));
  captureTrack(stream, MediaKind::Video)->videoFrames()->unsubscribe(&sink);
  return frames;
}

}  // namespace

class TestDisplayCapture : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    window_.setTitle(QStringLiteral("Zelvaro test window"));
    window_.resize(320, 240);
    window_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window_));
    // The window must be exposed, and so have a native id, before its X property can be set.
    poseAsAnotherProgram(window_);
    // Keep the window changing so every capture has something new.
    connect(&repaint_, &QTimer::timeout, &window_, [this] { window_.requestUpdate(); });
    repaint_.start(10);
  }

  void listsScreensThenWindows() {
    const std::vector<DesktopSource> sources = run(source_.desktopSources());
    QVERIFY(!sources.empty());
    QVERIFY(!sources.front().isWindow);
    // Every screen has to come before every window, and the test window must be listed with a
    // non-empty id.
    QVERIFY(std::is_partitioned(sources.begin(), sources.end(), [](const DesktopSource& s) { return !s.isWindow; }));
    QVERIFY(std::any_of(sources.begin(), sources.end(), [](const DesktopSource& s) {
      return s.isWindow && s.name == QLatin1String("Zelvaro test window") && !s.id.isEmpty();
    }));
  }

  void capturesAtMostFifteenFramesASecond_data() {
    QTest::addColumn<bool>("window");
    QTest::newRow("screen") << false;
    QTest::newRow("window") << true;
  }
  void capturesAtMostFifteenFramesASecond() {
    QFETCH(bool, window);
    const std::vector<DesktopSource> sources = run(source_.desktopSources());
    const auto chosen = std::find_if(sources.begin(), sources.end(), [window](const DesktopSource& s) {
      return window ? s.name == QLatin1String("Zelvaro test window") : !s.isWindow;
    });
    QVERIFY(chosen != sources.end());
    const StreamPtr stream = run(source_.openDisplay(chosen->id));
    QCOMPARE(stream->tracks().size(), 1u);
    QVERIFY(stream->firstOf(MediaKind::Video));

    QVideoFrame last;
    QElapsedTimer clock;
    clock.start();
    const int frames = framesIn(stream, std::chrono::milliseconds(1000), &last);
    // Frames per measured second: for example, 15 frames in 1010 ms gives about 14.9, inside the
    // accepted 5 to 16.
    const double perSecond = frames * 1000.0 / double(clock.elapsed());
    QVERIFY2(perSecond >= 5 && perSecond <= 16, qPrintable(QString::number(perSecond)));
    // A window is captured at its device-pixel size (320x240 at a ratio of 1); a screen is
    // expected at 640x480.
    const QSize expected = window ? window_.size() * window_.devicePixelRatio() : QSize(640, 480);
    QCOMPARE(last.size(), expected);
    stream->stopAll();
  }

  // A shared window that closes ends its track; the program goes on.
  void closingTheWindowEndsTheTrack() {
    TestWindow closing;
    closing.setTitle(QStringLiteral("Zelvaro closing window"));
    closing.resize(200, 100);
    closing.show();
    QVERIFY(QTest::qWaitForWindowExposed(&closing));
    poseAsAnotherProgram(closing);
    const std::vector<DesktopSource> sources = run(source_.desktopSources());
    const auto chosen = std::find_if(sources.begin(), sources.end(), [](const DesktopSource& s) {
      return s.name == QLatin1String("Zelvaro closing window");
    });
    QVERIFY(chosen != sources.end());
    const StreamPtr stream = run(source_.openDisplay(chosen->id));
    bool ended = false;
    stream->firstOf(MediaKind::Video)->onEnded([&ended] { ended = true; });
    // Destroying the native window is what ends the track; QTRY then spins the event loop until
    // onEnded runs.
    closing.destroy();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
    QVERIFY(stream->firstOf(MediaKind::Video)->stopped());
  }

  // A still keeps the source's shape inside the box, shows the source, and is null for a source that is gone.
  void stillsKeepTheShapeOfTheirSource() {
    const std::vector<DesktopSource> sources = run(source_.desktopSources());
    const auto window = std::find_if(sources.begin(), sources.end(), [](const DesktopSource& s) {
      return s.name == QLatin1String("Zelvaro test window");
    });
    QVERIFY(window != sources.end());
    const zelvaro::media::Still windowStill = run(source_.stillOf(window->id, 160, 160));
    const QSize windowSize = window_.size() * window_.devicePixelRatio();
    // The window is fitted into a 160x160 box keeping its shape: 320x240 becomes 160x120.
    QCOMPARE(QSize(windowStill.width, windowStill.height), QSize(160, 160 * windowSize.height() / windowSize.width()));
    QCOMPARE(windowStill.pixels.size(), qsizetype(windowStill.width) * windowStill.height * 4);
    // The window is painted in full colours: its middle is not black.
    const char* middle =
        windowStill.pixels.constData() + (windowStill.height / 2 * windowStill.width + windowStill.width / 2) * 4;
    QVERIFY(std::any_of(middle, middle + 3, [](char c) { return c != 0; }));
    const zelvaro::media::Still screenStill = run(source_.stillOf(sources.front().id, 320, 180));
    // The screen fills a 320x180 box up to its height: 640x480 scaled by 180/480 gives 240x180.
    QCOMPARE(QSize(screenStill.width, screenStill.height), QSize(240, 180));
    // A window id that is not listed is expected to give a null still rather than an error.
    QVERIFY(run(source_.stillOf(QStringLiteral("window:1"), 160, 90)).isNull());
  }

  void goneSourceFails() { QVERIFY(failureOf(source_.openDisplay(QStringLiteral("window:1"))).has_value()); }

 private:
  // Shared by every test: window_ is the window to capture, repaint_ keeps it changing, and
  // source_ serves all requests.
  TestWindow window_;
  QTimer repaint_;
  GstCaptureSource source_;
};

QTEST_MAIN(TestDisplayCapture)
#include "tst_display_capture.moc"
