// Two real meeting clients against the local meeting service: real webrtcbin transports to a real mediasoup worker,
// fake camera and microphone devices, ICE on loopback.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <memory>

#include "api.h"
#include "fake_devices.h"
#include "gst_capture_source.h"
#include "local_service.h"
#include "meeting.h"
#include "meeting_fixture.h"
#include "participant.h"
#include "tcp_relay.h"
#include "test_support.h"
#include "webrtc_client.h"
#include "webrtc_session.h"

using namespace zelvaro;
using namespace zelvaro::test;
using media::MediaKind;
using media::gst::ReceivedTrack;

namespace {

// Toggles `sender`'s camera and microphone and waits until `viewer` sees both as `off`.
bool toggleCamAndMicSeen(const Participant& sender, const QString& name, const Participant& viewer, bool off) {
  run(sender.meeting->toggleCam());
  run(sender.meeting->toggleMic());
  return QTest::qWaitFor(
      [&] {
        const std::optional<Person> seen = viewer.person(name);
        return seen && seen->camOff == off && seen->micMuted == off;
      },
      kMediaWait);
}

// A pass from the service whose signaling address points at the relay.
QCoro::Task<JoinPass> passThroughRelay(QString base, QString code, QString name, std::optional<QString> hostKey,
                                       quint16 relayPort) {
  const Api api(base);
  const QString noPasscode;
  JoinPass pass = co_await api.join(code, name, hostKey, noPasscode);
  QUrl media(pass.mediaUrl);
  media.setPort(relayPort);
  pass.mediaUrl = media.toString(QUrl::StripTrailingSlash);
  co_return JoinPass(pass);
}

// The real client, except that every transport record names a DTLS certificate other than the server's.
class WrongFingerprintClient : public sfu::Client {
 public:
  explicit WrongFingerprintClient(std::shared_ptr<sfu::Client> real) : real_(std::move(real)) {}
  std::unique_ptr<sfu::Device> createDevice() override { return std::make_unique<Device>(real_->createDevice()); }

 private:
  struct Device : sfu::Device {
    explicit Device(std::unique_ptr<sfu::Device> real) : real(std::move(real)) {}
    QCoro::Task<> load(QJsonObject capabilities) override { return real->load(std::move(capabilities)); }
    bool loaded() const override { return real->loaded(); }
    QJsonObject rtpCapabilities() const override { return real->rtpCapabilities(); }
    bool canProduce(MediaKind kind) const override { return real->canProduce(kind); }
    sfu::SendTransportPtr createSendTransport(QJsonObject record, sfu::ProducerDelivery onProducer) override {
      return real->createSendTransport(forged(record), std::move(onProducer));
    }
    sfu::RecvTransportPtr createRecvTransport(QJsonObject record, sfu::ConsumerDelivery onConsumer) override {
      return real->createRecvTransport(forged(record), std::move(onConsumer));
    }
    static QJsonObject forged(QJsonObject record) {
      const QString value = QStringList(32, QStringLiteral("AB")).join(u':');
      record.insert(QStringLiteral("dtlsParameters"),
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("auto")},
                                {QStringLiteral("fingerprints"),
                                 QJsonArray{QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("sha-256")},
                                                        {QStringLiteral("value"), value}}}}});
      return record;
    }
    std::unique_ptr<sfu::Device> real;
  };
  std::shared_ptr<sfu::Client> real_;
};

}  // namespace

class TestE2eMedia : public QObject {
  Q_OBJECT

  std::unique_ptr<LocalService> service_;
  std::unique_ptr<TcpRelay> relay_;
  QString code_;
  QString hostKey_;

  QString seenByServer() const {
    return QString::fromUtf8(QJsonDocument(service_->inspect(code_)).toJson(QJsonDocument::Indented));
  }

  // Joins as `name` (the host with the host key), with the camera and microphone of the fake devices. Signaling goes
  // through the relay, so a test can cut it.
  std::unique_ptr<Participant> join(const QString& name, bool host, bool forgedServer = false,
                                    media::gst::WebRtcOptions options = {}) {
    const QString base = service_->url();
    const QString code = code_;
    const std::optional<QString> hostKey = host ? std::optional(hostKey_) : std::nullopt;
    const quint16 relayPort = relay_->port();
    Meeting::PassFetcher fetch = [base, code, name, hostKey, relayPort] {
      return passThroughRelay(base, code, name, hostKey, relayPort);
    };
    auto participant = joinWith(fetch, options, [forgedServer](std::shared_ptr<sfu::Client> client) {
      return forgedServer ? std::make_shared<WrongFingerprintClient>(client) : client;
    });
    try {
      run(participant->meeting->start());
    } catch (const std::exception&) {
      // Against a forged server the certificate check fails the send transport, before or after the camera is
      // published: publishing may fail, while the meeting is joined either way.
      if (!forgedServer)
        throw;
    }
    return participant;
  }

