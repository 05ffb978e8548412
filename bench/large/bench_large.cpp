// Our client receiving a large meeting, with the real room screen drawn in a 1280 x 720 window: it joins as a muted
// participant with its camera off (so it only receives), waits until every other participant's camera is in the
// Meeting, lets the room settle, then measures for --seconds: CPU and memory of its process tree, and per remote video
// view the pictures drawn. Prints JSON lines on standard output: {"event":"window-start"} when the measuring window
// opens (bench/large/run.mjs reads the server's byte counts then), then the result; anything else on standard error.
// Usage (under a display with OpenGL, e.g. Xvfb; see bench/large/README.md):
//   bench_large --server URL --meeting CODE --remotes N [--seconds 20] [--warmup 5]
#include <unistd.h>

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>

#include "../sfu/json_lines.h"
#include "../sfu/tree_usage.h"
#include "../soak/join_pass.h"
#include "app_settings.h"
#include "fake_devices.h"
#include "gst_capture_source.h"
#include "main.h"
#include "meeting.h"
#include "participant.h"
#include "preference_store.h"
#include "settings.h"
#include "test_support.h"
#include "tile_frames.h"
#include "webrtc_client.h"

Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

using namespace zelvaro;

namespace {

struct Options {
  QString server;
  QString meeting;
  int remotes = 0;
  int seconds = 20;
  int warmup = 5;
};

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void printLine(const QJsonObject& fields) {
  QJsonObject line{{QStringLiteral("bench"), QStringLiteral("large")},
                   {QStringLiteral("client"), QStringLiteral("ours")}};
  for (auto it = fields.begin(); it != fields.end(); ++it)
    line.insert(it.key(), it.value());
  std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
}

int failed(const QString& why) {
  std::fprintf(stderr, "bench_large: %s\n", qPrintable(why));
  printLine({{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}});
  return 0;  // a failed run is a line, as in bench/sfu
}

int remoteCameras(const Meeting& meeting) {
  const QList<Person> people = meeting.people();
  return int(std::count_if(people.begin(), people.end(), [](const Person& p) { return p.camStream != nullptr; }));
}

QJsonObject tileFigures(const std::vector<bench::TileFrames::Tile>& tiles, double seconds) {
  QJsonArray each;
  std::vector<double> visibleFps;
  int offScreenDrawing = 0;
  for (const bench::TileFrames::Tile& tile : tiles) {
    const double fps = tile.drawn / seconds;
    const bool visible = !tile.rect.isEmpty();
    if (visible)
      visibleFps.push_back(fps);
    else if (tile.delivered > 0)
      ++offScreenDrawing;
    each.append(QJsonObject{{QStringLiteral("x"), int(tile.rect.x())},
                            {QStringLiteral("y"), int(tile.rect.y())},
                            {QStringLiteral("width"), int(tile.rect.width())},
                            {QStringLiteral("height"), int(tile.rect.height())},
                            {QStringLiteral("shown"), bench::round1(tile.shownShare * 100)},
                            {QStringLiteral("fps"), bench::round1(fps)},
                            {QStringLiteral("deliveredFps"), bench::round1(tile.delivered / seconds)}});
  }
  const auto least = std::min_element(visibleFps.begin(), visibleFps.end());
  return {{QStringLiteral("videoViews"), int(tiles.size())},
          {QStringLiteral("visibleTiles"), int(visibleFps.size())},
          {QStringLiteral("fpsMedian"), bench::median(visibleFps)},
          {QStringLiteral("fpsMin"), least == visibleFps.end() ? QJsonValue() : QJsonValue(bench::round1(*least))},
          {QStringLiteral("offScreenWithFrames"), offScreenDrawing},
          {QStringLiteral("tiles"), each}};
}

int measure(const Options& options) {
  test::installFakeDevices();
  media::gst::warmUpWebRtc();
  // A muted participant with the camera off: the client only receives, as the browser beside it does.
  auto self = std::make_unique<test::Participant>();
  self->capture = std::make_shared<media::gst::GstCaptureSource>(std::chrono::seconds(5), self->speakers.makeSink());
  media::CaptureConstraints constraints;
  constraints.video = false;
  media::StreamPtr stream = test::run(self->capture->openUserMedia(constraints));
  self->meeting =
      std::make_unique<Meeting>(bench::passFor(options.server, options.meeting, QStringLiteral("Measured")), stream,
                                false, false, media::gst::makeWebRtcClient(self->capture->playout()), self->capture);
  Meeting* meeting = self->meeting.get();

  QQuickView window;
  window.resize(1280, 720);
  QQmlComponent component(window.engine());
  component.setData("import Zelvaro\nRoomScreen {}", QUrl());
  std::unique_ptr<QObject> screen(
      component.createWithInitialProperties({{QStringLiteral("meeting"), QVariant::fromValue(meeting)},
                                             {QStringLiteral("code"), options.meeting},
                                             {QStringLiteral("server"), options.server}}));
  if (!screen)
    return failed(component.errorString());
  auto* item = qobject_cast<QQuickItem*>(screen.get());
  item->setParentItem(window.contentItem());
  item->setSize(QSizeF(1280, 720));
  bench::TileFrames frames(window);
  window.show();

  // The room starts the Meeting. Every other participant must be in it; their cameras are waited for a little longer
  // but not required, as a client may leave the cameras it does not show unconsumed.
  const auto wait = [](const auto& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
      spin(100);
    return done();
  };
  if (!wait([&] { return meeting->status() == Meeting::Status::Joined && meeting->people().size() >= options.remotes; },
            60000))
    return failed(
        QStringLiteral("%1 of %2 other participants within 60 s (meeting %3)")
            .arg(meeting->people().size())
            .arg(options.remotes)
            .arg(QString::fromLatin1(QMetaEnum::fromType<MeetingStatus>().valueToKey(int(meeting->status())))));
  wait([&] { return remoteCameras(*meeting) >= options.remotes; }, 20000);
  spin(options.warmup * 1000);

  frames.restart();
  printLine({{QStringLiteral("event"), QStringLiteral("window-start")}});
  const bench::TreeUsage usage =
      test::run(bench::measureTree(getpid(), std::chrono::milliseconds(options.seconds * 1000)));
  QJsonObject result = tileFigures(frames.tiles(), usage.seconds);
  result.insert(QStringLiteral("ok"), true);
  result.insert(QStringLiteral("remotes"), remoteCameras(*meeting));
  result.insert(QStringLiteral("seconds"), usage.seconds);
  result.insert(QStringLiteral("cpuPercent"), usage.cpuPercent);
  result.insert(QStringLiteral("pssMb"), usage.pssMb);
  result.insert(QStringLiteral("pssPeakMb"), usage.pssPeakMb);
  result.insert(QStringLiteral("rssMb"), usage.rssMb);
  result.insert(QStringLiteral("rssPeakMb"), usage.rssPeakMb);
  result.insert(QStringLiteral("processes"), usage.processes);
  printLine(result);

  screen.reset();
  meeting->leave();
  spin(500);
  meeting->dispose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOptions({{QStringLiteral("server"), QStringLiteral("Meeting service address."), QStringLiteral("url")},
                     {QStringLiteral("meeting"), QStringLiteral("Meeting code."), QStringLiteral("code")},
                     {QStringLiteral("remotes"), QStringLiteral("Remote cameras to wait for."), QStringLiteral("n")},
                     {QStringLiteral("seconds"), QStringLiteral("Measuring window."), QStringLiteral("s"), "20"},
                     {QStringLiteral("warmup"), QStringLiteral("Settling time before it."), QStringLiteral("s"), "5"}});
  parser.process(app);
  Options options{parser.value(QStringLiteral("server")), parser.value(QStringLiteral("meeting")),
                  parser.value(QStringLiteral("remotes")).toInt(), parser.value(QStringLiteral("seconds")).toInt(),
                  parser.value(QStringLiteral("warmup")).toInt()};
  if (options.server.isEmpty() || options.meeting.isEmpty() || options.remotes < 1 || options.seconds < 1 ||
      options.warmup < 0) {
    std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
    return 2;
  }
  prepareToolkit();
  QTemporaryDir dir;
  PreferenceStore store(dir.filePath(QStringLiteral("settings.json")));
  AppSettings::install(Settings(store));
  return measure(options);
}
