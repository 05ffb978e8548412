// The net scenario: one visit that stays for `--seconds`, reporting once a second what it receives (and the remote
// pictures' corner flashes, for lip-sync), while bench/net changes the network under it and judges what it sends
// from the other end.
#include <QCoroTimer>
#include <QDateTime>
#include <QJsonArray>
#include <QMetaEnum>
#include <stdexcept>

#include "json_lines.h"
#include "scenarios.h"
#include "visit.h"

namespace zelvaro::bench {

namespace {

using namespace std::chrono_literals;

// Every remote camera as it stands: decoded frames so far (cumulative; the harness takes differences) and the size
// of the latest picture.
QJsonArray receivedNow(const RemoteVideos& remotes) {
  QJsonArray videos;
  for (const auto& [id, now] : remotes.received())
    videos.append(QJsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("decoded"), double(now.decoded)},
                              {QStringLiteral("width"), now.size.width()},
                              {QStringLiteral("height"), now.size.height()}});
  return videos;
}

QJsonArray flashesNow(RemoteVideos& remotes) {
  QJsonArray flashes;
  for (const double t : remotes.takeFlashes())
    flashes.append(t);
  return flashes;
}

QString statusName(Meeting::Status status) {
  return QString::fromLatin1(QMetaEnum::fromType<Meeting::Status>().valueToKey(int(status)));
}

QCoro::Task<> stayAndReport(const Options& options, media::gst::GstCaptureSource& capture) {
  // A named request: GCC 12 destroys a temporary argument of a co_await expression twice.
  const media::CaptureConstraints preview;
  const media::StreamPtr stream = co_await capture.openUserMedia(preview);
  Visit visit(options.server, options.meeting, QStringLiteral("Zelvaro net"), capture, stream);
  co_await visit.start();
  const auto end = Clock::now() + std::chrono::seconds(options.seconds);
  while (Clock::now() < end) {
    emitLine({{QStringLiteral("scenario"), QStringLiteral("net")},
              {QStringLiteral("t"), double(QDateTime::currentMSecsSinceEpoch())},
              {QStringLiteral("status"), statusName(visit.meeting().status())},
              {QStringLiteral("received"), receivedNow(visit.remotes())},
              {QStringLiteral("flashes"), flashesNow(visit.remotes())}});
    co_await QCoro::sleepFor(1s);
  }
}

}  // namespace

QCoro::Task<> netScenario(Options options, media::gst::GstCaptureSource& capture) {
  try {
    co_await stayAndReport(options, capture);
  } catch (const std::exception& e) {
    emitLine({{QStringLiteral("scenario"), QStringLiteral("net")},
              {QStringLiteral("ok"), false},
              {QStringLiteral("error"), QString::fromUtf8(e.what())}});
  }
}

}  // namespace zelvaro::bench
