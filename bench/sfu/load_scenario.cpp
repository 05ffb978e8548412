// The load scenario: CPU and memory of this process tree while sending the camera in three layers and receiving the
// remote participants' cameras.
#include <unistd.h>

#include <QCoroTimer>
#include <QFile>
#include <QJsonArray>
#include <stdexcept>

#include "json_lines.h"
#include "scenarios.h"
#include "tee_counter.h"
#include "tree_usage.h"
#include "visit.h"
#include "wait_until.h"

namespace zelvaro::bench {

namespace {

using namespace std::chrono_literals;

// The camera's simulcast layers as our client publishes them: rid and scale-down of the captured picture.
constexpr std::pair<const char*, int> kLayers[] = {{"r0", 4}, {"r1", 2}, {"r2", 1}};

// Each layer's size from the captured picture's; its frame rate is the capture's, every frame being encoded.
QJsonArray sentLayers(QSize captured, double fps) {
  QJsonArray layers;
  for (const auto& [rid, scale] : kLayers)
    layers.append(QJsonObject{{QStringLiteral("rid"), QString::fromLatin1(rid)},
                              {QStringLiteral("width"), captured.width() / scale},
                              {QStringLiteral("height"), captured.height() / scale},
                              {QStringLiteral("fps"), fps}});
  return layers;
}

// Each remote camera's latest picture size and decoded frames per second over the window.
QJsonArray receivedVideos(const std::map<QString, RemoteVideos::Received>& before,
                          const std::map<QString, RemoteVideos::Received>& after, double seconds) {
  QJsonArray videos;
  for (const auto& [id, now] : after) {
    const auto start = before.find(id);
    const quint64 decoded = now.decoded - (start == before.end() ? 0 : start->second.decoded);
    videos.append(QJsonObject{{QStringLiteral("width"), now.size.width()},
                              {QStringLiteral("height"), now.size.height()},
                              {QStringLiteral("fps"), round1(double(decoded) / seconds)}});
  }
  return videos;
}

double loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

QCoro::Task<QJsonObject> measureLoad(const Options& options, media::gst::GstCaptureSource& capture) {
  try {
    // A named request: GCC 12 destroys a temporary argument of a co_await expression twice.
    const media::CaptureConstraints preview;
    const media::StreamPtr stream = co_await capture.openUserMedia(preview);
    const TeeCounter camera(stream->firstOf(media::MediaKind::Video));
    Visit visit(options.server, options.meeting, QStringLiteral("Zelvaro load"), capture, stream);
    co_await visit.start();
    if (!co_await waitUntil([&] { return visit.remotes().showing() >= options.remotes; }, 30s))
      throw std::runtime_error(QStringLiteral("%1 of %2 remote videos shown within 30 s of joining")
                                   .arg(visit.remotes().showing())
                                   .arg(options.remotes)
                                   .toStdString());
    // The same pause as the browser's, whose bandwidth estimation settles meanwhile.
    co_await QCoro::sleepFor(std::chrono::seconds(options.warmup));
    const int remotes = visit.remotes().showing();
    const std::map<QString, RemoteVideos::Received> before = visit.remotes().received();
    const quint64 cameraBefore = camera.buffers();
    const TreeUsage usage = co_await measureTree(getpid(), std::chrono::seconds(options.seconds));
    const double cameraFps = round1(double(camera.buffers() - cameraBefore) / usage.seconds);
    const FrameWatch* self = visit.selfView();
    co_return QJsonObject{
        {QStringLiteral("ok"), true},
        {QStringLiteral("remotes"), remotes},
        {QStringLiteral("seconds"), usage.seconds},
        {QStringLiteral("cpuPercent"), usage.cpuPercent},
        {QStringLiteral("pssMb"), usage.pssMb},
        {QStringLiteral("pssPeakMb"), usage.pssPeakMb},
        {QStringLiteral("rssMb"), usage.rssMb},
        {QStringLiteral("rssPeakMb"), usage.rssPeakMb},
        {QStringLiteral("processes"), usage.processes},
        {QStringLiteral("loadAverage"), loadAverage()},
        {QStringLiteral("cores"), int(sysconf(_SC_NPROCESSORS_ONLN))},
        // Our client sends every layer at its fixed bit rate: it keeps no bandwidth estimate to read.
        {QStringLiteral("sendBweKbps"), QJsonValue::Null},
        {QStringLiteral("sent"), sentLayers(self ? self->size() : QSize(), cameraFps)},
        {QStringLiteral("sentBy"), QStringLiteral("the layer plan at the camera's picture size and frame rate")},
        {QStringLiteral("received"), receivedVideos(before, visit.remotes().received(), usage.seconds)}};
  } catch (const std::exception& e) {
    co_return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QString::fromUtf8(e.what())}};
  }
}

}  // namespace

QCoro::Task<> loadScenario(Options options, media::gst::GstCaptureSource& capture) {
  QJsonObject line = co_await measureLoad(options, capture);
  line.insert(QStringLiteral("scenario"), QStringLiteral("load"));
  emitLine(line);
}

}  // namespace zelvaro::bench
