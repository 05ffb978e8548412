// A room of 25 participants, each with a camera drawn by its own renderer (fake GStreamer cameras), first idle, then
// under one of two loads:
// - changes: the Meeting changes ten times a second through server notifications that leave every stream as it is
//   (the active speaker, a hand, a microphone pause, a reaction, a chat message);
// - chat flood: one participant's chat notifications, `messages` of them at `rate` a second, with the chat panel open,
//   then ten seconds at five a second with the history the flood left (the end of an hour of a message every 200 ms).
// Prints the frame times, the CPU of the process and the time spent on each change; for the changes, the renderer
// work per change; for the flood, each sixth of it on its own.
// Usage (under a display with OpenGL, e.g. bench/room/room.sh or bench/room/chat_flood.sh):
//   bench_room [seconds] [cameras]
//   bench_room --chat-flood [messages] [rate] [cameras]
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
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "app_settings.h"
#include "main.h"
#include "meeting.h"
#include "preference_store.h"
#include "room_controller.h"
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
  std::atomic<int> part = 0;  // which part of a period the frames belong to, set by the load
  std::vector<int> parts;     // of each interval

  void reset() {
    QMutexLocker guard(&lock);
    lastSwap = -1;
    syncStart = -1;
    intervals.clear();
    renderTimes.clear();
    parts.clear();
    part = 0;
  }

  // The frame intervals of one part.
  std::vector<double> intervalsOf(int wanted) {
    QMutexLocker guard(&lock);
    std::vector<double> of;
    for (size_t i = 0; i < intervals.size(); ++i)
      if (parts[i] == wanted)
        of.push_back(intervals[i]);
    return of;
  }
};

struct Period {
  double seconds = 0;
  double cpu = 0;  // percent of one core
  int frames = 0;
  double frameP50 = 0, frameP95 = 0, frameMax = 0;
  double renderP50 = 0, renderP95 = 0;
  std::vector<double> rebuilds;   // ms spent in the Meeting's change notification, per change
  std::vector<int> rebuildParts;  // of each change
  int changes = 0;
  VideoBindingStats video;
};

// One part of a period: its wall time and CPU time, in seconds, taken when the load moves on to the next part.
struct PartTimes {
  double wall = 0;
  double cpu = 0;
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
  const bool flood = argc > 1 && std::strcmp(argv[1], "--chat-flood") == 0;
  const auto number = [&](int at, int fallback) {
    at += flood ? 1 : 0;
    return argc > at ? std::max(1, atoi(argv[at])) : fallback;
  };
  const int seconds = flood ? 10 : number(1, 10);
  const int messages = flood ? number(1, 18000) : 0;
  const int rate = flood ? number(2, 100) : 0;
  const int cameras = number(flood ? 3 : 2, 6);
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
  FrameLog frames;
  QObject::connect(meeting, &Meeting::changed, [&rebuildClock, &current, &frames] {
    if (!current)
      return;
    current->rebuilds.push_back(double(rebuildClock.nsecsElapsed()) / 1e6);
    current->rebuildParts.push_back(frames.part);
  });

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
        if (frames.lastSwap >= 0) {
          frames.intervals.push_back(double(now - frames.lastSwap) / 1e6);
          frames.parts.push_back(frames.part);
        }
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

