// Two real meeting clients on the far side of a network link from the local meeting service: the test runs inside the
// client-side namespace of a pair that in_netns.sh made, starts the service on the other side, and shapes, cuts and
// restores the link between them.
#include <gst/rtp/rtp.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <mutex>

#include "api.h"
#include "fake_devices.h"
#include "local_service.h"
#include "meeting_fixture.h"
#include "participant.h"
#include "test_support.h"
#include "webrtc_client.h"
#include "webrtc_consumer.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

QString environment(const char* name) {
  return qEnvironmentVariable(name);
}

// Drives the link with scripts/netns: `shape --up 300kbit`, `blackout on`, ...
bool link(const QStringList& arguments) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedChannels);
  tool.start(environment("ZELVARO_NETNS_TOOL"),
             QStringList{arguments.first(), environment("NETNS_NAME")} + arguments.mid(1));
  return tool.waitForFinished(15000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The RTP timestamps and arrival times of one received stream, read where it enters the track's own pipeline.
class RtpClock {
 public:
  explicit RtpClock(const sfu::ConsumerPtr& consumer) {
    auto* received = dynamic_cast<media::gst::WebRtcConsumer*>(consumer.get());
    pad_ = received ? gst_element_get_static_pad(received->track()->input(), "src") : nullptr;
    if (pad_)
      probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, &RtpClock::onBuffer, this, nullptr);
  }
  ~RtpClock() {
    if (pad_) {
      gst_pad_remove_probe(pad_, probe_);
      gst_object_unref(pad_);
    }
  }

  struct Packet {
    quint16 sequence;
    quint32 timestamp;
    qint64 arrivalUs;
  };
  std::vector<Packet> packets() const {
    const std::lock_guard hold(lock_);
    return packets_;
  }

 private:
  static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<RtpClock*>(data);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
      const std::lock_guard hold(self->lock_);
      self->packets_.push_back(
          {gst_rtp_buffer_get_seq(&rtp), gst_rtp_buffer_get_timestamp(&rtp), self->clock_.nsecsElapsed() / 1000});
      gst_rtp_buffer_unmap(&rtp);
    }
    return GST_PAD_PROBE_OK;
  }

  GstPad* pad_ = nullptr;
  gulong probe_ = 0;
  QElapsedTimer clock_ = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  mutable std::mutex lock_;
  std::vector<Packet> packets_;
};

// The bit rate the server receives on one simulcast layer of a participant's camera.
int layerBitrate(const QJsonObject& peer, const QString& rid) {
  for (const QJsonValue& stream : producerOf(peer, QStringLiteral("cam")).value(QLatin1StringView("streams")).toArray())
    if (stream.toObject().value(QLatin1StringView("rid")).toString() == rid)
      return stream.toObject().value(QLatin1StringView("bitrate")).toInt();
  return 0;
}

}  // namespace

class TestE2eNetwork : public QObject {
  Q_OBJECT

  std::unique_ptr<LocalService> service_;
  QString code_;
  QString hostKey_;

  QString seenByServer() const {
    return QString::fromUtf8(QJsonDocument(service_->inspect(code_)).toJson(QJsonDocument::Indented));
  }

  std::unique_ptr<Participant> join(const QString& name, bool host) {
    const QString base = service_->url();
    const QString code = code_;
    const std::optional<QString> hostKey = host ? std::optional(hostKey_) : std::nullopt;
    auto participant = joinWith([base, code, name, hostKey] { return Api(base).join(code, name, hostKey, QString()); });
    run(participant->meeting->start());
    return participant;
  }

  QString idOf(const Participant& viewer, const QString& name) const {
    const std::optional<Person> person = viewer.person(name);
    return person ? person->id : QString();
  }

 private Q_SLOTS:
  void initTestCase() {
    if (environment("NETNS_SVC").isEmpty())
      QSKIP("runs inside a namespace pair: tests/e2e/in_netns.sh");
    installFakeDevices();
    media::gst::warmUpWebRtc();
    service_ = std::make_unique<LocalService>(environment("NETNS_SVC_IP"), environment("NETNS_SVC"));
    QVERIFY2(!service_->url().isEmpty(), qPrintable(service_->output()));
  }