 private Q_SLOTS:
  void initTestCase() {
    installFakeDevices();
    media::gst::warmUpWebRtc();
    service_ = std::make_unique<LocalService>();
    QVERIFY2(!service_->url().isEmpty(), qPrintable(service_->output()));
    const QUrl url(service_->url());
    relay_ = std::make_unique<TcpRelay>(url.host(), quint16(url.port()));
  }

  void init() {
    const CreatedMeeting created = run(Api(service_->url()).createMeeting(QStringLiteral("Standup"), QString()));
    code_ = created.id;
    hostKey_ = created.hostKey;
  }

  void exchangeAudioAndVideo() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY(QTest::qWaitFor([&] { return ann->person(QStringLiteral("Bob")).has_value(); }, kMediaWait));
    QVERIFY2(framesFlow(*ann, QStringLiteral("Bob")), qPrintable(seenByServer()));
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    // Each side starts from the keyframe the server sends every new consumer: a request of our own would hold up the
    // next receiver's first picture (the sender answers one request a second). One is allowed for a packet that a
    // busy machine lost on the way; a receiver that asks by reflex asks more often.
    for (const QString& name : {QStringLiteral("Ann"), QStringLiteral("Bob")})
      QVERIFY2(keyFrameRequestsOf(peerNamed(service_->inspect(code_), name)) <= 1, qPrintable(seenByServer()));
    QVERIFY2(QTest::qWaitFor([&] { return ann->speakers.peak() > 1000 && bob->speakers.peak() > 1000; }, kMediaWait),
             qPrintable(QStringLiteral("peaks %1 %2").arg(ann->speakers.peak()).arg(bob->speakers.peak())));