  // Runs a load (which spins the event loop until it is done) and reads what the window and the process did meanwhile.
  const auto measure = [&](Period& period, const std::function<void(Period&)>& load) {
    frames.reset();
    VideoBinding::resetStats();
    current = &period;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    load(period);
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
  const auto idle = [&](Period&) { spin(seconds * 1000); };
  const auto changing = [&](Period& period) {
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
    changes.start(100);
    spin(seconds * 1000);
  };

  // Chat messages of participant 1, numbered on from the last one sent, at `perSecond` until `count` were sent and the
  // last one is in the Meeting. Each sixth of them is a part of its own. False when they did not all arrive in time.
  int chatSent = 0;
  std::vector<PartTimes> partTimes;
  const auto chat = [&](Period& period, int count, int perSecond) {
    const int first = chatSent;
    const QString last = QStringLiteral("Message %1 from the participant who never stops typing").arg(first + count);
    const auto arrived = [&] { return !meeting->messages().isEmpty() && meeting->messages().last().text == last; };
    QElapsedTimer wall;
    wall.start();
    PartTimes partStart{0, cpuSeconds()};
    partTimes.clear();
    // Each tick sends what is due by then, so that the rate holds when a tick comes late.
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
      const int due = std::min(count, int(wall.elapsed() * perSecond / 1000) + 1);
      for (; chatSent - first < due; ++chatSent)
        room.chatFrom(QStringLiteral("p1"), QStringLiteral("Participant 1"),
                      QStringLiteral("Message %1 from the participant who never stops typing").arg(chatSent + 1),
                      double(QDateTime::currentMSecsSinceEpoch()));
      const int part = std::min(5, (chatSent - first) * 6 / count);
      if (part != frames.part) {
        partTimes.push_back({double(wall.nsecsElapsed()) / 1e9 - partStart.wall, cpuSeconds() - partStart.cpu});
        partStart = {double(wall.nsecsElapsed()) / 1e9, cpuSeconds()};
        frames.part = part;
      }
    });
    feed.start(std::max(1, std::min(100, 1000 / perSecond)));
    const qint64 deadline = qint64(count) * 1000 / perSecond * 10 + 60000;
    while (!arrived() && wall.elapsed() < deadline)
      spin(20);
    feed.stop();
    partTimes.push_back({double(wall.nsecsElapsed()) / 1e9 - partStart.wall, cpuSeconds() - partStart.cpu});
    period.changes = int(period.rebuilds.size());
    return arrived();
  };

  std::printf("room of %d participants, %d videos drawn from %d fake cameras (640 x 360, 15 fps), window 1280 x 720\n",
              participants, participants, cameras);
  Period quiet;
  measure(quiet, idle);
  print("idle", quiet);
  if (!flood) {
    Period busy;
    measure(busy, changing);
    print("changes", busy);
    // Each of the 5 kinds of change leaves every stream as it was: no renderer may be made, released or rebound.
    const bool clean = busy.video.binds == 0 && busy.video.created == 0 && busy.video.released == 0;
    std::printf("rebinds per change for unchanged streams: %.3f (%s)\n",
                busy.changes ? double(busy.video.binds) / busy.changes : 0.0, clean ? "ok" : "NOT ZERO");
    delete screen;
    return clean ? 0 : 1;
  }

  // The chat panel open, as for somebody reading along.
  auto* controller = qobject_cast<RoomController*>(screen->property("controller").value<QObject*>());
  QObject* drawer = screen->findChild<QObject*>(QStringLiteral("side-drawer"));
  if (!controller || !drawer) {
    std::fprintf(stderr, "no room controller or side drawer\n");
    return 2;
  }
  controller->openPanel(QStringLiteral("chat"));
  QMetaObject::invokeMethod(drawer, "open");
  spin(1000);

  Period flooded;
  bool complete = true;
  measure(flooded, [&](Period& period) { complete = chat(period, messages, rate); });
  std::printf("chat flood: %d messages at %d a second, the chat panel open%s\n", chatSent, rate,
              complete ? "" : " (NOT ALL ARRIVED IN TIME)");
  print("flood", flooded);
  for (int part = 0; part < int(partTimes.size()); ++part) {
    std::vector<double> rebuilds;
    for (size_t i = 0; i < flooded.rebuilds.size(); ++i)
      if (flooded.rebuildParts[i] == part)
        rebuilds.push_back(flooded.rebuilds[i]);
    const std::vector<double> intervals = frames.intervalsOf(part);
    std::printf(
        "  sixth %d: %6.1f s  cpu %5.1f %%  frame ms p50 %5.1f p95 %6.1f max %6.1f  change ms p50 %6.2f p95 %6.2f"
        "  (%zu changes)\n",
        part + 1, partTimes[size_t(part)].wall,
        100 * partTimes[size_t(part)].cpu / std::max(partTimes[size_t(part)].wall, 1e-9), percentile(intervals, 0.5),
        percentile(intervals, 0.95), percentile(intervals, 1.0), percentile(rebuilds, 0.5), percentile(rebuilds, 0.95),
        rebuilds.size());
  }
  Period steady;
  measure(steady, [&](Period& period) { complete = chat(period, 5 * seconds, 5) && complete; });
  std::printf("then %d s at 5 messages a second, %lld messages held:\n", seconds,
              static_cast<long long>(meeting->messages().size()));
  print("steady", steady);
  delete screen;
  return complete ? 0 : 1;
}
