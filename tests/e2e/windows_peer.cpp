// The Linux participant of the Windows program's test (scripts/test-windows-program): joins a meeting with the fake
// camera and microphone, waits for the named participant's video and sound, stays so that they can receive ours, and
// prints one JSON line with what it received. Exits 0 when both came through.
// Usage: windows_peer --server URL --meeting CODE --remote NAME [--name NAME] [--stay SECONDS]
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "api.h"
#include "fake_devices.h"
#include "participant.h"
#include "test_support.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

QCoro::Task<JoinPass> passFor(QString server, QString code, QString name) {
  const Api api(server);
  co_return co_await api.join(code, name, std::nullopt, QString());
}

// Sound louder than line noise: the far side's tone.
constexpr int kHeard = 1000;
constexpr int kWaitMs = 90000;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The meeting service."),
                                  QStringLiteral("url"));
  const QCommandLineOption meeting(QStringLiteral("meeting"), QStringLiteral("The meeting code."),
                                   QStringLiteral("code"));
  const QCommandLineOption remote(QStringLiteral("remote"), QStringLiteral("Whose media to wait for."),
                                  QStringLiteral("name"));
  const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Our name."), QStringLiteral("name"),
                                QStringLiteral("Linux peer"));
  const QCommandLineOption stay(QStringLiteral("stay"), QStringLiteral("Seconds to stay after."), QStringLiteral("s"),
                                QStringLiteral("20"));
  parser.addOptions({server, meeting, remote, name, stay});
  parser.process(app);
  if (!parser.isSet(server) || !parser.isSet(meeting) || !parser.isSet(remote)) {
    qCritical("windows_peer: --server, --meeting and --remote are needed");
    return 2;
  }

  installFakeDevices();
  media::gst::warmUpWebRtc();
  const QString base = parser.value(server), code = parser.value(meeting), ours = parser.value(name);
  auto peer = joinWith([base, code, ours] { return passFor(base, code, ours); });
  run(peer->meeting->start());

  const QString theirs = parser.value(remote);
  const bool video = QTest::qWaitFor([&] { return decodedFrom(*peer, theirs) >= 30; }, kWaitMs);
  peer->speakers.reset();
  const bool audio = QTest::qWaitFor([&] { return peer->speakers.peak() > kHeard; }, kWaitMs);
  const quint64 before = decodedFrom(*peer, theirs);
  QTest::qWait(parser.value(stay).toInt() * 1000);
  const quint64 frames = decodedFrom(*peer, theirs) - before;

  const bool ok = video && audio && frames > 0;
  const QJsonObject report{{QStringLiteral("ok"), ok},
                           {QStringLiteral("video"), video},
                           {QStringLiteral("framesWhileStaying"), double(frames)},
                           {QStringLiteral("stayedSeconds"), parser.value(stay).toInt()},
                           {QStringLiteral("audio"), audio},
                           {QStringLiteral("audioPeak"), peer->speakers.peak()}};
  printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
  return ok ? 0 : 1;
}
