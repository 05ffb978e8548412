/*
 * Tests how a Meeting joins a media server through a scripted fake connection and a fake SFU
 * library. The tests check the order and payloads of its requests, the people and consumers built
 * from the join reply, the producers it publishes or pauses, and how each failing step surfaces
 * from start(). Each test builds a MeetingFixture and may adjust its script (intercepts, failing
 * or silent methods, peers) or the fake library's flags. It then runs start() and inspects the
 * recorded requests, the raw wire texts and the meeting's state. Ordering checks compare positions
 * in the connection's received list.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "meeting_fixture.h"
#include "ordered_json.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Returns the data object of the n-th request with that method, counting from zero, as the script
// reads it from the connection.
QJsonObject requestData(const FakeMediaConnection& connection, const QString& method, int n = 0) {
  return MediaServerScript::dataOf(connection, method, n);
}

// Scans the received requests in arrival order. It returns the index of the first one whose method
// matches and whose data member key equals value, or -1 if there is none. Comparing two such
// indexes shows which request came first.
int indexOfRequest(const FakeMediaConnection& connection, const QString& method, const QString& key,
                   const QString& value) {
  const QList<QJsonObject>& received = connection.received();
  for (int i = 0; i < received.size(); ++i) {
    const QJsonObject& request = received[i];
    // A data member that is not a string reads as an empty string, so it can only match an empty
    // value.
    if (request.value("method").toString() == method && request.value("data").toObject().value(key).toString() == value)
      return i;
  }
  return -1;
}

}  // namespace

class TestMeetingJoin : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void joinsInOrderWithItsPayloads() {
    MeetingFixture f;
    // Both transport requests must be out before either is answered.
    QList<int> heldTransports;
    // Returning true claims a request with no automatic reply, and false lets the script answer as
    // usual. Both transport requests are held until the second arrives, which proves they are sent
    // together: had the meeting awaited the first, the second would never come and start() would
    // stall. Once both are held, they get the script's normal answers in arrival order.
    f.script.intercept = [&](FakeMediaConnection& connection, const QJsonObject& request) {
      if (request.value("method").toString() != QLatin1StringView("createWebRtcTransport"))
        return false;
      heldTransports << request.value("id").toInt();
      if (heldTransports.size() == 2)
        for (const QJsonObject& held : connection.received())
          if (heldTransports.contains(held.value("id").toInt()))
            connection.reply(held.value("id").toInt(), f.script.answer(held));
      return true;
    };
    run(f.meeting->start());

    const FakeMediaConnection& server = *f.connection(0);
    QCOMPARE(server.requestUrl().path(), QStringLiteral("/ws"));
    // The send transport is connected once, between join and the two produces. The receive
    // transport is never connected here because nothing is consumed.
    QCOMPARE(f.methods(), (QStringList{"getRouterRtpCapabilities", "createWebRtcTransport", "createWebRtcTransport",
                                       "join", "connectWebRtcTransport", "produce", "produce"}));
    // The capabilities request goes out with no data at all.
    QVERIFY(server.received()[0].value("data").isNull());
    QCOMPARE(requestData(server, "createWebRtcTransport", 0), (QJsonObject{{"direction", "send"}}));
    QCOMPARE(requestData(server, "createWebRtcTransport", 1), (QJsonObject{{"direction", "recv"}}));
    const QJsonObject capabilities = requestData(server, "join").value("rtpCapabilities").toObject();
    // The codecs, and the header extensions beside them (so the server can estimate our downlink).
    QCOMPARE(capabilities.keys(), (QStringList{"codecs", "headerExtensions"}));
    QCOMPARE(capabilities.value("codecs"), MediaServerScript::routerCapabilities().value("codecs"));
    QCOMPARE(capabilities.value("headerExtensions"), MediaServerScript::routerCapabilities().value("headerExtensions"));

    const QJsonObject connect = requestData(server, "connectWebRtcTransport");
    // This is the id the script gave the first transport, the one created with direction send.
    QCOMPARE(connect.value("transportId").toString(), QStringLiteral("send-1"));
    QVERIFY(connect.value("dtlsParameters").toObject().contains("fingerprints"));
    const QJsonObject mic = requestData(server, "produce", 0);
    const QJsonObject cam = requestData(server, "produce", 1);
    QCOMPARE(mic.value("transportId").toString(), QStringLiteral("send-1"));
    QCOMPARE(mic.value("kind").toString(), QStringLiteral("audio"));
    QCOMPARE(mic.value("appData").toObject(), (QJsonObject{{"source", "mic"}}));
    QCOMPARE(cam.value("kind").toString(), QStringLiteral("video"));
    QCOMPARE(cam.value("appData").toObject(), (QJsonObject{{"source", "cam"}}));
    for (const char* key : {"mid", "codecs", "headerExtensions", "encodings", "rtcp"})
      QVERIFY2(mic.value("rtpParameters").toObject().contains(QLatin1StringView(key)), key);

    // QJsonObject sorts its keys, so member order is read from the raw text that was sent. The
    // first text mentioning the method is used, and an empty list results if none was sent.
    const auto keysOnTheWire = [&](const QString& method) {
      for (const QString& text : server.receivedTexts)
        if (text.contains("\"method\":\"" + method + "\""))
          return memberNamesInOrder(text.toUtf8(), "data");
      return QStringList();
    };
    QCOMPARE(keysOnTheWire("connectWebRtcTransport"), (QStringList{"transportId", "dtlsParameters"}));
    QCOMPARE(keysOnTheWire("produce"), (QStringList{"transportId", "kind", "rtpParameters", "appData"}));

    // This is the fake library's record of each produce call. The mic gets Opus FEC and DTX with
    // no encodings. The camera gets three layers from quarter to full resolution with caps rising
    // from 150 to 1200 kbit/s, all in L1T3.
    const FakeSendTransport& send = *f.sfu->sendTransports.at(0);
    QCOMPARE(send.produced.size(), 2);
    QCOMPARE(send.produced[0].track, f.localStream->firstOf(media::MediaKind::Audio));
    QCOMPARE(send.produced[0].codecOptions, (QJsonObject{{"opusFec", 1}, {"opusDtx", 1}}));
    QVERIFY(send.produced[0].encodings.isEmpty());
    QCOMPARE(send.produced[1].track, f.localStream->firstOf(media::MediaKind::Video));
    QCOMPARE(send.produced[1].codecOptions, (QJsonObject{{"videoGoogleStartBitrate", 600}}));
    QCOMPARE(send.produced[1].encodings,
             (QJsonArray{
                 QJsonObject{{"scaleResolutionDownBy", 4.0}, {"maxBitrate", 150000}, {"scalabilityMode", "L1T3"}},
                 QJsonObject{{"scaleResolutionDownBy", 2.0}, {"maxBitrate", 500000}, {"scalabilityMode", "L1T3"}},
                 QJsonObject{{"scaleResolutionDownBy", 1.0}, {"maxBitrate", 1200000}, {"scalabilityMode", "L1T3"}}}));

    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
    // The first status the meeting announced is already Joined.
    QCOMPARE(f.statuses.first(), MeetingStatus::Joined);
    QCOMPARE(f.meeting->myId(), QStringLiteral("me"));
    QCOMPARE(f.meeting->myName(), QStringLiteral("Ann"));
    QCOMPARE(f.meeting->role(), QStringLiteral("participant"));
    QCOMPARE(f.meeting->title(), QStringLiteral("Weekly sync"));
    QCOMPARE(f.inspect().producer("mic")->id(), QStringLiteral("p-mic"));
    QCOMPARE(f.inspect().producer("cam")->id(), QStringLiteral("p-cam"));
    QVERIFY(!f.inspect().producer("mic")->paused());
  }

  // The token is form-encoded in the query: the space becomes '+', and '&' and '+' are
  // percent-escaped, so "a b&c+d" reads back as token=a+b%26c%2Bd.
  void tokenIsFormEncodedInTheQuery() {
    // Built without a local stream, so start() stops after join and only consumes.
    MeetingFixture f(nullptr);
    f.token = QStringLiteral("a b&c+d");
    run(f.meeting->start());
    QCOMPARE(f.connection(0)->requestUrl().query(QUrl::FullyEncoded), QStringLiteral("token=a+b%26c%2Bd"));
  }

  void peersAndTheirMediaFromTheJoinReply() {
    MeetingFixture f(nullptr);
    // Each producer is given as {id, source, paused}. Cy's only producer has an empty source.
    QJsonObject cy = MediaServerScript::peer("p2", "Cy", {{"x1", "", false}});
    cy.insert("role", "host");
    cy.insert("handRaised", true);
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {{"m1", "mic", true}, {"v1", "cam", false}}), cy};
    QList<Person> atJoin;
    // Captures people at the first change, which is the state built from the join reply alone.
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      if (atJoin.isEmpty())
        atJoin = f.meeting->people();
    });
    run(f.meeting->start());

    QCOMPARE(atJoin.size(), 2);
    QCOMPARE(atJoin[0].id, QStringLiteral("p1"));
    QCOMPARE(atJoin[0].role, QStringLiteral("participant"));
    // Bob's mic producer is listed as paused, so he starts muted, and his running camera leaves
    // camOff false.
    QVERIFY(atJoin[0].micMuted);
    QVERIFY(!atJoin[0].camOff);
    QVERIFY(!atJoin[0].handRaised);
    QCOMPARE(atJoin[1].role, QStringLiteral("host"));
    QVERIFY(atJoin[1].handRaised);
    QVERIFY(atJoin[1].camOff);  // a producer without a source is no camera for the person...
    QVERIFY(atJoin[1].micMuted);

    const QList<Person> people = f.meeting->people();
    const auto streamOf = [&](const QString& consumerId) {
      for (const auto& consumer : f.sfu->recvTransports.at(0)->consumers)
        if (consumer->id() == consumerId)
          return consumer->stream();
      return media::StreamPtr();
    };
    QVERIFY(people[0].camStream);
    QCOMPARE(people[0].camStream, streamOf("c-v1"));
    QVERIFY(!people[0].camOff);
    QVERIFY(people[0].micMuted);                      // from the consume reply's producerPaused
    QCOMPARE(people[1].camStream, streamOf("c-x1"));  // ...but it is consumed as one
    QVERIFY(!people[1].camOff);
    QVERIFY(!f.inspect().person("me"));

    const FakeMediaConnection& server = *f.connection(0);
    for (const QString& text : server.receivedTexts)
      if (text.contains("\"method\":\"consume\""))
        QCOMPARE(memberNamesInOrder(text.toUtf8(), "data"), (QStringList{"transportId", "producerId"}));
    // Every listed producer is consumed on the receive transport recv-2. Its consumer, named "c-"
    // plus the producer id, is resumed only after the consume request was sent.
    for (const QString producer : {"m1", "v1", "x1"}) {
      const int consume = indexOfRequest(server, "consume", "producerId", producer);
      QVERIFY(consume >= 0);
      QCOMPARE(server.received()[consume].value("data").toObject().value("transportId").toString(),
               QStringLiteral("recv-2"));
      QVERIFY(indexOfRequest(server, "resumeConsumer", "consumerId", "c-" + producer) > consume);
      QVERIFY(f.inspect().hasConsumer("c-" + producer));
    }
    // Each consumer's appData carries its peer id and source. m1 is the only mic, so both v1 and
    // x1, whose source is empty, come out as cam.
    for (const auto& consumer : f.sfu->recvTransports.at(0)->consumers) {
      const QJsonObject appData = consumer->options().appData;
      QCOMPARE(appData.value("peerId").toString(), consumer->peerId());
      QCOMPARE(appData.value("source").toString(),
               consumer->producerId() == QLatin1StringView("m1") ? QStringLiteral("mic") : QStringLiteral("cam"));
    }
  }

  // A server that lists someone twice: one person, whose first record's producers are consumed once.
  void aPeerListedTwiceCountsOnce() {
    // Both records share the id p1. The first record wins, so the name stays Bob and v9 from the
    // second is never consumed.
    MeetingFixture f(nullptr);
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {{"m1", "mic", false}}),
                      MediaServerScript::peer("p1", "Robert", {{"v9", "cam", false}})};
    run(f.meeting->start());
    QCOMPARE(f.meeting->people().size(), 1);
    QCOMPARE(f.meeting->people()[0].name, QStringLiteral("Bob"));
    QCOMPARE(f.methods().count("consume"), 1);
    QCOMPARE(f.inspect().consumerIds(), QStringList{"c-m1"});
  }

  void withoutLocalStreamNothingIsProduced() {
    MeetingFixture f(nullptr);
    run(f.meeting->start());
    // Without a local stream there is neither a connect nor a produce.
    QCOMPARE(f.methods(),
             (QStringList{"getRouterRtpCapabilities", "createWebRtcTransport", "createWebRtcTransport", "join"}));
    QCOMPARE(f.inspect().producerCount(), size_t{0});
  }

  // "publishing" lists the methods after the first five (capabilities, two transports, join,
  // connect). Each unwanted source is paused right after its own produce.
  void unwantedMediaIsProducedThenPaused_data() {
    QTest::addColumn<bool>("micOn");
    QTest::addColumn<bool>("camOn");
    QTest::addColumn<QStringList>("publishing");
    QTest::newRow("mic off") << false << true << QStringList{"produce", "pauseProducer", "produce"};
    QTest::newRow("cam off") << true << false << QStringList{"produce", "produce", "pauseProducer"};
    QTest::newRow("both off") << false << false << QStringList{"produce", "pauseProducer", "produce", "pauseProducer"};
  }
  void unwantedMediaIsProducedThenPaused() {
    QFETCH(bool, micOn);
    QFETCH(bool, camOn);
    MeetingFixture f(captureStream(true, true), micOn, camOn);
    run(f.meeting->start());
    QTEST(f.methods().mid(5), "publishing");
    // requestData reads the first pauseProducer. With both sources off that is the mic's, which
    // the expression yields because micOn is false.
    QCOMPARE(requestData(*f.connection(0), "pauseProducer").value("producerId").toString(),
             micOn ? QStringLiteral("p-cam") : QStringLiteral("p-mic"));
    for (const QString source : {"mic", "cam"}) {
      const bool wanted = source == QLatin1StringView("mic") ? micOn : camOn;
      // An unwanted producer is paused and its track disabled, but the track is never stopped.
      QCOMPARE(f.inspect().producer(source)->paused(), !wanted);
      QCOMPARE(f.inspect().producer(source)->track()->enabled(), wanted);
      QVERIFY(!f.inspect().producer(source)->track()->stopped());
    }
  }

  // A consume for a peer who is not among the people still records the consumer under that peer
  // id, without emitting any change.
  void consumeForSomeoneNotInPeopleKeepsItsEntryQuietly() {
    MeetingFixture f(nullptr);
    run(f.meeting->start());
    const int changes = f.changes;
    run(f.inspect().consume("z1", "ghost", "cam"));
    QVERIFY(f.inspect().hasConsumer("c-z1"));
    QCOMPARE(f.inspect().consumerPeer("c-z1"), QStringLiteral("ghost"));
    QCOMPARE(f.changes, changes);
  }

  // setup picks the fault, and afterTheLimit says whether the failure only comes once the
  // mediaDelivered limit has passed. The three server or delivery faults all report the same
  // microphone message. A refusal by the library fails at once with its own text.
  void publishingFailureFailsStartWhileJoined_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("afterTheLimit");
    const QString timedOut = QStringLiteral("Couldn't start sending your microphone.");
    QTest::newRow("produce refused by the server") << "fail:produce" << timedOut << true;
    QTest::newRow("connect refused by the server") << "fail:connectWebRtcTransport" << timedOut << true;
    QTest::newRow("producer never delivered") << "undelivered" << timedOut << true;
    QTest::newRow("library refuses the track") << "refuse"
                                               << "cannot produce" << false;
  }
  void publishingFailureFailsStartWhileJoined() {
    QFETCH(QString, setup);
    MeetingFixture f;
    if (setup.startsWith("fail:"))
      f.script.failing << setup.mid(5);
    // When false, the fake library never delivers the producer, so the meeting waits until its
    // limit runs out.
    f.sfu->deliverProducers = setup != QLatin1StringView("undelivered");
    f.sfu->refuseProduce = setup == QLatin1StringView("refuse");
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> failure = failureOf(f.meeting->start());
    QTEST(failure.value_or("no failure"), "message");
    QFETCH(bool, afterTheLimit);
    // The check accepts 95% of the limit: with a 200 ms limit, 190 ms elapsed would pass.
    if (afterTheLimit)
      QVERIFY(clock.elapsed() >= fastTimings().mediaDelivered.count() * 95 / 100);  // coarse timers may fire early
    // Publishing failed after join, so the meeting stays Joined and pauses nothing.
    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
    QVERIFY(!f.methods().contains("pauseProducer"));
  }

  // Each row breaks one step before or during joining, and the expected text is what start() fails
  // with.
  void connectionStepFailuresFailStart_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("pass fetch") << "pass"
                                << "The meeting service is unavailable.";
    QTest::newRow("server unreachable") << "unreachable"
                                        << "Couldn't reach the meeting server.";
    QTest::newRow("router capabilities refused") << "fail:getRouterRtpCapabilities"
                                                 << "getRouterRtpCapabilities refused";
    QTest::newRow("join never answered") << "silent:join"
                                         << "join timed out";
    QTest::newRow("join reply without you") << "noYou"
                                            << "The meeting server sent an unexpected reply.";
    QTest::newRow("transports refused by the library") << "refuseTransports"
                                                       << "cannot create a transport";
  }
  void connectionStepFailuresFailStart() {
    QFETCH(QString, setup);
    MeetingFixture f;
    if (setup == QLatin1StringView("pass"))
      f.failPasses = 1;
    if (setup == QLatin1StringView("unreachable"))
      f.mediaUrl = QStringLiteral("ws://127.0.0.1:1");
    if (setup.startsWith("fail:"))
      f.script.failing << setup.mid(5);
    if (setup.startsWith("silent:"))
      f.script.silent << setup.mid(7);
    if (setup == QLatin1StringView("noYou"))
      f.script.intercept = [](FakeMediaConnection& connection, const QJsonObject& request) {
        if (request.value("method").toString() != QLatin1StringView("join"))
          return false;
        connection.reply(request.value("id").toInt(), QJsonObject{{"peers", QJsonArray{}}});
        return true;
      };
    f.sfu->refuseTransports = setup == QLatin1StringView("refuseTransports");
    QTEST(failureOf(f.meeting->start()).value_or("no failure"), "message");
    // A failure before joining leaves the meeting Connecting and announces no change.
    QCOMPARE(f.meeting->status(), MeetingStatus::Connecting);
    QCOMPARE(f.changes, 0);
  }

  // failures is how many statistics calls fail before one works, and calls is the expected count.
  // With 3 failures the fourth call succeeds, while 1000 failures stop at the 50-call cap.
  void readinessPollsUntilStatisticsWork_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("calls");
    QTest::newRow("ready at the fourth try") << 3 << 4;
    QTest::newRow("never ready: gives up after fifty tries") << 1000 << 50;
  }
  void readinessPollsUntilStatisticsWork() {
    QFETCH(int, failures);
    MeetingFixture f(captureStream(true, false));
    f.sfu->statsFailures = failures;
    run(f.meeting->start());
    QTEST(f.sfu->sendTransports.at(0)->statsCalls, "calls");
    // Even after polling gives up, the microphone is still produced.
    QVERIFY(f.inspect().producer("mic"));  // the step goes on regardless
  }
};

// Runs without a GUI, under a core application whose event loop drives the timers and sockets.
QTEST_GUILESS_MAIN(TestMeetingJoin)
#include "tst_meeting_join.moc"
