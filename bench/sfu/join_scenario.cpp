// The join scenario: each run a fresh visit is timed from the REST join to joined and to the first remote picture.
#include <QCoroTimer>
#include <QJsonArray>
#include <stdexcept>

#include "json_lines.h"
#include "scenarios.h"
#include "visit.h"
#include "wait_until.h"

namespace zelvaro::bench {

namespace {

using namespace std::chrono_literals;

// One run: the result line's fields after "run".
QCoro::Task<QJsonObject> timeOneJoin(const Options& options, media::gst::GstCaptureSource& capture, int run) {
  try {
    // The camera and microphone are open before the clock starts, as on the pre-join screen.
    // A named request: GCC 12 destroys a temporary argument of a co_await expression twice.
    const media::CaptureConstraints preview;
    const media::StreamPtr stream = co_await capture.openUserMedia(preview);
    Visit visit(options.server, options.meeting, QStringLiteral("Zelvaro %1").arg(run), capture, stream);
    co_await visit.start();
    if (!visit.joinedMs())
      throw std::runtime_error("the meeting started without showing itself joined");
    if (!co_await waitUntil([&visit] { return visit.firstFrameMs().has_value(); }, 30s))
      throw std::runtime_error("no remote video frame within 30 s of joining");
    co_return QJsonObject{{QStringLiteral("ok"), true},
                          {QStringLiteral("joinedMs"), *visit.joinedMs()},
                          {QStringLiteral("firstFrameMs"), *visit.firstFrameMs()},
                          {QStringLiteral("firstFrameBy"), QStringLiteral("QVideoSink")}};
  } catch (const std::exception& e) {
    co_return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QString::fromUtf8(e.what())}};
  }
}

QJsonArray numbers(const std::vector<double>& values) {
  QJsonArray array;
  for (const double value : values)
    array.append(value);
  return array;
}

}  // namespace

QCoro::Task<> joinScenario(Options options, media::gst::GstCaptureSource& capture) {
  std::vector<double> joined;
  std::vector<double> first;
  for (int run = 1; run <= options.runs; ++run) {
    QJsonObject line = co_await timeOneJoin(options, capture, run);
    if (line.value(QLatin1StringView("ok")).toBool()) {
      joined.push_back(line.value(QLatin1StringView("joinedMs")).toDouble());
      first.push_back(line.value(QLatin1StringView("firstFrameMs")).toDouble());
    }
    line.insert(QStringLiteral("scenario"), QStringLiteral("join"));
    line.insert(QStringLiteral("run"), run);
    emitLine(line);
    // The service drops the peer before the next run joins.
    co_await QCoro::sleepFor(500ms);
  }
  emitLine({{QStringLiteral("scenario"), QStringLiteral("join-summary")},
            {QStringLiteral("runs"), options.runs},
            {QStringLiteral("ok"), int(joined.size())},
            {QStringLiteral("joinedMs"), median(joined)},
            {QStringLiteral("firstFrameMs"), median(first)},
            {QStringLiteral("joinedMsAll"), numbers(joined)},
            {QStringLiteral("firstFrameMsAll"), numbers(first)}});
}

}  // namespace zelvaro::bench
