/*
 * Drives a Signaling channel against a FakeMediaServer over a real socket. It checks request
 * framing and numbering, replies matched by id, the rules that turn a reply into success or
 * failure, notification delivery and the size limit. It also checks how server closes, client
 * closes and releasing the channel end waiting requests. init starts a server, opens a channel to
 * it and attaches Events, so notification and close calls land in one ordered log; cleanup
 * releases the channel before the server. track turns a request into a log line when it settles,
 * so tests can assert the order of replies, failures and closes.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "fake_media_server.h"
#include "raw_http_server.h"
#include "signaling.h"
#include "test_support.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Everything the channel handed to its two handlers, in order.
struct Events {
  // Each entry is the method, or "close", followed by the value wrapped in a one-element array,
  // because QJsonDocument only serialises arrays and objects, not a bare null or number.
  QStringList log;
  void attach(Signaling& signaling) {
    signaling.onNotification = [this](const QString& method, const QJsonValue& data) {
      log << method + QLatin1Char(' ') +
                 QString::fromUtf8(QJsonDocument(QJsonArray{data}).toJson(QJsonDocument::Compact));
    };
    // A missing code or reason prints as "none", so a drop without a close frame reads "close none
    // none".
    signaling.onClose = [this](std::optional<int> code, std::optional<QString> reason) {
      log << QStringLiteral("close %1 %2")
                 .arg(code ? QString::number(*code) : QStringLiteral("none"), reason.value_or(QStringLiteral("none")));
    };
  }
};

// A request whose outcome is recorded when it settles, so the test can look at the order of events.
QCoro::Task<> track(QCoro::Task<QJsonValue> request, QStringList* log, QString name) {
  // Callers do not await the returned task, so it keeps running as replies arrive and appends one
  // line when the request settles; only SignalingError failures are recorded.
  try {
    const QJsonValue value = co_await std::move(request);
    *log << name + QStringLiteral(" ok ") +
                QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
  } catch (const SignalingError& e) {
    *log << name + QStringLiteral(" failed ") + e.message;
  }
}

}  // namespace

class TestSignaling : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeMediaServer> server;
  // Shared ownership: a test can drop this pointer while a tracked request is still waiting on the
  // channel.
  std::shared_ptr<Signaling> channel;
  // Taken from server->last(), so it is only used while server lives.
  FakeMediaConnection* peer = nullptr;
  Events events;

  void connectChannel() {
    // The token "a b&c" holds a space and an ampersand, so it must be encoded in the query and
    // decode back intact.
    channel = run(Signaling::open(server->url(QStringLiteral("a b&c")), fastTimings()));
    QVERIFY(channel);
    // Waiting for exactly one connection makes peer the server end of this channel.
    QTRY_COMPARE(server->connections.size(), 1);
    peer = server->last();
    events.attach(*channel);
  }

 private Q_SLOTS:
  void init() {
    server = std::make_unique<FakeMediaServer>();
    // Clears the previous test's log; attach then rebinds both handlers to the new channel.
    events = {};
    connectChannel();
  }
  void cleanup() {
    // The channel is released first so it closes while the server still exists.
    channel.reset();
    server.reset();
  }

  void openReachesTheUrlWithItsQuery() {
    QCOMPARE(peer->requestUrl().path(), QStringLiteral("/ws"));
    QCOMPARE(peer->requestUrl().query(QUrl::FullyDecoded), QStringLiteral("token=a b&c"));
  }

  void openFailsWithOneMessage_data() {
    QTest::addColumn<bool>("listening");
    QTest::newRow("refused") << false;
    QTest::newRow("handshake never answered") << true;
  }
  // With listening false the port is freed before connecting, so the connection is refused; with
  // true a raw server accepts but never finishes the WebSocket handshake. Both must fail with the
  // same user-facing text.
  void openFailsWithOneMessage() {
    QFETCH(bool, listening);
    auto hang = std::make_unique<RawHttpServer>();
    const quint16 port = hang->port();
    if (!listening)
      hang.reset();
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws?token=t").arg(port));
    QCOMPARE(failureOf(Signaling::open(url, fastTimings())), QStringLiteral("Couldn't reach the meeting server."));
  }

  // The fake echoes the method name as data. Ids start at 1 and rise per request, data is null
  // when none is given, and members appear in the order id, method, data.
  void requestsAreFramedWithIdsFromOne() {
    server->onRequest = [](FakeMediaConnection& c, const QJsonObject& r) { c.reply(r["id"].toInt(), r["method"]); };
    QCOMPARE(run(channel->request(QStringLiteral("getRouterRtpCapabilities"))),
             QJsonValue(QStringLiteral("getRouterRtpCapabilities")));
    run(channel->request(QStringLiteral("setHand"), QJsonObject{{"raised", true}}));
    QCOMPARE(peer->receivedTexts, (QStringList{R"({"id":1,"method":"getRouterRtpCapabilities","data":null})",
                                               R"({"id":2,"method":"setHand","data":{"raised":true}})"}));
  }

  void idsAreNotReusedAfterATimeOut() {
    // The first request gets no reply and times out; the next one still gets id 2, so a late reply
    // to 1 could not be taken for it.
    QCOMPARE(failureOf(channel->request(QStringLiteral("join"))), QStringLiteral("join timed out"));
    server->onRequest = [](FakeMediaConnection& c, const QJsonObject& r) { c.reply(r["id"].toInt(), {}); };
    run(channel->request(QStringLiteral("chat")));
    QCOMPARE(peer->received().at(1)["id"].toInt(), 2);
  }

  // Two requests in flight are answered in reverse order; each resolves with its own reply, in the
  // order replies arrive.
  void repliesAreMatchedByIdInAnyOrder() {
    QStringList log;
    track(channel->request(QStringLiteral("createWebRtcTransport"), QJsonObject{{"direction", "send"}}), &log, "send");
    track(channel->request(QStringLiteral("createWebRtcTransport"), QJsonObject{{"direction", "recv"}}), &log, "recv");
    QTRY_COMPARE(peer->received().size(), 2);
    peer->reply(2, QStringLiteral("R"));
    peer->reply(1, QStringLiteral("S"));
    QTRY_COMPARE(log, (QStringList{R"(recv ok ["R"])", R"(send ok ["S"])"}));
  }

  void replyOutcomes_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("ok without data") << QByteArray(R"({"id":1,"ok":true})") << R"(r ok [null])";
    QTest::newRow("ok with data") << QByteArray(R"({"id":1,"ok":true,"data":{"a":[1]}})") << R"(r ok [{"a":[1]}])";
    QTest::newRow("failure with text") << QByteArray(R"({"id":1,"ok":false,"error":"slow down"})")
                                       << "r failed slow down";
    QTest::newRow("failure without text") << QByteArray(R"({"id":1,"ok":false})") << "r failed request failed";
    QTest::newRow("failure with null text")
        << QByteArray(R"({"id":1,"ok":false,"error":null})") << "r failed request failed";
    // ok must be the JSON value true; the text "true" counts as failure.
    QTest::newRow("ok not exactly true") << QByteArray(R"({"id":1,"ok":"true","data":1})") << "r failed request failed";
    // With ok absent the reply fails and takes the error text.
    QTest::newRow("no ok") << QByteArray(R"({"id":1,"data":1,"error":"no"})") << "r failed no";
    // notification must be exactly true to make a frame a notification; otherwise an id makes it a
    // reply.
    QTest::newRow("notification not exactly true is a reply")
        << QByteArray(R"({"id":1,"notification":1,"ok":true})") << "r ok [null]";
    // The id must be a whole number equal to the request's; a text or fractional id leaves the
    // request waiting until its time limit.
    QTest::newRow("id as text matches nothing") << QByteArray(R"({"id":"1","ok":true})") << "r failed r timed out";
    QTest::newRow("fractional id matches nothing") << QByteArray(R"({"id":1.5,"ok":true})") << "r failed r timed out";
  }
  void replyOutcomes() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);
    QStringList log;
    track(channel->request(QStringLiteral("r")), &log, "r");
    QTRY_COMPARE(peer->received().size(), 1);
    peer->sendText(QString::fromUtf8(reply));
    QTRY_COMPARE(log, QStringList{outcome});
  }

  // After a time out the id is forgotten: the late reply neither settles the request again nor
  // disturbs the channel, and the following notification is the only event seen.
  void lateReplyIsIgnored() {
    QStringList log;
    track(channel->request(QStringLiteral("consume")), &log, "consume");
    QTRY_COMPARE(log, QStringList{"consume failed consume timed out"});
    peer->reply(1, QStringLiteral("late"));
    peer->notify(QStringLiteral("after"), {});
    QTRY_COMPARE(events.log.size(), 1);
    QCOMPARE(log.size(), 1);
  }

  // Frames that are not JSON objects, binary frames, and notifications without a text method are
  // skipped without closing; the channel still delivers the next notification and answers a
  // request.
  void malformedFramesAreDropped() {
    peer->sendText(QStringLiteral("not json"));
    peer->sendText(QStringLiteral("[1,2]"));
    peer->sendText(QStringLiteral("\"text\""));
    peer->sendBinary(R"({"notification":true,"method":"binary","data":1})");
    peer->sendText(QStringLiteral(R"({"notification":true,"method":7})"));
    peer->sendText(QStringLiteral(R"({"notification":true})"));
    peer->notify(QStringLiteral("still"), QStringLiteral("open"));
    QTRY_COMPARE(events.log, QStringList{R"(still ["open"])"});
    server->onRequest = [](FakeMediaConnection& c, const QJsonObject& r) { c.reply(r["id"].toInt(), 1); };
    QCOMPARE(run(channel->request(QStringLiteral("chat"))), QJsonValue(1));
    QVERIFY(!channel->closed());
  }

  // A trailing newline after the JSON is accepted, a missing data member arrives as null, and
  // unknown methods are passed on rather than filtered.
  void notificationsArriveInOrder() {
    peer->sendText(QStringLiteral(R"({"notification":true,"method":"peerJoined","data":{"id":"p1"}})"
                                  "\n"));
    peer->sendText(QStringLiteral(R"({"notification":true,"method":"peerLeft"})"));
    peer->notify(QStringLiteral("unknownThing"), QJsonArray{1});
    QTRY_COMPARE(events.log,
                 (QStringList{R"(peerJoined [{"id":"p1"}])", R"(peerLeft [null])", R"(unknownThing [[1]])"}));
  }

  void messagesOverTheSizeLimitCloseTheChannel_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("closes");
    // The limit is in bytes and inclusive: a message of exactly that size still passes.
    const qint64 limit = fastTimings().signalingMessageBytes;
    QTest::newRow("at the limit") << limit << false;
    QTest::newRow("over the limit") << limit + 1 << true;
    QTest::newRow("far over the limit") << limit * 8 << true;
  }
  void messagesOverTheSizeLimitCloseTheChannel() {
    QFETCH(qint64, size);
    QFETCH(bool, closes);
    if (closes)
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("over the size limit"));
    // A notification padded with spaces to exactly `size` bytes.
    const QString head = QStringLiteral(R"({"notification":true,"method":"big","data":null)");
    // The head is 47 ASCII characters, so for a size of 100 there are 52 spaces and the closing
    // brace, giving 47 + 52 + 1 = 100 bytes.
    peer->sendText(head + QString(size - head.size() - 1, u' ') + u'}');
    peer->notify(QStringLiteral("after"), QJsonValue());
    if (closes) {
      QTRY_VERIFY(channel->closed());
      // The oversized message is never delivered, and the close is the last event, so the "after"
      // notification is not delivered after it.
      QVERIFY(!events.log.contains("big [null]"));
      QVERIFY(events.log.last().startsWith("close "));
    } else {
      QTRY_COMPARE(events.log, (QStringList{"big [null]", "after [null]"}));
      QVERIFY(!channel->closed());
    }
  }

  void serverCloseIsToldBeforeWaitingRequestsFail() {
    QStringList log;
    track(channel->request(QStringLiteral("a")), &log, "a");
    track(channel->request(QStringLiteral("b")), &log, "b");
    // Replaces the Events handler so the close lands in the same log as the request outcomes and
    // their relative order can be checked.
    channel->onClose = [&log](std::optional<int> code, std::optional<QString> reason) {
      log << QStringLiteral("close %1 %2").arg(code.value_or(-1)).arg(reason.value_or(QStringLiteral("none")));
    };
    QTRY_COMPARE(peer->received().size(), 2);
    peer->closeWith(4001, QStringLiteral("meeting ended"));
    QTRY_COMPARE(log.size(), 3);
    // The close decides first (an ending reason must not be taken for a lost connection by a resuming caller).
    QCOMPARE(log, (QStringList{"close 4001 meeting ended", "a failed disconnected", "b failed disconnected"}));
    QVERIFY(channel->closed());
    // Waiting a little gives any second close report or failure time to appear.
    QTest::qWait(50);
    QCOMPARE(log.size(), 3);  // the end is reported once
    // A request after the end fails at once with the same text.
    QCOMPARE(failureOf(channel->request(QStringLiteral("c"))), QStringLiteral("disconnected"));
  }

  void closeReasonsReachTheHandler_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("seen");
    QTest::newRow("removed") << 1000 << "removed by host"
                             << "close 1000 removed by host";
    QTest::newRow("replaced") << 4000 << "replaced by a new connection"
                              << "close 4000 replaced by a new connection";
    QTest::newRow("code without reason") << 1001 << ""
                                         << "close 1001 none";
    QTest::newRow("dropped without close frame") << -1 << ""
                                                 << "close none none";
  }
  void closeReasonsReachTheHandler() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(QString, seen);
    // A negative code stands for dropping the connection with no close frame.
    if (code < 0)
      peer->drop();
    else
      peer->closeWith(code, reason);
    QTRY_COMPARE(events.log, QStringList{seen});
  }

  void clientCloseNeverCallsOnClose() {
    QStringList log;
    track(channel->request(QStringLiteral("join")), &log, "join");
    QTRY_COMPARE(peer->received().size(), 1);
    // A local close stops new requests at once, but the request already sent keeps waiting for its
    // own time limit, and neither onClose nor any notification fires.
    channel->close();
    QCOMPARE(failureOf(channel->request(QStringLiteral("chat"))), QStringLiteral("disconnected"));
    QCOMPARE(log, QStringList{});  // the waiting request fails only on its own limit
    QTRY_COMPARE(log, QStringList{"join failed join timed out"});
    QTRY_VERIFY(!peer->isOpen());
    // The request made after close never reached the server.
    QCOMPARE(peer->received().size(), 1);
    QCOMPARE(events.log, QStringList{});
  }

  void droppingTheChannelWhileARequestWaits() {
    QStringList log;
    track(channel->request(QStringLiteral("join")), &log, "join");
    // Releasing the test's pointer while a request waits: the request still settles by its own
    // time limit rather than hanging.
    channel.reset();
    QTRY_COMPARE(log, QStringList{"join failed join timed out"});
  }

  void errorTextForm() {
    // toString prefixes "Exception: " to the message.
    QCOMPARE(SignalingError(QStringLiteral("Not the host")).toString(), QStringLiteral("Exception: Not the host"));
  }
};

QTEST_GUILESS_MAIN(TestSignaling)
#include "tst_signaling.moc"
