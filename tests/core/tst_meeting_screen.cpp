/*
 * Tests screen sharing on a joined meeting through the fixture's fake display capture, fake media
 * server transports and scripted server connection. Each test builds a Joined, drives
 * startScreenShare and stopScreenShare with run, and then checks sharing(), screenStream(), the
 * fixture's change counter, whether capture tracks were stopped, and what was produced or sent to
 * the server. Where a test closes the display gate, the capture stays open until the gate is
 * fulfilled, so a second call can arrive mid-start. Background records how that pending start
 * ended.
 */
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "meeting_fixture.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

const media::DesktopSource screenOne{"screen:1", "Screen 1", false};
const media::DesktopSource editor{"window:7", "Editor", true};

// A joined meeting without own camera or microphone, so that the screen is the only producer.
struct Joined {
  // start() runs to completion in the constructor, so every test begins in a joined meeting.
  Joined() : f(nullptr) { run(f.meeting->start()); }
  MeetingFixture f;
};

// Runs a task without waiting for it and records how it ended.
struct Background {
  bool done = false;
  std::optional<QString> failure;
};

// done is set only after the task returns or throws a UserError, so tests poll done and the
// Background must outlive the task; any other exception is not caught here.
QCoro::Task<> inBackground(QCoro::Task<> task, Background* result) {
  try {
    co_await std::move(task);
  } catch (const UserError& e) {
    result->failure = e.message;
  }
  result->done = true;
}

}  // namespace

class TestMeetingScreen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sharingPublishesOneLayer() {
    Joined joined;
    MeetingFixture& f = joined.f;
    const int changes = f.changes;
    run(f.meeting->startScreenShare(editor));
    QCOMPARE(f.display->requested, QStringList{"window:7"});
    QVERIFY(f.meeting->sharing());
    QCOMPARE(f.meeting->screenStream(), media::StreamPtr(f.display->opened.at(0)));
    QCOMPARE(f.changes, changes + 1);  // announced once, when the share runs

