// A room of 25 participants, each with a camera drawn by its own renderer (fake GStreamer cameras), while the Meeting
// changes ten times a second through server notifications that leave every stream as it is (the active speaker, a
// hand, a microphone pause, a reaction, a chat message). Prints the frame times, the CPU of the process and the
// renderer work per change, first with the room idle and then under the changes.
// Usage (under a display with OpenGL, e.g. bench/room/room.sh): bench_room [seconds] [cameras]
#include <sys/resource.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app_settings.h"
#include "main.h"
#include "meeting.h"
#include "preference_store.h"
#include "room_harness.h"
#include "settings.h"
#include "test_support.h"
#include "video_binding.h"

Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

using namespace zelvaro;

namespace {

constexpr int participants = 25;  // the local user and 24 others

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` milliseconds.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// What the window did over one period: frame intervals (swap to swap) and render-thread time per frame (from the
// start of the sync with the UI thread to the swap).
struct FrameLog {
  QMutex lock;
  QElapsedTimer clock;
  qint64 lastSwap = -1;
  qint64 syncStart = -1;
  std::vector<double> intervals;
  std::vector<double> renderTimes;

  void reset() {
    QMutexLocker guard(&lock);
    lastSwap = -1;
    syncStart = -1;
    intervals.clear();
    renderTimes.clear();
  }
};

struct Period {
  double seconds = 0;
  double cpu = 0;  // percent of one core
  int frames = 0;
  double frameP50 = 0, frameP95 = 0, frameMax = 0;
  double renderP50 = 0, renderP95 = 0;
  std::vector<double> rebuilds;  // ms spent in the Meeting's change notification, per change
  int changes = 0;
  VideoBindingStats video;
};

void print(const char* label, const Period& p) {
  std::printf("%-8s %5.1f s  cpu %5.1f %% of one core  frames %4d (%.1f fps)\n", label, p.seconds, p.cpu, p.frames,
              p.frames / p.seconds);
  std::printf("         frame interval ms: p50 %.1f  p95 %.1f  max %.1f   render+sync ms: p50 %.2f  p95 %.2f\n",
              p.frameP50, p.frameP95, p.frameMax, p.renderP50, p.renderP95);
  if (p.changes > 0)
    std::printf("         %d changes; rebuild on change ms: p50 %.2f  p95 %.2f  max %.2f\n", p.changes,
                percentile(p.rebuilds, 0.5), percentile(p.rebuilds, 0.95), percentile(p.rebuilds, 1.0));
  std::printf("         renderers: created %d  released %d  binds %d  (%.3f binds per change)\n", p.video.created,
              p.video.released, p.video.binds, p.changes ? double(p.video.binds) / p.changes : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int cameras = argc > 2 ? std::max(1, atoi(argv[2])) : 6;
  prepareToolkit();
  QTemporaryDir dir;
  PreferenceStore store(dir.filePath(QStringLiteral("settings.json")));
  AppSettings::install(Settings(store));

  test::RoomHarness room;
  if (!room.usePictures(cameras)) {
    std::fprintf(stderr, "the fake camera did not open\n");
    return 2;
  }
  for (int i = 1; i < participants; ++i)
    room.addPeer(QStringLiteral("p%1").arg(i), QStringLiteral("Participant %1").arg(i), QStringLiteral("participant"),
                 {QStringLiteral("mic"), QStringLiteral("cam")});
  Meeting* meeting = room.makeMeeting(true, true);

  // Time spent in the change notification: from before the screen's own listeners to after them.
  Period* current = nullptr;
  QElapsedTimer rebuildClock;
  QObject::connect(meeting, &Meeting::changed, [&rebuildClock] { rebuildClock.start(); });

  QQuickView window;
  window.resize(1280, 720);
  QQmlComponent component(window.engine());
  component.setData("import Zelvaro\nRoomScreen {}", QUrl());
  QObject* screen =
      component.createWithInitialProperties({{QStringLiteral("meeting"), QVariant::fromValue(meeting)},
                                             {QStringLiteral("code"), QStringLiteral("kpd-wxra-mzt")},
                                             {QStringLiteral("server"), QStringLiteral("https://meet.zelvaro.com")}});
  if (!screen) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 2;
  }
  auto* item = qobject_cast<QQuickItem*>(screen);
  item->setParentItem(window.contentItem());
  item->setSize(QSizeF(1280, 720));
  QObject::connect(meeting, &Meeting::changed, [&rebuildClock, &current] {
    if (current)
      current->rebuilds.push_back(double(rebuildClock.nsecsElapsed()) / 1e6);
  });

  FrameLog frames;
  frames.clock.start();
  QObject::connect(
      &window, &QQuickWindow::beforeSynchronizing, &window,
      [&frames] {
        QMutexLocker guard(&frames.lock);
        frames.syncStart = frames.clock.nsecsElapsed();
      },
      Qt::DirectConnection);
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [&frames] {
        QMutexLocker guard(&frames.lock);
        const qint64 now = frames.clock.nsecsElapsed();
        if (frames.lastSwap >= 0)
          frames.intervals.push_back(double(now - frames.lastSwap) / 1e6);
        if (frames.syncStart >= 0)
          frames.renderTimes.push_back(double(now - frames.syncStart) / 1e6);
        frames.lastSwap = now;
      },
      Qt::DirectConnection);
  window.show();

  // Everybody joined, every camera consumed and bound.
  QElapsedTimer waited;
  waited.start();
  while ((meeting->status() != Meeting::Status::Joined || VideoBinding::stats().binds < participants) &&
         waited.elapsed() < 20000)
    spin(50);
  if (VideoBinding::stats().binds < participants) {
    std::fprintf(stderr, "only %d of %d videos bound\n", VideoBinding::stats().binds, participants);
    return 2;
  }
  spin(2000);  // warm up

  const auto measure = [&](Period& period, bool changing) {
    frames.reset();
    VideoBinding::resetStats();
    current = &period;
    int tick = 0;
    QTimer changes;
    QObject::connect(&changes, &QTimer::timeout, [&] {
      const QString peer = QStringLiteral("p%1").arg(tick % (participants - 1) + 1);
      switch (tick % 5) {
        case 0:
          room.notify(QStringLiteral("activeSpeaker"), QVariantMap{{QStringLiteral("peerId"), peer}});
          break;
        case 1:
          room.notify(QStringLiteral("hand"),
                      QVariantMap{{QStringLiteral("peerId"), peer}, {QStringLiteral("raised"), tick % 2 == 1}});
          break;
        case 2:
          room.notify(QStringLiteral("consumerPaused"),
                      QVariantMap{{QStringLiteral("consumerId"), QStringLiteral("c-%1-mic").arg(peer)},
                                  {QStringLiteral("paused"), (tick / 5) % 2 == 0}});
          break;
        case 3:
          room.notify(QStringLiteral("reaction"),
                      QVariantMap{{QStringLiteral("peerId"), peer}, {QStringLiteral("emoji"), QStringLiteral("👍")}});
          break;
        default:
          room.chatFrom(peer, QStringLiteral("Participant"), QStringLiteral("Message %1").arg(tick),
                        double(QDateTime::currentMSecsSinceEpoch()));
      }
      ++tick;
      ++period.changes;
    });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (changing)
      changes.start(100);
    spin(seconds * 1000);
    changes.stop();
    period.seconds = double(wall.nsecsElapsed()) / 1e9;
    period.cpu = 100 * (cpuSeconds() - cpuBefore) / period.seconds;
    current = nullptr;
    QMutexLocker guard(&frames.lock);
    period.frames = int(frames.intervals.size());
    period.frameP50 = percentile(frames.intervals, 0.5);
    period.frameP95 = percentile(frames.intervals, 0.95);
    period.frameMax = percentile(frames.intervals, 1.0);
    period.renderP50 = percentile(frames.renderTimes, 0.5);
    period.renderP95 = percentile(frames.renderTimes, 0.95);
    period.video = VideoBinding::stats();
  };

  std::printf("room of %d participants, %d videos drawn from %d fake cameras (640 x 360, 15 fps), window 1280 x 720\n",
              participants, participants, cameras);
  Period idle;
  measure(idle, false);
  print("idle", idle);
  Period changing;
  measure(changing, true);
  print("changes", changing);
  // Each of the 5 kinds of change leaves every stream as it was: no renderer may be made, released or rebound.
  const bool clean = changing.video.binds == 0 && changing.video.created == 0 && changing.video.released == 0;
  std::printf("rebinds per change for unchanged streams: %.3f (%s)\n",
              changing.changes ? double(changing.video.binds) / changing.changes : 0.0, clean ? "ok" : "NOT ZERO");
  delete screen;
  return clean ? 0 : 1;
}