    // The camera reaches the server as three simulcast layers, each of them flowing.
    for (const QString& name : {QStringLiteral("Ann"), QStringLiteral("Bob")}) {
      QJsonArray streams;
      QVERIFY(QTest::qWaitFor(
          [&] {
            streams = producerOf(peerNamed(service_->inspect(code_), name), QStringLiteral("cam"))
                          .value(QLatin1StringView("streams"))
                          .toArray();
            int flowing = 0;
            for (const QJsonValue& stream : streams)
              flowing += stream.toObject().value(QLatin1StringView("packetCount")).toInt() > 0;
            return flowing == 3;
          },
          kMediaWait));
    }
  }

  void pauseAndResumeShowOnTheOtherSide() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    QVERIFY(toggleCamAndMicSeen(*ann, QStringLiteral("Ann"), *bob, true));
    // Paused means nothing is sent: the decoder stops.
    QTest::qWait(500);
    const quint64 paused = decodedFrom(*bob, QStringLiteral("Ann"));
    QTest::qWait(1000);
    QVERIFY(decodedFrom(*bob, QStringLiteral("Ann")) <= paused + 2);
    QVERIFY(toggleCamAndMicSeen(*ann, QStringLiteral("Ann"), *bob, false));
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
  }

  // Another camera chosen mid-meeting goes under the running producer: the other side keeps its consumer and its
  // picture, and nobody sees Ann leave and come back.
  void switchingTheCameraKeepsTheProducer() {
    installFakeDevices({.rearCamera = true});
    const auto restore = qScopeGuard([] { installFakeDevices(); });
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    const auto camProducer = [this] {
      return producerOf(peerNamed(service_->inspect(code_), QStringLiteral("Ann")), QStringLiteral("cam"))
          .value(QLatin1StringView("id"))
          .toString();
    };
    const QString producerBefore = camProducer();
    const std::optional<Person> annSeen = bob->person(QStringLiteral("Ann"));
    QVERIFY(annSeen);
    const sfu::ConsumerPtr consumerBefore = MeetingInspector{*bob->meeting}.consumerOf(annSeen->id, "cam");
    QVERIFY(consumerBefore);
    const media::TrackPtr oldCamera = ann->meeting->localStream()->firstOf(media::MediaKind::Video);
    const media::TrackPtr newCamera = switchCamera(*ann, QStringLiteral("Fake Rear Camera"));
    QVERIFY(oldCamera->stopped());
    QCOMPARE(MeetingInspector{*ann->meeting}.producer("cam")->track(), newCamera);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann"), 30), qPrintable(seenByServer()));
    QCOMPARE(camProducer(), producerBefore);
    QCOMPARE(MeetingInspector{*bob->meeting}.consumerOf(annSeen->id, "cam"), consumerBefore);
    QCOMPARE(ann->meeting->status(), Meeting::Status::Joined);
  }

  // The server forwards the layer Bob's tile asks for as it grows and shrinks; off screen his client decodes nothing,
  // and back on screen the picture returns.
  void receivedLayersFollowTheTile() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    const QString annId = bob->person(QStringLiteral("Ann"))->id;
    const QString consumerId = MeetingInspector{*bob->meeting}.consumerOf(annId, "cam")->id();
    const auto layers = [&](const char* which) {
      const QJsonObject layer = consumerNamed(peerNamed(service_->inspect(code_), QStringLiteral("Bob")), consumerId)
                                    .value(QLatin1StringView(which))
                                    .toObject();
      return layer.isEmpty() ? QStringLiteral("none")
                             : QStringLiteral("%1/%2")
                                   .arg(layer.value(QLatin1StringView("spatialLayer")).toInt())
                                   .arg(layer.value(QLatin1StringView("temporalLayer")).toInt());
    };
    const auto reaches = [&](const QString& expected) {
      return QTest::qWaitFor(
          [&] { return layers("preferredLayers") == expected && layers("currentLayers") == expected; }, kMediaWait);
    };
    bob->meeting->setVideoDemand(annId, VideoDemand{100, false, true});
    QVERIFY2(reaches("0/2"), qPrintable(layers("preferredLayers") + " " + layers("currentLayers")));
    bob->meeting->setVideoDemand(annId, VideoDemand{700, false, true});
    QVERIFY2(reaches("2/2"), qPrintable(layers("preferredLayers") + " " + layers("currentLayers")));
    bob->meeting->setVideoDemand(annId, VideoDemand{700, false, false});
    QVERIFY2(reaches("0/0"), qPrintable(layers("preferredLayers") + " " + layers("currentLayers")));
    const quint64 hidden = decodedFrom(*bob, QStringLiteral("Ann"));
    QTest::qWait(1000);
    QVERIFY(decodedFrom(*bob, QStringLiteral("Ann")) <= hidden + 1);
    bob->meeting->setVideoDemand(annId, VideoDemand{100, false, true});
    QVERIFY2(framesFlow(*bob, QStringLiteral("Ann")), qPrintable(seenByServer()));
    QVERIFY2(reaches("0/2"), qPrintable(layers("preferredLayers") + " " + layers("currentLayers")));
  }

  void screenShareReachesTheOtherSideAndStops() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    const std::vector<media::DesktopSource> sources = run(ann->capture->desktopSources());
    // The suite runs on a virtual screen of its own: an empty list is a broken listing, not a machine without screens.
    QVERIFY2(!sources.empty(), "no screen listed to share");
    run(ann->meeting->startScreenShare(sources.front()));
    QVERIFY(QTest::qWaitFor([&] { return ann->meeting->sharing(); }, kMediaWait));
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann"), 5, true));
    run(ann->meeting->stopScreenShare());
    QVERIFY(QTest::qWaitFor(
        [&] {
          const std::optional<Person> seen = bob->person(QStringLiteral("Ann"));
          return seen && !seen->screenStream;
        },
        kMediaWait));
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
  }

  void reconnectsAfterTheServerDropsTheChannel() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    // What Ann had going before the cut comes back with her: the raised hand and the shared screen.
    run(ann->meeting->toggleHand());
    const std::vector<media::DesktopSource> sources = run(ann->capture->desktopSources());
    const bool sharing = !sources.empty();
    if (sharing) {
      run(ann->meeting->startScreenShare(sources.front()));
      QVERIFY(QTest::qWaitFor([&] { return ann->meeting->sharing(); }, kMediaWait));
    }
    relay_->cutAll();
    QVERIFY(QTest::qWaitFor([&] { return bob->meeting->status() == MeetingStatus::Reconnecting; }, kMediaWait));
    QVERIFY(QTest::qWaitFor(
        [&] {
          return ann->meeting->status() == MeetingStatus::Joined && bob->meeting->status() == MeetingStatus::Joined;
        },
        kMediaWait * 2));
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    QVERIFY(framesFlow(*ann, QStringLiteral("Bob")));
    QVERIFY(QTest::qWaitFor(
        [&] {
          const std::optional<Person> seen = bob->person(QStringLiteral("Ann"));
          return seen && seen->handRaised;
        },
        kMediaWait));
    QVERIFY(ann->meeting->handRaised());
    if (sharing) {
      QVERIFY(framesFlow(*bob, QStringLiteral("Ann"), 5, true));
      QVERIFY(ann->meeting->sharing());
    }
  }

  void iceRestartsKeepMediaFlowing() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    MeetingInspector inspector{*ann->meeting};
    run(inspector.restartIce(true));
    run(MeetingInspector{*bob->meeting}.restartIce(false));
    // New checks with the new credentials: the server's side completes them again and media keeps flowing.
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const QJsonValue& peer : service_->inspect(code_).value(QLatin1StringView("peers")).toArray())
            for (const QJsonValue& transport : peer.toObject().value(QLatin1StringView("transports")).toArray())
              if (transport.toObject().value(QLatin1StringView("iceState")).toString() !=
                  QLatin1StringView("completed"))
                return false;
          return true;
        },
        kMediaWait));
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    QVERIFY(framesFlow(*ann, QStringLiteral("Bob")));
  }

  void lostConsentIsNoticed() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    // A server that answers nothing at all: webrtcbin would go on saying connected.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("heard nothing from the media server")));
    service_->freeze(true);
    QTest::qWait(11000);
    service_->freeze(false);
    // Back again, the ICE restarts the silence set off complete and media flows on.
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    QVERIFY(framesFlow(*ann, QStringLiteral("Bob")));
  }

  void quietTransportsStayConnected() {
    // The server owes a receive transport nothing while there is nothing to receive: alone in the meeting, or with
    // somebody whose camera and microphone are off. That quiet is no sign of a server gone.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("heard nothing from the media server")));
    media::gst::WebRtcOptions quick;
    quick.silenceLimit = std::chrono::milliseconds(1500);
    const auto ann = join(QStringLiteral("Ann"), true, false, quick);
    QTest::qWait(3000);
    const auto bob = join(QStringLiteral("Bob"), false, false, quick);
    QVERIFY(framesFlow(*ann, QStringLiteral("Bob")));
    QVERIFY(toggleCamAndMicSeen(*bob, QStringLiteral("Bob"), *ann, true));
    QTest::qWait(3000);
    bob->meeting->leave();
    QVERIFY(QTest::qWaitFor([&] { return !ann->person(QStringLiteral("Bob")).has_value(); }, kMediaWait));
    QTest::qWait(3000);
    QCOMPARE(ann->meeting->status(), MeetingStatus::Joined);
  }

  void aServerWithAnotherCertificateGetsNoMedia() {
    const auto bob = join(QStringLiteral("Bob"), false);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("DTLS certificate does not match its fingerprints")));
    const auto ann = join(QStringLiteral("Ann"), true, true);
    QVERIFY(QTest::qWaitFor([&] { return bob->person(QStringLiteral("Ann")).has_value(); }, kMediaWait));
    QTest::qWait(3000);
    QCOMPARE(decodedFrom(*bob, QStringLiteral("Ann")), quint64(0));
  }

  void hostEndsTheMeetingForAll() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    run(ann->meeting->endForAll());
    QCOMPARE(ann->meeting->endReason(), QStringLiteral("You ended the meeting"));
    QVERIFY(QTest::qWaitFor([&] { return bob->meeting->status() == MeetingStatus::Ended; }, kMediaWait));
    QCOMPARE(bob->meeting->endReason(), QStringLiteral("Ann ended the meeting"));
  }

  void staysConnectedPastTheServerConsentTimeout() {
    const auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    // The server gives up on a transport after 30 s without answered consent checks; twice that proves them.
    QTest::qWait(62000);
    for (const QJsonValue& peer : service_->inspect(code_).value(QLatin1StringView("peers")).toArray())
      for (const QJsonValue& transport : peer.toObject().value(QLatin1StringView("transports")).toArray())
        QCOMPARE(transport.toObject().value(QLatin1StringView("iceState")).toString(), QStringLiteral("completed"));
    QVERIFY(framesFlow(*bob, QStringLiteral("Ann")));
    QVERIFY(framesFlow(*ann, QStringLiteral("Bob")));
  }

  void disposeLeavesNothingRunning() {
    const int before = media::gst::WebRtcSession::live();
    auto ann = join(QStringLiteral("Ann"), true);
    const auto bob = join(QStringLiteral("Bob"), false);
    QVERIFY(framesFlow(*ann, QStringLiteral("Bob")));
    const media::StreamPtr own = ann->meeting->localStream();
    const media::StreamPtr seen = ann->person(QStringLiteral("Bob"))->camStream;
    QVERIFY(seen);
    QCOMPARE(media::gst::WebRtcSession::live(), before + 4);
    ann->meeting->dispose();
    QVERIFY(QTest::qWaitFor([&] { return media::gst::WebRtcSession::live() == before + 2; }, 5000));
    for (const media::TrackPtr& track : own->tracks())
      QVERIFY(track->stopped());
    QVERIFY(seen->firstOf(MediaKind::Video)->stopped());
    QCOMPARE(ann->capture->playout().playing(), 0);
  }
};

QTEST_MAIN(TestE2eMedia)
#include "tst_e2e_media.moc"