    const sfu::ProduceOptions& produced = f.sfu->sendTransports.at(0)->produced.at(0);
    QCOMPARE(produced.source, QStringLiteral("screen"));
    QCOMPARE(produced.track, f.display->opened.at(0)->firstOf(media::MediaKind::Video));
    // The share goes out as a single encoding capped at 1.5 Mbit/s with scalability mode L1T3, one
    // spatial layer with three temporal layers, and with no codec options.
    QCOMPARE(produced.encodings, (QJsonArray{QJsonObject{{"maxBitrate", 1500000}, {"scalabilityMode", "L1T3"}}}));
    QVERIFY(produced.codecOptions.isEmpty());
    QCOMPARE(produced.appData, (QJsonObject{{"source", "screen"}}));
    // The same appData reaches the server in the produce request on the first connection.
    QCOMPARE(MediaServerScript::dataOf(*f.connection(0), "produce").value("appData").toObject(),
             (QJsonObject{{"source", "screen"}}));
    QCOMPARE(f.inspect().producer("screen")->id(), QStringLiteral("p-screen"));
  }

  void stoppingEndsCaptureAndProducer() {
    Joined joined;
    MeetingFixture& f = joined.f;
    run(f.meeting->startScreenShare(screenOne));
    const sfu::ProducerPtr producer = f.inspect().producer("screen");
    const int changes = f.changes;
    run(f.meeting->stopScreenShare());
    QVERIFY(!f.meeting->sharing());
    QVERIFY(!f.meeting->screenStream());
    QCOMPARE(f.changes, changes + 1);
    // Stopping ends the capture track, closes the producer and sends closeProducer with that
    // producer's id.
    QVERIFY(f.display->opened.at(0)->tracks().at(0)->stopped());
    QVERIFY(producer->closed());
    QVERIFY(!f.inspect().producer("screen"));
    QCOMPARE(MediaServerScript::dataOf(*f.connection(0), "closeProducer"), (QJsonObject{{"producerId", "p-screen"}}));
  }

  void stoppingWhenNothingIsShared() {
    Joined joined;
    MeetingFixture& f = joined.f;
    const qsizetype sent = f.methods().size();
    const int changes = f.changes;
    // With nothing shared, stopping still announces one change but sends no request.
    run(f.meeting->stopScreenShare());
    QVERIFY(!f.meeting->sharing());
    QCOMPARE(f.changes, changes + 1);
    QCOMPARE(f.methods().size(), sent);
  }

  void startWhileSharingDoesNothing() {
    Joined joined;
    MeetingFixture& f = joined.f;
    run(f.meeting->startScreenShare(screenOne));
    const int changes = f.changes;
    run(f.meeting->startScreenShare(editor));
    // The second start requests no capture and announces nothing, even though its source differs.
    QCOMPARE(f.display->requested, QStringList{"screen:1"});
    QCOMPARE(f.changes, changes);
  }

  void aSecondStartWhileTheFirstOpensDoesNothing() {
    Joined joined;
    MeetingFixture& f = joined.f;
    // The gate holds the first capture open, so the second start arrives while the first is still
    // waiting.
    f.display->gate = OneShot<bool>::create();
    Background first;
    inBackground(f.meeting->startScreenShare(screenOne), &first);
    run(f.meeting->startScreenShare(editor));
    f.display->gate->fulfil(true);
    QTRY_VERIFY(first.done);
    QCOMPARE(f.display->requested, QStringList{"screen:1"});  // no second capture left running unseen
    QVERIFY(f.meeting->sharing());
  }

  void startWhileReconnectingDoesNothing() {
    Joined joined;
    MeetingFixture& f = joined.f;
    // The high failPasses together with the dropped connection keeps the meeting in Reconnecting
    // while the start is tried.
    f.failPasses = 1000;
    f.connection(0)->drop();
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Reconnecting);
    const int changes = f.changes;
    run(f.meeting->startScreenShare(screenOne));
    QVERIFY(f.display->requested.isEmpty());
    QCOMPARE(f.changes, changes);
    // A start during reconnection is silent: no capture request, no change and no flash message.
    QVERIFY(!f.meeting->flash().has_value());
  }

  void aRefusedCaptureChangesNothing() {
    Joined joined;
    MeetingFixture& f = joined.f;
    f.display->refuse = true;
    const int changes = f.changes;
    // A refused capture surfaces as a user-facing message and leaves nothing held, announced or
    // produced.
    QCOMPARE(failureOf(f.meeting->startScreenShare(screenOne)), QStringLiteral("The shared window was closed."));
    QVERIFY(!f.meeting->sharing());
    QVERIFY(!f.meeting->screenStream());
    QCOMPARE(f.changes, changes);
    QVERIFY(f.sfu->sendTransports.at(0)->produced.isEmpty());
  }

  void aProducerTimeOutKeepsTheCapture() {
    Joined joined;
    MeetingFixture& f = joined.f;
    // With producers never delivered, the start waits out the mediaDelivered timeout; for example,
    // a 1000 ms timeout passes the elapsed check from 900 ms.
    f.sfu->deliverProducers = false;
    const int changes = f.changes;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureOf(f.meeting->startScreenShare(screenOne)), QStringLiteral("Couldn't start sending your screen."));
    // A coarse timer may fire up to 5 % early, and a busy machine measures its start late.
    QVERIFY(clock.elapsed() >= fastTimings().mediaDelivered.count() * 90 / 100);
    // After the timeout the capture is still held and running, yet sharing() is false and no
    // change was announced.
    QCOMPARE(f.meeting->screenStream(), media::StreamPtr(f.display->opened.at(0)));
    QVERIFY(!f.display->opened.at(0)->tracks().at(0)->stopped());
    QVERIFY(!f.meeting->sharing());
    QCOMPARE(f.changes, changes);

    // A new start replaces the capture left behind instead of leaving it running unseen.
    f.sfu->deliverProducers = true;
    run(f.meeting->startScreenShare(editor));
    QVERIFY(f.display->opened.at(0)->tracks().at(0)->stopped());
    QCOMPARE(f.meeting->screenStream(), media::StreamPtr(f.display->opened.at(1)));
    QVERIFY(f.meeting->sharing());
  }

  void stopWhileTheCaptureOpensWins() {
    Joined joined;
    MeetingFixture& f = joined.f;
    f.display->gate = OneShot<bool>::create();
    Background start;
    inBackground(f.meeting->startScreenShare(screenOne), &start);
    // The stop lands while the capture is still opening; once it opens, its track is stopped and
    // nothing is produced.
    run(f.meeting->stopScreenShare());
    f.display->gate->fulfil(true);
    QTRY_VERIFY(start.done);
    QVERIFY(!f.meeting->sharing());
    QVERIFY(!f.meeting->screenStream());
    QVERIFY(f.display->opened.at(0)->tracks().at(0)->stopped());
    QVERIFY(f.sfu->sendTransports.at(0)->produced.isEmpty());
  }

  void aShareProducedAgainAfterAReconnectionCanBeStopped() {
    Joined joined;
    MeetingFixture& f = joined.f;
    run(f.meeting->startScreenShare(screenOne));
    f.connection(0)->drop();
    // After the drop the server sees a second connection, and the screen is produced again on it
    // from the same, still-running capture.
    QTRY_COMPARE(f.server.connections.size(), 2);
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QTRY_VERIFY(f.inspect().producer("screen"));
    QVERIFY(f.meeting->sharing());
    QVERIFY(!f.display->opened.at(0)->tracks().at(0)->stopped());

    run(f.meeting->stopScreenShare());
    QVERIFY(f.display->opened.at(0)->tracks().at(0)->stopped());
    // closeProducer goes out on the new connection, and a later start produces again under the
    // same id.
    QVERIFY(f.methods(1).contains("closeProducer"));
    run(f.meeting->startScreenShare(editor));
    QVERIFY(f.meeting->sharing());
    QCOMPARE(f.inspect().producer("screen")->id(), QStringLiteral("p-screen"));
  }

  void theEndStopsTheCaptureAndKeepsTheFlag() {
    Joined joined;
    MeetingFixture& f = joined.f;
    run(f.meeting->startScreenShare(screenOne));
    // Leaving stops the capture track while sharing() still reports true.
    f.meeting->leave();
    QVERIFY(f.display->opened.at(0)->tracks().at(0)->stopped());
    QVERIFY(f.meeting->sharing());
  }
};

QTEST_GUILESS_MAIN(TestMeetingScreen)
#include "tst_meeting_screen.moc"
