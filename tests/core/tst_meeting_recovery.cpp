/*
 * Tests how Meeting ends or reconnects when its signaling connection closes, drops, goes silent or
 * fails during start, and how the reconnection loop is timed. A FakeMediaServer answers from a
 * script whose intercept, failing and silent lists let a case refuse, silence or close on a chosen
 * request. The fixture records each pass fetch time, the attempt number at each pass, the statuses
 * and the changed count. startInBackground runs start() without awaiting it, so a case can inject
 * a close, a drop or a leave while it is pending and then read how it finished. Cases check end
 * reasons by close code and reason, teardown after failures, republished tracks, restored hand and
 * screen share, ICE restarts and the isolation of earlier attempts.
 */
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "meeting_fixture.h"
#include "tcp_relay.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Runs start() without waiting for it and records how it ended.
struct Started {
  // These fields are written by startInBackground and polled by the case. done becomes true after
  // either outcome.
  bool done = false;
  std::optional<QString> failure;
  std::optional<MeetingStatus> statusAtFailure;  // what the room reads when the failure reaches it
};

// QPointer tracks a meeting destroyed mid-start, as in
// aMeetingDestroyedMidAttemptLeavesNothingRunning, so the status is read only while it exists.
// Only UserError is caught. The returned task is not awaited, so the case polls done instead, and
// started must outlive the task.
QCoro::Task<> startInBackground(Meeting& meeting, Started* started) {
  const QPointer<Meeting> alive(&meeting);
  try {
    co_await meeting.start();
  } catch (const UserError& e) {
    started->failure = e.message;
    if (alive)
      started->statusAtFailure = alive->status();
  }
  started->done = true;
}

// The request's id, for an intercept that answers itself.
int idOf(const QJsonObject& request) {
  // The reply must carry the request's id so the pending request on the meeting's side settles.
  return request.value("id").toInt();
}

// A connection counts only while open, so a torn-down attempt that left its socket open would show
// here.
int openConnections(const FakeMediaServer& server) {
  int open = 0;
  for (const FakeMediaConnection* connection : server.connections)
    open += connection->isOpen() ? 1 : 0;
  return open;
}

// Answers a request of `method` on the connection with index `index` by `act` instead of the script.
template <typename Act>
void onRequest(MeetingFixture& f, int index, const QString& method, Act act) {
  // Only one intercept is kept at a time, so this replaces any earlier one. Other connections and
  // methods return false and fall through to the script. The index is the position in
  // server.connections: 0 is the first start and 1 is the first reconnection attempt. f is
  // captured by reference, so the fixture must outlive any request.
  f.script.intercept = [&f, index, method, act](FakeMediaConnection& connection, const QJsonObject& request) {
    if (f.server.connections.indexOf(&connection) != index || request.value("method").toString() != method)
      return false;
    act(connection, request);
    return true;
  };
}

}  // namespace

