// The Meeting measures its links while joined: each participant's media and the own uplink, rated, steadied and
// announced through their own signals, forgotten when the connection goes.
#include <QJsonObject>
#include <QTest>

#include "meeting_fixture.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

QString letter(LinkQuality quality) {
  return QString(QLatin1Char("UGFP"[int(quality)]));
}

sfu::LinkReport report(double loss, double roundTripMs, int bitrate = -1) {
  return sfu::LinkReport{loss, roundTripMs, bitrate, -1, -1};
}

// Joined with Bob (microphone, camera, screen) and Cid (microphone only). Every announced link change is logged as
// "up=G" or "<peer id>=<quality letter>", with the quality read when it was announced.
struct Linked {
  Linked() {
    f.script.peers = {
        MediaServerScript::peer("p1", "Bob", {{"m1", "mic", false}, {"v1", "cam", false}, {"s1", "screen", false}}),
        MediaServerScript::peer("p2", "Cid", {{"m2", "mic", false}})};
    QObject::connect(f.meeting.get(), &Meeting::uplinkQualityChanged,
                     [this] { log << "up=" + letter(f.meeting->uplinkQuality()); });
    QObject::connect(f.meeting.get(), &Meeting::linkQualityChanged,
                     [this](const QString& peerId) { log << peerId + '=' + letter(f.meeting->linkQuality(peerId)); });
    run(f.meeting->start());
    changesAtJoin = f.changes;
  }

  FakeConsumer& consumer(const QString& id) {
    for (const auto& consumer : f.sfu->recvTransports.back()->consumers)
      if (consumer->id() == id)
        return *consumer;
    qFatal("no consumer %s", qPrintable(id));
  }
  FakeSendTransport& send() { return *f.sfu->sendTransports.back(); }
  // Long enough for several polls.
  static void polls() { QTest::qWait(int(fastTimings().linkPoll.count()) * 6); }

  MeetingFixture f;
  QStringList log;
  int changesAtJoin = 0;
};

}  // namespace

class TestMeetingLinks : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void ratesEachParticipantAndTheUplink() {
    Linked l;
    Linked::polls();
    QVERIFY(l.log.isEmpty());  // nothing measured yet: nothing shown
    QCOMPARE(l.f.meeting->uplinkQuality(), LinkQuality::Unknown);

    l.consumer("c-v1").linkReport = report(0.10, 40);      // Bob's camera: poor
    l.consumer("c-m1").linkReport = report(0, 40);         // his microphone is not what counts while it runs
    l.consumer("c-s1").linkReport = report(0, 40, 10000);  // nor his screen
    l.consumer("c-m2").linkReport = report(0.03, 40);      // Cid's microphone: fair
    l.send().uplinkReport = sfu::LinkReport{0, 40, 2000000, 3, 3};
    QTRY_COMPARE(l.log.size(), 3);
    Linked::polls();
    // Once each, and only through the link signals.
    QCOMPARE(l.log, (QStringList{"up=G", "p1=P", "p2=F"}));
    QCOMPARE(l.f.changes, l.changesAtJoin);

    // A participant who left is forgotten without an announcement: their tile is gone.
    l.f.inspect().notify("peerLeft", QJsonObject{{"peerId", "p2"}});
    QTRY_COMPARE(l.f.meeting->linkQuality("p2"), LinkQuality::Unknown);
    QCOMPARE(l.log.size(), 3);
  }

  void ratesWhatFlows() {
    Linked l;
    // Bob's camera arrives with heavy loss; his microphone is fine.
    l.consumer("c-v1").linkReport = report(0.10, 40);
    l.consumer("c-m1").linkReport = report(0, 40);
    QTRY_COMPARE(l.f.meeting->linkQuality("p1"), LinkQuality::Poor);
    // His camera paused (nothing flows on it): his microphone tells.
    l.f.inspect().notify("consumerPaused", QJsonObject{{"consumerId", "c-v1"}, {"paused", true}});
    QTRY_COMPARE(l.f.meeting->linkQuality("p1"), LinkQuality::Good);

    // An uplink that carries only the bottom of the camera's three layers is poor for the camera, plenty for sound.
    l.send().uplinkReport = sfu::LinkReport{0, 40, 100000, 3, 1};
    QTRY_COMPARE(l.f.meeting->uplinkQuality(), LinkQuality::Poor);
    run(l.f.meeting->toggleCam());
    QTRY_COMPARE(l.f.meeting->uplinkQuality(), LinkQuality::Good);
  }

  void forgetsOnReconnectionAndLeave() {
    Linked l;
    l.send().uplinkReport = report(0.2, 40);
    l.consumer("c-m1").linkReport = report(0, 40);
    l.consumer("c-v1").linkReport = report(0, 40);
    QTRY_COMPARE(l.log.size(), 2);
    QCOMPARE(l.log, (QStringList{"up=P", "p1=G"}));

    // The connection drops: what was shown goes at once, and the new connection starts from nothing.
    l.f.connection(0)->drop();
    QTRY_COMPARE(l.f.sfu->sendTransports.size(), size_t(2));
    QTRY_COMPARE(l.f.meeting->status(), MeetingStatus::Joined);
    QCOMPARE(l.log, (QStringList{"up=P", "p1=G", "up=U", "p1=U"}));
    Linked::polls();
    QCOMPARE(l.log.size(), 4);
    l.send().uplinkReport = report(0.05, 40);
    QTRY_COMPARE(l.f.meeting->uplinkQuality(), LinkQuality::Fair);

    l.f.meeting->leave();
    QCOMPARE(l.f.meeting->uplinkQuality(), LinkQuality::Unknown);
    QCOMPARE(l.log.last(), "up=U");
    const qsizetype announced = l.log.size();
    l.f.meeting->dispose();
    Linked::polls();
    QCOMPARE(l.log.size(), announced);
  }
};

QTEST_GUILESS_MAIN(TestMeetingLinks)
#include "tst_meeting_links.moc"
