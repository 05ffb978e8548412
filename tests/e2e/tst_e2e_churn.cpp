// A long meeting where people keep coming and going, against the local meeting service: the receive transport of the
// one who stays reuses the m-lines of those who left, keeps nothing of their streams (in the transport or anywhere in
// the process), and still shows the last one.
#include <QTest>
#include <algorithm>
#include <memory>

#include "api.h"
#include "element_census.h"
#include "fake_devices.h"
#include "local_service.h"
#include "participant.h"
#include "test_support.h"
#include "webrtc_client.h"

using namespace zelvaro;
using namespace zelvaro::test;
using media::gst::WebRtcRecvTransport;

namespace {

QCoro::Task<JoinPass> passFor(QString base, QString code, QString name, std::optional<QString> hostKey) {
  const Api api(base);
  co_return co_await api.join(code, name, hostKey, QString());
}

}  // namespace

class TestE2eChurn : public QObject {
  Q_OBJECT

  ElementCensus census_;  // first: it starts GStreamer with its tracer
  std::unique_ptr<LocalService> service_;
  QString code_;
  QString hostKey_;

  std::unique_ptr<Participant> join(const QString& name, bool host,
                                    std::shared_ptr<RecvTransportWatch>* watch = nullptr) {
    const QString base = service_->url();
    const QString code = code_;
    const std::optional<QString> hostKey = host ? std::optional(hostKey_) : std::nullopt;
    auto participant = joinWith([base, code, name, hostKey] { return passFor(base, code, name, hostKey); }, {},
                                [watch](std::shared_ptr<sfu::Client> client) -> std::shared_ptr<sfu::Client> {
                                  if (!watch)
                                    return client;
                                  *watch = std::make_shared<RecvTransportWatch>(client);
                                  return *watch;
                                });
    run(participant->meeting->start());
    return participant;
  }

 private Q_SLOTS:
  void initTestCase() {
    installFakeDevices();
    media::gst::warmUpWebRtc();
    service_ = std::make_unique<LocalService>();
    QVERIFY2(!service_->url().isEmpty(), qPrintable(service_->output()));
    const CreatedMeeting created = run(Api(service_->url()).createMeeting(QStringLiteral("Open day"), QString()));
    code_ = created.id;
    hostKey_ = created.hostKey;
  }

  void othersComeAndGoWhileMediaKeepsFlowing() {
    std::shared_ptr<RecvTransportWatch> watch;
    const auto ann = join(QStringLiteral("Ann"), true, &watch);
    const QString bob = QStringLiteral("Bob");
    // Ann receives two streams of every Bob, camera and microphone, one Bob at a time.
    constexpr int kMostConsumers = 2;
    constexpr int kCycles = 20;
    QStringList offered;
    // What Ann's transport holds in the first cycles, when nobody has left yet or just one Bob: the mark for the end.
    WebRtcRecvTransport::Footprint early;
    std::unique_ptr<Participant> last;
    // GStreamer elements alive in the process: all of Ann's, and Bob's while he is in.
    const auto kept = [this]() -> std::optional<long long> {
      const auto alive = census_.count();
      return alive ? std::optional(alive->elements) : std::nullopt;
    };
    long long mark = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      if (cycle == kCycles)
        ann->speakers.reset();
      last = join(bob, false);
      // From the second Bob on, his streams reach Ann over m-lines an earlier Bob left behind.
      QVERIFY2(framesFlow(*ann, bob, 3), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
      const auto transport = watch->recvTransport();
      QVERIFY(transport);
      const WebRtcRecvTransport::Footprint held = transport->footprint();
      offered << QStringLiteral("%1/%2").arg(held.offeredLines).arg(held.transceivers);
      QVERIFY2(held.offeredLines <= kMostConsumers + 1, qPrintable(offered.join(u' ')));
      QVERIFY2(held.transceivers <= kMostConsumers + 1, qPrintable(offered.join(u' ')));
      if (cycle <= 2) {
        early.jitterBuffers = std::max(early.jitterBuffers, held.jitterBuffers);
        early.records = std::max(early.records, held.records);
      }
      if (cycle == kCycles)
        break;
      last->meeting->leave();
      QVERIFY(QTest::qWaitFor([&] { return !ann->person(bob).has_value(); }, kMediaWait));
      last.reset();
      if (cycle == 2) {
        QTest::qWait(1000);
        QVERIFY(kept());
        mark = *kept();
      }
      if (cycle == kCycles - 1) {
        // Nothing of the Bobs who left stays alive in Ann's process, whoever might still hold it.
        QVERIFY2(QTest::qWaitFor([&] { return *kept() <= mark + 4; }, 5000),
                 qPrintable(QStringLiteral("%1 elements alive after cycle 2, %2 after cycle %3; last change: %4")
                                .arg(mark)
                                .arg(*kept())
                                .arg(cycle)
                                .arg(QString::fromStdString(census_.lastChange()))));
      }
    }
    qInfo() << "m-lines offered / transceivers after each join:" << offered.join(u' ');
    QVERIFY(framesFlow(*ann, bob));
    QVERIFY(framesFlow(*last, QStringLiteral("Ann")));
    QVERIFY2(QTest::qWaitFor([&] { return ann->speakers.peak() > 1000; }, kMediaWait),
             qPrintable(QString::number(ann->speakers.peak())));
    // Of the streams of every Bob who left nothing is left: no pad, no jitter buffer, no record (a late packet of one
    // who left is let go of within seconds). The server's own probing stream holds a jitter buffer all along.
    WebRtcRecvTransport::Footprint held;
    const bool settled = QTest::qWaitFor(
        [&] {
          held = watch->recvTransport()->footprint();
          return held.receivedPads <= kMostConsumers && held.jitterBuffers <= early.jitterBuffers &&
                 held.records <= early.records;
        },
        5000);
    QVERIFY2(settled, qPrintable(QStringLiteral("%1 pads, %2 jitter buffers (early %3), %4 records (early %5)")
                                     .arg(held.receivedPads)
                                     .arg(held.jitterBuffers)
                                     .arg(early.jitterBuffers)
                                     .arg(held.records)
                                     .arg(early.records)));
    qInfo() << "held at the end:" << held.receivedPads << "pads," << held.jitterBuffers << "jitter buffers,"
            << held.records << "records";
  }
};

QTEST_MAIN(TestE2eChurn)
#include "tst_e2e_churn.moc"