class TestMeetingRecovery : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Both the code and the reason decide. "removed by host" ends the meeting with either 1000 or
  // 4001, and any other text with 4001 gives the general end. A 1000 with an empty reason or a
  // 4000 with another reason reconnects instead, as in otherClosesStartTheLoop.
  void closesThatEndTheMeeting_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("endReason");
    const QString removed = QStringLiteral("The host removed you from the meeting");
    QTest::newRow("removed by host, normal code") << 1000 << "removed by host" << removed;
    QTest::newRow("removed by host, code 4001") << 4001 << "removed by host" << removed;
    QTest::newRow("replaced by a new connection") << 4000 << "replaced by a new connection"
                                                  << "You joined from another device";
    QTest::newRow("code 4001 without reason") << 4001 << ""
                                              << "The meeting has ended";
    QTest::newRow("code 4001 with another reason") << 4001 << "bye"
                                                   << "The meeting has ended";
  }
  void closesThatEndTheMeeting() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    MeetingFixture f;
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {})};
    run(f.meeting->start());
    f.connection(0)->closeWith(code, reason);
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Ended);
    QTEST(f.meeting->endReason().value_or("none"), "endReason");
    QVERIFY(f.meeting->people().isEmpty());
    // Everything is torn down: local tracks stopped, both transports closed, the channel released.
    // Waiting five first pauses with still one pass and one connection shows that no reconnection
    // follows.
    for (const auto& track : f.localStream->tracks())
      QVERIFY(track->stopped());
    QVERIFY(f.sfu->sendTransports.at(0)->closed());
    QVERIFY(f.sfu->recvTransports.at(0)->closed());
    QVERIFY(!f.inspect().signaling());
    QTest::qWait(fastTimings().reconnectPauses[0].count() * 5);
    QCOMPARE(f.passTimes.size(), 1);  // no reconnection
    QCOMPARE(f.server.connections.size(), 1);
  }

  void otherClosesStartTheLoop_data() {
    QTest::addColumn<int>("code");  // 0: the connection drops without a close frame
    QTest::addColumn<QString>("reason");
    QTest::newRow("dropped") << 0 << "";
    QTest::newRow("normal close") << 1000 << "";
    QTest::newRow("other code and reason") << 4000 << "server restart";
  }
  void otherClosesStartTheLoop() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    MeetingFixture f;
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {})};
    run(f.meeting->start());
    // The values are recorded inside the changed handler because both states last only moments:
    // the people count at the first Reconnecting announcement, and whether "Reconnected" appeared
    // together with Joined.
    std::optional<qsizetype> peopleWhenReconnecting;
    // Read as it happens: the banner lasts a moment only with the short test timings.
    bool reconnectedShown = false;
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      if (f.meeting->status() == MeetingStatus::Reconnecting && !peopleWhenReconnecting)
        peopleWhenReconnecting = f.meeting->people().size();
      if (f.meeting->flash() == QStringLiteral("Reconnected"))
        reconnectedShown = f.meeting->status() == MeetingStatus::Joined;
    });
    // closedAt and passTimes come from the same fixture clock, so their difference is the pause
    // before the second pass.
    const qint64 closedAt = f.clock.elapsed();
    if (code)
      f.connection(0)->closeWith(code, reason);
    else
      f.connection(0)->drop();
    QTRY_VERIFY(peopleWhenReconnecting.has_value());
    QCOMPARE(*peopleWhenReconnecting, 0);
    QVERIFY(f.sfu->sendTransports.at(0)->closed());
    QTRY_COMPARE(f.passTimes.size(), 2);
    // The second pass may not come before 95% of the first pause. The margin covers coarse timers
    // that fire a little early.
    QVERIFY(f.passTimes[1] - closedAt >= fastTimings().reconnectPauses[0].count() * 95 / 100);
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QCOMPARE(f.meeting->people().size(), 1);
    QVERIFY(reconnectedShown);
    QTRY_VERIFY(!f.meeting->flash().has_value());
    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
  }

  // Each row fails start() at a different step. A drop while join is pending gives "disconnected",
  // a refused produce after the join gives the microphone message, and an unanswered join times
  // out.
  void aFailedStartLeavesNothingRunning_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("dropped during the join") << "drop join"
                                             << "disconnected";
    QTest::newRow("refused produce, already joined") << "refuse produce"
                                                     << "Couldn't start sending your microphone.";
    QTest::newRow("unanswered join") << "silent join"
                                     << "join timed out";
  }
  void aFailedStartLeavesNothingRunning() {
    QFETCH(QString, failure);
    MeetingFixture f(captureStream(true, true));
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {{"b-mic", "mic", false}})};
    // Each failure is injected differently: an intercept drops the socket, the failing list
    // refuses the request, and the silent list never answers.
    if (failure == "drop join")
      onRequest(f, 0, "join", [](FakeMediaConnection& connection, const QJsonObject&) { connection.drop(); });
    else if (failure == "refuse produce")
      f.script.failing << "produce";
    else
      f.script.silent << "join";
    Started started;
    startInBackground(*f.meeting, &started);
    QTRY_VERIFY_WITH_TIMEOUT(started.done, 5000);
    QTEST(started.failure.value_or("none"), "message");
    // The status read at the moment of failure must not be Ended, so the room can show its own
    // failure view with the message.
    QVERIFY(*started.statusAtFailure != MeetingStatus::Ended);  // the room shows "Couldn't join" with it
    const int changes = f.changes;
    QVERIFY(!f.inspect().signaling());
    QTRY_COMPARE(openConnections(f.server), 0);
    for (const auto& transport : f.sfu->sendTransports)
      QVERIFY(transport->closed());
    for (const auto& transport : f.sfu->recvTransports)
      QVERIFY(transport->closed());
    for (const auto& track : f.localStream->tracks())
      QVERIFY(track->stopped());
    // No reconnection behind the failure view, and nothing more announced.
    QTest::qWait(fastTimings().reconnectPauses[2].count() * 3);
    QCOMPARE(f.server.connections.size(), 1);
    QCOMPARE(f.passTimes.size(), 1);
    QCOMPARE(f.changes, changes);
  }

  // The data slot builds nine rows: three ending closes, each at three points. The points are the
  // first start's join or produce, and the first loop attempt's join. A row name uses the close
  // reason, or "code 4001" when the reason is empty.
  void anEndingCloseWinsOverTheRequestItInterrupts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("endReason");
    QTest::addColumn<int>("connection");  // 0: the first start, 1: an attempt of the reconnection loop
    QTest::addColumn<QString>("waiting");
    const QList<std::tuple<int, QString, QString>> endings{
        {1000, "removed by host", "The host removed you from the meeting"},
        {4000, "replaced by a new connection", "You joined from another device"},
        {4001, "", "The meeting has ended"}};
    for (const auto& [code, reason, endReason] : endings)
      for (const auto& [connection, waiting] : QList<std::pair<int, QString>>{{0, "join"}, {0, "produce"}, {1, "join"}})
        QTest::addRow("%s, %s, %s", qPrintable(reason.isEmpty() ? QStringLiteral("code 4001") : reason),
                      connection == 0 ? "first start" : "loop attempt", qPrintable(waiting))
            << code << reason << endReason << connection << waiting;
  }
  void anEndingCloseWinsOverTheRequestItInterrupts() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(int, connection);
    QFETCH(QString, waiting);
    MeetingFixture f(captureStream(true, false));
    // Instead of answering the awaited request, the intercept closes that connection with the
    // ending code and reason.
    onRequest(f, connection, waiting,
              [code, reason](FakeMediaConnection& c, const QJsonObject&) { c.closeWith(code, reason); });
    Started started;
    startInBackground(*f.meeting, &started);
    // For a loop attempt the first start must succeed first. Dropping connection 0 then starts the
    // loop, whose first attempt is connection 1.
    if (connection == 1) {
      QTRY_VERIFY(started.done);
      QVERIFY(!started.failure);
      f.connection(0)->drop();
    }
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Ended);
    QTEST(f.meeting->endReason().value_or("none"), "endReason");
    QTRY_VERIFY(started.done);
    // Only first-start rows can fail start(). When one does, the status was already Ended when the
    // failure arrived.
    if (started.failure)
      QCOMPARE(*started.statusAtFailure, MeetingStatus::Ended);  // the room keeps the end view
    QTest::qWait(fastTimings().reconnectPauses[2].count() * 3);
    // Exactly connection + 1 connections show that the ending close stopped the loop, so no
    // further attempt opened another connection.
    QCOMPARE(f.server.connections.size(), connection + 1);  // no reconnection, no eviction of the other device
    QTEST(f.meeting->endReason().value_or("none"), "endReason");
  }

  // Dropping the first connection while a consume is pending makes start() recover on a second
  // connection rather than fail. Bob's camera is consumed and the microphone produced there.
  void aConsumeWaitingWhenTheFirstConnectionDropsIsRecovered() {
    MeetingFixture f(captureStream(true, false));
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {{"b-cam", "cam", false}})};
    onRequest(f, 0, "consume", [](FakeMediaConnection& connection, const QJsonObject&) { connection.drop(); });
    Started started;
    startInBackground(*f.meeting, &started);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.connections.size(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(started.done, 5000);
    QVERIFY2(!started.failure, qPrintable(started.failure.value_or("")));
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QTRY_VERIFY(f.inspect().consumerOf("p1", "cam"));
    QVERIFY(f.inspect().producer("mic"));
  }

  void aDropWhileAProducerIsAwaitedDoesNotHoldUpTheStart() {
    // A long producer limit: the torn-down attempt's wait must not be what ends it.
    Timings timings = fastTimings();
    timings.mediaDelivered = std::chrono::seconds(60);
    MeetingFixture f(captureStream(true, false), true, false, timings);
    // Producers are held back so start() waits on its microphone producer. Delivery is switched
    // back on before the drop so the next attempt can finish.
    f.sfu->deliverProducers = false;
    Started started;
    startInBackground(*f.meeting, &started);
    QTRY_VERIFY(!f.server.connections.isEmpty() && f.methods(0).contains("produce"));
    f.sfu->deliverProducers = true;
    f.connection(0)->drop();
    QTRY_VERIFY_WITH_TIMEOUT(started.done, 5000);
    QVERIFY2(!started.failure, qPrintable(started.failure.value_or("")));
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QTRY_VERIFY(f.inspect().producer("mic"));
  }

  void handAndShareComeBackAfterAReconnection_data() {
    QTest::addColumn<bool>("shareRefused");
    QTest::newRow("screen produced again") << false;
    QTest::newRow("screen refused on the new connection") << true;
  }
  // The camera is captured but not wanted, so after reconnecting it comes back paused. flashes
  // collects each distinct banner as it appears, because a banner may clear before the test reads
  // it. On connection 1 the intercept refuses only the screen produce, and only in the refused
  // row.
  void handAndShareComeBackAfterAReconnection() {
    QFETCH(bool, shareRefused);
    MeetingFixture f(captureStream(true, true), true, false);
    QStringList flashes;
    QObject::connect(f.meeting.get(), &Meeting::changed, f.meeting.get(), [&] {
      if (f.meeting->flash() && !flashes.contains(*f.meeting->flash()))
        flashes << *f.meeting->flash();
    });
    run(f.meeting->start());
    run(f.meeting->toggleHand());
    run(f.meeting->startScreenShare(media::DesktopSource{"screen:1", "Screen 1", false}));
    QVERIFY(f.meeting->sharing());
    f.script.intercept = [&f, shareRefused](FakeMediaConnection& connection, const QJsonObject& request) {
      const bool screen = request.value("method") == "produce" &&
                          request.value("data").toObject().value("appData").toObject().value("source") == "screen";
      if (!shareRefused || f.server.connections.indexOf(&connection) != 1 || !screen)
        return false;
      connection.replyError(idOf(request), "no");
      return true;
    };
    f.connection(0)->drop();
    QTRY_COMPARE(f.server.connections.size(), 2);
    QTRY_VERIFY(f.methods(1).contains("setHand"));
    QCOMPARE(MediaServerScript::dataOf(*f.connection(1), "setHand"), (QJsonObject{{"raised", true}}));
    QVERIFY(f.meeting->handRaised());
    // Camera and microphone come back as they were: the microphone on, the camera paused.
    QTRY_VERIFY(f.inspect().producer("cam"));
    QVERIFY(!f.inspect().producer("mic")->paused());
    QVERIFY(f.inspect().producer("cam")->paused());
    // The third produce on the new connection, index 2, is the screen after the mic and the
    // camera, and it carries its source in appData.
    QTRY_COMPARE(f.methods(1).count("produce"), 3);
    const QJsonObject screen = MediaServerScript::dataOf(*f.connection(1), "produce", 2);
    QCOMPARE(screen.value("appData").toObject(), (QJsonObject{{"source", "screen"}}));
    // The display fake keeps each capture it opened. Index 0 is the screen capture started above,
    // which must be stopped when refused or reused otherwise.
    const media::StreamPtr capture = f.display->opened.at(0);
    if (shareRefused) {
      QTRY_VERIFY(!f.meeting->sharing());
      QVERIFY(capture->tracks().at(0)->stopped());
      QVERIFY(flashes.contains("Screen sharing stopped: it couldn't be resumed after the connection dropped"));
      QVERIFY(!f.inspect().producer("screen"));
    } else {
      QTRY_VERIFY(f.inspect().producer("screen"));
      QVERIFY(f.meeting->sharing());
      QCOMPARE(f.inspect().producer("screen")->track(), capture->firstOf(media::MediaKind::Video));
      QVERIFY(!capture->tracks().at(0)->stopped());
    }
  }

  void aSilentSignalingPathIsNoticed() {
    MeetingFixture f(captureStream(true, false));
    // The relay sits between the meeting and the server, so silenceAll can stop all traffic
    // without closing either socket.
    TcpRelay relay(QStringLiteral("127.0.0.1"), quint16(QUrl(f.server.mediaUrl()).port()));
    f.mediaUrl = QStringLiteral("ws://127.0.0.1:%1").arg(relay.port());
    run(f.meeting->start());
    // Quiet but alive: the pings keep it joined.
    QTest::qWait(fastTimings().signalingSilence.count() * 3);
    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
    QElapsedTimer silentFor;
    silentFor.start();
    std::optional<qint64> noticedAfter;
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      if (f.meeting->status() == MeetingStatus::Reconnecting && !noticedAfter)
        noticedAfter = silentFor.elapsed();
    });
    relay.silenceAll();
    QTRY_VERIFY_WITH_TIMEOUT(noticedAfter.has_value(), 5000);
    // The time to notice the silence must stay within three times the silence limit plus one ping
    // interval. After noticing, the meeting rejoins on a second connection.
    const qint64 limit = fastTimings().signalingSilence.count() + fastTimings().signalingPing.count();
    QVERIFY2(*noticedAfter <= limit * 3, qPrintable(QStringLiteral("noticed after %1 ms").arg(*noticedAfter)));
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QCOMPARE(f.server.connections.size(), 2);
  }

  void aFailedIceRestartReconnects() {
    MeetingFixture f(captureStream(true, false));
    run(f.meeting->start());
    f.script.failing << "restartIce";
    // Clearing the statuses first makes the later check see only what follows the failed
    // transport.
    f.statuses.clear();
    f.sfu->recvTransports.at(0)->setState(sfu::ConnectionState::Failed);
    QTRY_COMPARE(f.server.connections.size(), 2);
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QVERIFY(f.statuses.contains(MeetingStatus::Reconnecting));
  }

  void manyProducersAtJoinAreAllConsumed() {
    // A server that queues at most 64 requests of a connection and refuses the first try of every fifth consume.
    MeetingFixture f(nullptr);
    QJsonArray peers;
    for (int n = 0; n < 40; ++n) {
      const QString id = QStringLiteral("p%1").arg(n);
      peers.append(MediaServerScript::peer(id, id, {{id + "-mic", "mic", false}, {id + "-cam", "cam", false}}));
    }
    f.script.peers = peers;
    // underWay counts consume and resumeConsumer requests still unanswered, and replies are sent 2
    // ms later. Because consumes counts retries too, every fifth try overall is refused. All 80
    // consumers still exist at the end, so refused consumes are tried again. mostUnderWay must
    // stay within consumeWindow.
    int underWay = 0;
    int mostUnderWay = 0;
    int consumes = 0;
    f.script.intercept = [&](FakeMediaConnection& connection, const QJsonObject& request) {
      const QString method = request.value("method").toString();
      if (method != "consume" && method != "resumeConsumer")
        return false;
      if (underWay >= 64 || (method == "consume" && ++consumes % 5 == 0)) {
        connection.replyError(idOf(request), "too many requests at once");
        return true;
      }
      mostUnderWay = std::max(mostUnderWay, ++underWay);
      QTimer::singleShot(2, &connection, [&, request, c = &connection] {
        --underWay;
        c->reply(idOf(request), f.script.answer(request));
      });
      return true;
    };
    run(f.meeting->start());
    QCOMPARE(f.inspect().consumerIds().size(), qsizetype(80));
    QVERIFY2(mostUnderWay <= fastTimings().consumeWindow, qPrintable(QString::number(mostUnderWay)));
  }

  void eightFailedAttemptsFollowTheScheduleThenEnd() {
    // The default timings scaled down by 20 keep the real schedule's proportions. With every pass
    // failing, there is the first pass plus eight attempts, nine in all, before the meeting ends.
    const Timings timings = Timings{}.scaledDown(20);
    MeetingFixture f(captureStream(true, true), true, true, timings);
    run(f.meeting->start());
    f.failPasses = 100;
    const qint64 droppedAt = f.clock.elapsed();
    f.connection(0)->drop();
    QTRY_COMPARE_WITH_TIMEOUT(f.meeting->status(), MeetingStatus::Ended, 10000);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("Lost connection to the meeting"));
    QCOMPARE(f.attemptsAtPass, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Coarse timers may fire a little early; a busy machine may run them late, but never by a whole step.
    qint64 previous = droppedAt;
    // Each gap is measured from the previous pass, starting at the drop. It must lie between 95%
    // of its pause and 105% plus 60 ms.
    for (int n = 0; n < 8; ++n) {
      const qint64 gap = f.passTimes[n + 1] - previous;
      const qint64 pause = timings.reconnectPauses[n].count();
      QVERIFY2(gap >= pause * 95 / 100 && gap <= pause * 105 / 100 + 60,
               qPrintable(QStringLiteral("attempt %1 after %2 ms, pause %3 ms").arg(n + 1).arg(gap).arg(pause)));
      previous = f.passTimes[n + 1];
    }
    for (const auto& track : f.localStream->tracks())
      QVERIFY(track->stopped());
  }

  void successOnTheThirdAttemptResetsTheSchedule() {
    MeetingFixture f;
    run(f.meeting->start());
    // The first two attempts fail and the third succeeds. The attempt counter is then back at 0,
    // so the next drop starts again at attempt 1. That makes five passes: the first start, three
    // attempts and one more.
    f.failPasses = 2;
    f.connection(0)->drop();
    QTRY_COMPARE(f.meeting->flash(), QStringLiteral("Reconnected"));
    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
    QCOMPARE(f.attemptsAtPass, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(f.inspect().reconnectAttempts(), 0);
    QTRY_VERIFY(!f.meeting->flash().has_value());
    f.connection(1)->drop();
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QTRY_COMPARE(f.passTimes.size(), 5);
    QCOMPARE(f.attemptsAtPass.last(), 1);  // the first pause of the schedule again
  }

  void leavingDuringAPauseEndsAtOnce() {
    Timings timings = fastTimings();
    // The first pause is raised to 300 ms, so leave() lands inside it. The 500 ms wait below
    // outlasts the pause, and no attempt runs.
    timings.reconnectPauses[0] = std::chrono::milliseconds(300);
    MeetingFixture f(captureStream(true, true), true, true, timings);
    run(f.meeting->start());
    f.connection(0)->drop();
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Reconnecting);
    const int changes = f.changes;
    f.meeting->leave();
    QCOMPARE(f.meeting->status(), MeetingStatus::Ended);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("You left the meeting"));
    QTest::qWait(500);
    QCOMPARE(f.passTimes.size(), 1);
    QCOMPARE(f.server.connections.size(), 1);
    QCOMPARE(f.changes, changes + 1);
  }

  void closesAfterTheEndChangeNothing_data() {
    QTest::addColumn<bool>("byLeaving");
    QTest::newRow("after leaving") << true;
    QTest::newRow("after the server ended it") << false;
  }
  // Whether the meeting ended by leaving or by a server close, later closes change nothing. First
  // comes one without code or reason, then a removal close that would otherwise end it.
  void closesAfterTheEndChangeNothing() {
    QFETCH(bool, byLeaving);
    MeetingFixture f;
    run(f.meeting->start());
    if (byLeaving)
      f.meeting->leave();
    else
      f.connection(0)->closeWith(4001, QString());
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Ended);
    const std::optional<QString> reason = f.meeting->endReason();
    const int changes = f.changes;
    f.inspect().close(std::nullopt, std::nullopt);
    f.inspect().close(1000, QStringLiteral("removed by host"));
    QTest::qWait(fastTimings().reconnectPauses[0].count() * 5);
    QCOMPARE(f.meeting->endReason(), reason);
    QCOMPARE(f.changes, changes);
    QCOMPARE(f.passTimes.size(), 1);
  }

  void reconnectionRepublishesTheSameTracks() {
    // The mic is not wanted and the camera is. On the new connection, requests from the sixth on
    // are produce, pauseProducer, produce: the mic is published and then paused, then the camera
    // follows.
    MeetingFixture f(captureStream(true, true), false, true);
    run(f.meeting->start());
    f.connection(0)->drop();
    QTRY_COMPARE(f.meeting->flash(), QStringLiteral("Reconnected"));
    QTRY_COMPARE(f.methods(1).count("produce"), 2);
    QCOMPARE(f.methods(1).mid(5), (QStringList{"produce", "pauseProducer", "produce"}));
    // Each attempt builds a new device and transports but republishes the same captured tracks.
    // Old producers are closed and the tracks are never stopped, and the unwanted mic's track
    // stays disabled.
    QCOMPARE(f.sfu->devicesCreated, 2);  // a fresh device per attempt
    const FakeSendTransport& again = *f.sfu->sendTransports.at(1);
    QCOMPARE(again.produced[0].track, f.localStream->firstOf(media::MediaKind::Audio));
    QCOMPARE(again.produced[1].track, f.localStream->firstOf(media::MediaKind::Video));
    for (const auto& producer : f.sfu->sendTransports.at(0)->producers)
      QVERIFY(producer->closed());
    QVERIFY(f.inspect().producer("mic")->paused());
    QVERIFY(!f.inspect().producer("cam")->paused());
    for (const auto& track : f.localStream->tracks())
      QVERIFY(!track->stopped());
    QVERIFY(!f.localStream->firstOf(media::MediaKind::Audio)->enabled());
  }

  void iceRestartsFollowTheTransportState() {
    MeetingFixture f(captureStream(true, false));
    run(f.meeting->start());
    FakeSendTransport& send = *f.sfu->sendTransports.at(0);
    // Connected and Closed trigger no restart, while Disconnected and Failed each do, giving two
    // restarts. The first restart uses the ICE parameters from the server's reply. A failed
    // receive transport adds a third restartIce request.
    send.setState(sfu::ConnectionState::Connected);
    send.setState(sfu::ConnectionState::Disconnected);
    send.setState(sfu::ConnectionState::Failed);
    send.setState(sfu::ConnectionState::Closed);
    QTRY_COMPARE(send.iceRestarts.size(), 2);
    QCOMPARE(send.iceRestarts[0], (QJsonObject{{"usernameFragment", "u2"}, {"password", "p2"}, {"iceLite", true}}));
    QCOMPARE(MediaServerScript::dataOf(*f.connection(0), "restartIce"), (QJsonObject{{"transportId", "send-1"}}));
    f.sfu->recvTransports.at(0)->setState(sfu::ConnectionState::Failed);
    QTRY_COMPARE(f.sfu->recvTransports.at(0)->iceRestarts.size(), 1);
    QCOMPARE(f.methods().count("restartIce"), 3);
  }

  // After reconnecting, state changes on the first attempt's transports must start no ICE restart
  // and change no status.
  void lateEventsOfAnEarlierAttemptAreIgnored() {
    MeetingFixture f(captureStream(true, false));
    run(f.meeting->start());
    f.connection(0)->drop();
    QTRY_COMPARE(f.meeting->flash(), QStringLiteral("Reconnected"));
    QTRY_VERIFY(f.inspect().producer("mic"));
    f.sfu->sendTransports.at(0)->setState(sfu::ConnectionState::Failed);
    f.sfu->recvTransports.at(0)->setState(sfu::ConnectionState::Disconnected);
    QTest::qWait(50);
    QVERIFY(!f.methods(1).contains("restartIce"));
    QVERIFY(f.sfu->sendTransports.at(0)->iceRestarts.isEmpty());
    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
  }

  // A late connect on an earlier transport fails on that transport's own closed channel. The new
  // connection receives no extra request.
  void anEarlierTransportNeverTalksThroughTheCurrentChannel() {
    MeetingFixture f(captureStream(true, false));
    run(f.meeting->start());
    f.connection(0)->drop();
    QTRY_COMPARE(f.meeting->flash(), QStringLiteral("Reconnected"));
    QTRY_VERIFY(f.inspect().producer("mic"));
    const int requests = f.connection(1)->received().size();
    f.sfu->sendTransports.at(0)->connectLate();
    QTRY_VERIFY(f.sfu->log.contains("send late connect failed"));  // its own channel is closed
    QCOMPARE(f.connection(1)->received().size(), requests);
  }

  // A producer delivered late by an earlier transport must not settle the current attempt's
  // pending microphone producer or show a banner.
  void aLateDeliveryOfAnEarlierTransportSettlesNothing() {
    MeetingFixture f(captureStream(true, false));
    run(f.meeting->start());
    f.sfu->deliverProducers = false;  // the next attempt waits for its microphone producer
    f.connection(0)->drop();
    QTRY_VERIFY(f.server.connections.size() == 2 && f.methods(1).contains("produce"));
    QTRY_VERIFY(f.inspect().hasPendingProducer("mic"));
    f.sfu->sendTransports.at(0)->deliverLate("stale", "mic", f.localStream->firstOf(media::MediaKind::Audio));
    QVERIFY(f.inspect().hasPendingProducer("mic"));
    QVERIFY(!f.inspect().producer("mic"));
    QCOMPARE(f.meeting->flash(), std::nullopt);
  }

  // The join is never answered, so the meeting is destroyed mid-attempt. start() still finishes
  // with a failure, every connection closes and the local tracks stop.
  void aMeetingDestroyedMidAttemptLeavesNothingRunning() {
    MeetingFixture f;
    f.script.silent << "join";
    Started started;
    startInBackground(*f.meeting, &started);
    QTRY_VERIFY(f.server.last() && f.methods().contains("join"));
    f.meeting.reset();
    QTRY_VERIFY_WITH_TIMEOUT(started.done, 5000);
    QVERIFY(started.failure.has_value());
    QTRY_COMPARE(openConnections(f.server), 0);
    for (const auto& track : f.localStream->tracks())
      QVERIFY(track->stopped());
  }

  void aCloseDuringAnAttemptNeverStartsASecondLoop_data() {
    QTest::addColumn<QString>("method");
    QTest::newRow("before the join reply") << "join";
    QTest::newRow("after the join reply, while publishing") << "produce";
  }
  // Connection 1 is dropped at the chosen request, so the loop's first attempt fails and a third
  // connection succeeds. mostOpen is sampled at each connect and must stay at 1, showing that no
  // two attempts ever overlap.
  void aCloseDuringAnAttemptNeverStartsASecondLoop() {
    QFETCH(QString, method);
    MeetingFixture f(captureStream(true, false));
    run(f.meeting->start());
    int mostOpen = 0;
    QObject::connect(&f.server, &FakeMediaServer::connected,
                     [&] { mostOpen = std::max(mostOpen, openConnections(f.server)); });
    onRequest(f, 1, method, [](FakeMediaConnection& connection, const QJsonObject&) { connection.drop(); });
    f.connection(0)->drop();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.connections.size(), 3, 5000);
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Joined);
    QTRY_VERIFY(f.inspect().producer("mic"));
    // Long enough for a stray attempt still waiting for its producer to give up and interfere.
    QTest::qWait(fastTimings().mediaDelivered.count() * 2);
    QCOMPARE(f.server.connections.size(), 3);
    QCOMPARE(mostOpen, 1);
    QCOMPARE(openConnections(f.server), 1);
    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
  }

  // Connection 1 answers the join and then refuses the produce, so that attempt fails after
  // joining. With repeats collapsed, the statuses go Reconnecting, Joined, Reconnecting, Joined.
  // The attempt numbers are {0, 1, 1} because that join reset the schedule.
  void failureAfterAJoinReplyShowsReconnecting() {
    MeetingFixture f(captureStream(true, false));
    run(f.meeting->start());
    onRequest(f, 1, "produce", [](FakeMediaConnection& connection, const QJsonObject& request) {
      connection.replyError(request.value("id").toInt(), "no");
    });
    f.statuses.clear();
    f.connection(0)->drop();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.connections.size(), 3, 5000);
    QTRY_COMPARE(f.meeting->flash(), QStringLiteral("Reconnected"));
    QList<MeetingStatus> shown;
    for (MeetingStatus status : f.statuses)
      if (shown.isEmpty() || shown.last() != status)
        shown << status;
    QCOMPARE(shown, (QList<MeetingStatus>{MeetingStatus::Reconnecting, MeetingStatus::Joined,
                                          MeetingStatus::Reconnecting, MeetingStatus::Joined}));
    QCOMPARE(f.attemptsAtPass, (QList<int>{0, 1, 1}));  // the failed attempt's join reset the schedule
  }

  void anAttemptThatCompletesAfterLeavingIsAbandoned_data() {
    QTest::addColumn<QString>("leaveDuring");
    QTest::newRow("pass fetch") << "pass";
    QTest::newRow("join request") << "join";
  }
  // The leave comes while the pass fetch is held by passGate, or while the join is unanswered.
  // Fulfilling the gate afterwards lets the attempt continue, but it is abandoned: start() fails,
  // nothing more is announced, and connections and transports are closed.
  void anAttemptThatCompletesAfterLeavingIsAbandoned() {
    QFETCH(QString, leaveDuring);
    MeetingFixture f;
    if (leaveDuring == QLatin1StringView("pass"))
      f.passGate = OneShot<bool>::create();
    else
      f.script.silent << "join";
    Started started;
    startInBackground(*f.meeting, &started);
    if (leaveDuring == QLatin1StringView("pass"))
      QTRY_COMPARE(f.passTimes.size(), 1);
    else
      QTRY_VERIFY(f.server.last() && f.methods().contains("join"));
    f.meeting->leave();
    const int changes = f.changes;
    if (f.passGate)
      f.passGate->fulfil(true);
    QTRY_VERIFY_WITH_TIMEOUT(started.done, 5000);
    QVERIFY(started.failure.has_value());
    QCOMPARE(f.meeting->status(), MeetingStatus::Ended);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("You left the meeting"));
    QCOMPARE(f.changes, changes);
    QVERIFY(!f.inspect().signaling());
    QTRY_COMPARE(openConnections(f.server), 0);
    for (const auto& transport : f.sfu->sendTransports)
      QVERIFY(transport->closed());
  }
};

QTEST_GUILESS_MAIN(TestMeetingRecovery)
#include "tst_meeting_recovery.moc"