  void init() {
    QVERIFY(link({QStringLiteral("shape"), QStringLiteral("--up"), QStringLiteral("none"), QStringLiteral("--down"),
                  QStringLiteral("none")}));
    QVERIFY(link({QStringLiteral("blackout"), QStringLiteral("off")}));
    QVERIFY(link({QStringLiteral("loss"), QStringLiteral("0")}));
    const CreatedMeeting created = run(Api(service_->url()).createMeeting(QStringLiteral("Standup"), QString()));
    code_ = created.id;
    hostKey_ = created.hostKey;
  }

  void audioTimestampsFollowTheMediaClock() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    const sfu::ConsumerPtr audio =
        MeetingInspector{*bob->meeting}.consumerOf(idOf(*bob, QStringLiteral("Ann")), QStringLiteral("mic"));
    QVERIFY(audio);
    const RtpClock clock(audio);
    QVERIFY(QTest::qWaitFor([&] { return clock.packets().size() >= 250; }, kMediaWait));
    const std::vector<RtpClock::Packet> packets = clock.packets();
    // One Opus frame of 20 ms is 960 samples: every step between neighbours is exactly that, and over the whole run
    // the timestamps advance with the time that passed. Stamped on delivery, steps wandered from 1015 to 1032 and
    // the stream ran ahead of the clock; a receiver then conceals and lets its jitter buffer grow.
    int steps = 0;
    int irregular = 0;
    for (std::size_t i = 1; i < packets.size(); ++i) {
      if (quint16(packets[i - 1].sequence + 1) != packets[i].sequence)
        continue;
      ++steps;
      irregular += packets[i].timestamp - packets[i - 1].timestamp != 960;
    }
    const double media = double(packets.back().timestamp - packets.front().timestamp) / 48.0;
    const double wall = double(packets.back().arrivalUs - packets.front().arrivalUs) / 1000.0;
    qInfo() << "audio steps" << steps << "irregular" << irregular << "media ms" << media << "wall ms" << wall;
    QVERIFY(steps > 200);
    // A few steps may differ where a busy machine made the capture skip; stamped on delivery, nearly all did.
    QVERIFY2(irregular * 20 <= steps, qPrintable(QStringLiteral("%1 of %2 steps irregular").arg(irregular).arg(steps)));
    QVERIFY2(std::abs(media - wall) < 0.02 * wall,
             qPrintable(QStringLiteral("media %1 ms, wall %2 ms").arg(media).arg(wall)));
  }

  void everyCameraLayerRepairsItsLosses() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    // The camera starts with its smallest layer and adds the others as the uplink estimate climbs: all three first.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   const QJsonObject peer = peerNamed(service_->inspect(code_), QStringLiteral("Ann"));
                   return layerBitrate(peer, QStringLiteral("r0")) > 0 &&
                          layerBitrate(peer, QStringLiteral("r1")) > 0 && layerBitrate(peer, QStringLiteral("r2")) > 0;
                 },
                 kMediaWait),
             qPrintable(seenByServer()));
    QVERIFY(link({QStringLiteral("loss"), QStringLiteral("5")}));
    // The server asks for what it missed, and each layer answers on its own repair stream.
    const auto repaired = [&] {
      const QJsonArray streams =
          producerOf(peerNamed(service_->inspect(code_), QStringLiteral("Ann")), QStringLiteral("cam"))
              .value(QLatin1StringView("streams"))
              .toArray();
      int layers = 0;
      for (const QJsonValue& stream : streams)
        layers += stream.toObject().value(QLatin1StringView("packetsRepaired")).toInt() > 0;
      return layers == 3;
    };
    const bool allRepair = QTest::qWaitFor(repaired, kMediaWait);
    QVERIFY(link({QStringLiteral("loss"), QStringLiteral("0")}));
    QVERIFY2(allRepair, qPrintable(seenByServer()));
  }

  void mediaReturnsSoonAfterABlackout() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    // Longer than the media's own silence limit (8 s, then ICE restarts), shorter than what takes the signaling
    // channel for dead (a ping unanswered for 15 s): the meeting rides it out without reconnecting.
    QVERIFY(link({QStringLiteral("blackout"), QStringLiteral("on")}));
    QTest::qWait(10000);
    const quint64 before = decodedFrom(*bob, QStringLiteral("Ann"));
    QVERIFY(link({QStringLiteral("blackout"), QStringLiteral("off")}));
    QElapsedTimer back;
    back.start();
    // Pictures flow again within seconds of the path's return, with nobody doing anything.
    QVERIFY2(QTest::qWaitFor([&] { return decodedFrom(*bob, QStringLiteral("Ann")) >= before + 5; }, kMediaWait),
             qPrintable(seenByServer()));
    // About a second and a half here, a tenth of a second at an unimpaired receiver (bench/net): both clients are
    // behind this blackout, so the server's estimate of the receiver's own downlink has to come back too, and a busy
    // machine stretches it. The ICE restarts asked for during the cut travel on the signaling channel, itself behind
    // the cut: when TCP's back-off brings their answers after the path has come back, the restart costs another few
    // seconds (7.7 s seen once).
    qInfo() << "video back after" << back.elapsed() << "ms";
    QVERIFY2(back.elapsed() <= 10000, qPrintable(QStringLiteral("%1 ms").arg(back.elapsed())));
    QCOMPARE(ann->meeting->status(), Meeting::Status::Joined);
  }

  // A picture that needs every bit there is (sensor noise at its worst) gets, on an open link, what the uplink control
  // gives each layer: every one of them reaches the server at 80 % of its encoder's most at least. An encoder that
  // starves its layer, a pacer that holds it back or an estimate stuck below the full layer shows here.
  void everyLayerReachesItsTargetOnAnOpenLink() {
    installFakeDevices({.rearCamera = true});
    const auto restore = qScopeGuard([] { installFakeDevices(); });
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    switchCamera(*ann, QStringLiteral("Fake Rear Camera"));
    const std::vector<std::pair<QString, int>> targets = {
        {QStringLiteral("r0"), 150000}, {QStringLiteral("r1"), 500000}, {QStringLiteral("r2"), 1200000}};
    const auto reached = [&] {
      const QJsonObject peer = peerNamed(service_->inspect(code_), QStringLiteral("Ann"));
      return std::all_of(targets.begin(), targets.end(),
                         [&](const auto& layer) { return layerBitrate(peer, layer.first) >= layer.second * 8 / 10; });
    };
    QVERIFY2(QTest::qWaitFor(reached, kMediaWait), qPrintable(seenByServer()));
  }

  void aCollapsedUplinkStopsTheTopLayerUntilItRecovers() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    const QString top = QStringLiteral("r2");
    QVERIFY2(QTest::qWaitFor(
                 [&] { return layerBitrate(peerNamed(service_->inspect(code_), QStringLiteral("Ann")), top) > 0; },
                 kMediaWait),
             qPrintable(seenByServer()));
    QVERIFY(link({QStringLiteral("shape"), QStringLiteral("--up"), QStringLiteral("300kbit")}));
    // The server's per-layer bit rate is measured over its last second or so.
    QVERIFY2(QTest::qWaitFor(
                 [&] { return layerBitrate(peerNamed(service_->inspect(code_), QStringLiteral("Ann")), top) == 0; },
                 kMediaWait),
             qPrintable(seenByServer()));
    // The picture goes on from the layers left.
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    QVERIFY(link({QStringLiteral("shape"), QStringLiteral("--up"), QStringLiteral("none")}));
    QElapsedTimer back;
    back.start();
    // With no prober, the way back up is the estimate's climb towards the rate it had before the collapse (threefold a
    // second once the last failed climb's wait is over, the layers it turns on one second apart being the probe): a
    // few seconds here (the simulated links of tst_bandwidth_estimator hold it to 5 s), longer on a busy machine where
    // a false overuse doubles the wait.
    QVERIFY2(QTest::qWaitFor(
                 [&] { return layerBitrate(peerNamed(service_->inspect(code_), QStringLiteral("Ann")), top) > 0; },
                 3 * kMediaWait),
             qPrintable(seenByServer()));
    qInfo() << "top layer back after" << back.elapsed() << "ms";
  }
};

QTEST_GUILESS_MAIN(TestE2eNetwork)
#include "tst_e2e_network.moc"
