// Round trips through the signaling channel against an in-process media server on loopback: how many requests a
// second one channel carries, one at a time and with many outstanding (the join flow keeps several in flight).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTextStream>

#include "fake_media_server.h"
#include "signaling.h"
#include "test_support.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

const QString method = QStringLiteral("chat");

// g++ 12 rejects QStringLiteral and braced JSON objects in a coroutine's loop ("array used as initializer").
QJsonObject payload(int i) {
  return {{"text", i}};
}

QCoro::Task<> sequential(Signaling& channel, int count) {
  for (int i = 0; i < count; ++i)
    co_await channel.request(method, payload(i));
}

QCoro::Task<> concurrent(Signaling& channel, int count) {
  std::vector<QCoro::Task<QJsonValue>> inFlight;
  inFlight.reserve(count);
  for (int i = 0; i < count; ++i)
    inFlight.push_back(channel.request(method, payload(i)));
  for (auto& request : inFlight)
    co_await std::move(request);
}

void report(const char* what, int count, qint64 nanoseconds) {
  QTextStream(stdout) << what << ": " << count << " requests, " << nanoseconds / 1000 / count << " us each, "
                      << qint64(count * 1e9 / nanoseconds) << " per second\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  FakeMediaServer server;
  server.onRequest = [](FakeMediaConnection& c, const QJsonObject& r) { c.reply(r["id"].toInt(), r["data"]); };
  const std::shared_ptr<Signaling> channel = run(Signaling::open(server.url(), Timings{}));
  constexpr int count = 5000;
  QElapsedTimer timer;
  timer.start();
  run(sequential(*channel, count));
  report("one at a time", count, timer.nsecsElapsed());
  timer.restart();
  run(concurrent(*channel, count));
  report("all outstanding", count, timer.nsecsElapsed());
  return 0;
}
