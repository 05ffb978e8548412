/*
 * Checks the meeting-service client Api against a FakeMeetingService that records each request and
 * answers with a canned reply, and against a RawHttpServer that can hang, trickle, drop or send
 * raw bytes. Each test builds an Api on the server's address with fastTimings and drives one call
 * through run(), which yields the value, or failureOf(), which yields the failure message. It then
 * compares the recorded request, the parsed reply or the text. Data-driven slots pair a _data
 * function with rows read back by QFETCH. The last tests cover checkMediaUrl, normalizeCode and
 * inviteLink directly.
 */
#include <QTest>

#include "api.h"
#include "fake_meeting_service.h"
#include "http_exchange.h"
#include "meeting_code.h"
#include "raw_http_server.h"
#include "test_support.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {
// Expected for every failure to reach the service: no answer, a trickle past the exchange limit, a
// dropped connection, a refused port or an address with an unusable scheme.
const QString cantReach =
    QStringLiteral("Can't reach Zelvaro. Check your internet connection or the server address in Settings.");
// Expected when a success reply cannot be read: bad JSON, a missing or mistyped member, a body
// over the size cap, or a media address of the wrong form.
const QString unexpected = QStringLiteral("The meeting service sent a reply Zelvaro doesn't understand.");
}  // namespace

class TestApi : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // call picks the Api method the switch in the test runs; an empty body means the request carries
  // none, as for a GET.
  void requestsCarryExactlyTheDocumentedBodies_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("look-up") << 0 << QByteArray("GET") << "/api/meetings/kpd-wxra-mzt" << QByteArray();
    QTest::newRow("create with both") << 1 << QByteArray("POST") << "/api/meetings"
                                      << QByteArray(R"({"title":"Stand-up","passcode":"1234"})");
    // Empty QStrings go out as JSON null, not as empty texts.
    QTest::newRow("create with neither") << 2 << QByteArray("POST") << "/api/meetings"
                                         << QByteArray(R"({"title":null,"passcode":null})");
    // join takes the host key before the passcode, and the name is sent exactly as given,
    // surrounding spaces kept.
    QTest::newRow("join as host") << 3 << QByteArray("POST") << "/api/meetings/kpd-wxra-mzt/join"
                                  << QByteArray(R"({"name":" Ada ","passcode":"9999","hostKey":"hk"})");
    // A std::nullopt host key and an empty passcode both become null.
    QTest::newRow("join without key or passcode") << 4 << QByteArray("POST") << "/api/meetings/kpd-wxra-mzt/join"
                                                  << QByteArray(R"({"name":"Ada","passcode":null,"hostKey":null})");
    // The code is percent-encoded so "/", "?" and "#" stay inside one path segment.
    QTest::newRow("odd code stays one segment")
        << 5 << QByteArray("GET") << "/api/meetings/a%2Fb%3Fc%23d" << QByteArray();
  }
  void requestsCarryExactlyTheDocumentedBodies() {
    QFETCH(int, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    FakeMeetingService service;
    // One reply holding the members of every reply kind, so whichever call runs succeeds and only
    // the request is under test.
    service.handler = [](const RecordedRequest&) {
      return CannedReply{200,
                         "{\"id\":\"kpd-wxra-mzt\",\"title\":\"T\",\"hasPasscode\":false,\"hostKey\":\"h\",\"token\":"
                         "\"t\",\"mediaUrl\":\"ws://m\",\"meetingTitle\":\"T\"}"};
    };
    const Api api(service.address(), fastTimings());
    const auto code = QStringLiteral("kpd-wxra-mzt");
    switch (call) {
      case 0:
        run(api.getMeeting(code));
        break;
      case 1:
        run(api.createMeeting(QStringLiteral("Stand-up"), QStringLiteral("1234")));
        break;
      case 2:
        run(api.createMeeting(QString(), QString()));
        break;
      case 3:
        run(api.join(code, QStringLiteral(" Ada "), QStringLiteral("hk"), QStringLiteral("9999")));
        break;
      case 4:
        run(api.join(code, QStringLiteral("Ada"), std::nullopt, QString()));
        break;
      case 5:
        run(api.getMeeting(QStringLiteral("a/b?c#d")));
        break;
    }
    // Exactly one request per call: nothing is sent twice.
    QCOMPARE(service.requests.size(), 1);
    const RecordedRequest& request = service.requests.first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    QCOMPARE(request.body, body);
    // The one header of our own, on every method, without a charset.
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
  }

  void repliesAreRead() {
    FakeMeetingService service;
    service.handler = [](const RecordedRequest& request) {
      // Join replies are told apart by path and creation by method; the remaining GET reply has an
      // extra member that must be ignored.
      if (request.path.endsWith(QStringLiteral("/join")))
        return CannedReply{
            200,
            "{\"token\":\"tok\",\"mediaUrl\":\"ws://"
            "127.0.0.1:9\",\"meetingTitle\":\"Retro\",\"peerId\":\"p1\",\"role\":\"host\",\"name\":\"Ada\"}"};
      if (request.method == "POST")
        return CannedReply{201, R"({"id":"kpd-wxra-mzt","title":"Retro","hasPasscode":true,"hostKey":"hk"})"};
      return CannedReply{200, R"({"id":"kpd-wxra-mzt","title":"Retro","hasPasscode":false,"extra":1})"};
    };
    const Api api(service.address(), fastTimings());
    const MeetingInfo info = run(api.getMeeting(QStringLiteral("kpd-wxra-mzt")));
    QCOMPARE(info.id, QStringLiteral("kpd-wxra-mzt"));
    QCOMPARE(info.title, QStringLiteral("Retro"));
    QCOMPARE(info.hasPasscode, false);
    const CreatedMeeting created = run(api.createMeeting(QStringLiteral("Retro"), QStringLiteral("1234")));
    QCOMPARE(created.hasPasscode, true);
    QCOMPARE(created.hostKey, QStringLiteral("hk"));
    const JoinPass pass = run(api.join(info.id, QStringLiteral("Ada"), std::nullopt, QString()));
    QCOMPARE(pass.token, QStringLiteral("tok"));
    QCOMPARE(pass.mediaUrl, QStringLiteral("ws://127.0.0.1:9"));
    QCOMPARE(pass.meetingTitle, QStringLiteral("Retro"));
  }

  void errorRepliesGiveTheirMessage_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // A 404 whose body is not JSON still gets the fixed message for its status.
    QTest::newRow("404 not JSON") << 404 << QByteArray("<html>nope</html>")
                                  << "This meeting doesn't exist. Check the code.";
    QTest::newRow("403 plain") << 403 << QByteArray("{}") << "Wrong passcode.";
    QTest::newRow("429 plain") << 429 << QByteArray("") << "Too many tries. Wait a minute and try again.";
    // A status with no fixed message gives the generic text with the number in it.
    QTest::newRow("500") << 500 << QByteArray("oops") << "Something went wrong (500).";
    // The message is the first element of the first list under "errors", when that element is a
    // text.
    QTest::newRow("422 first text of first list")
        << 422 << QByteArray(R"({"errors":{"title":["Too long","x"]}})") << "Too long";
    QTest::newRow("422 empty errors") << 422 << QByteArray(R"({"errors":{}})") << "Something went wrong (422).";
    // A text from the service replaces the fixed message of its status.
    QTest::newRow("403 service text wins") << 403 << QByteArray(R"({"errors":{"passcode":["Nope"]}})") << "Nope";
    QTest::newRow("404 service text wins") << 404 << QByteArray(R"({"errors":{"meeting":["Gone"]}})") << "Gone";
    QTest::newRow("members in wire order, not sorted")
        << 422 << QByteArray(R"({"errors":{"zeta":["from zeta"],"alpha":["from alpha"]}})") << "from zeta";
    QTest::newRow("values that are not lists are skipped")
        << 422 << QByteArray(R"({"errors":{"a":"text","b":{"c":["x"]},"d":["from d"]}})") << "from d";
    // Only the first member is looked at: its empty list gives the generic message and "later" is
    // never reached.
    QTest::newRow("only the first list counts, even empty")
        << 422 << QByteArray(R"({"errors":{"title":[],"passcode":["later"]}})") << "Something went wrong (422).";
    QTest::newRow("first element not a text")
        << 409 << QByteArray(R"({"errors":{"a":[1,"x"]}})") << "Something went wrong (409).";
    QTest::newRow("errors not an object") << 400 << QByteArray(R"({"errors":["x"]})") << "Something went wrong (400).";
    QTest::newRow("body a list") << 400 << QByteArray(R"([{"errors":{"a":["x"]}}])") << "Something went wrong (400).";
    // An "errors" member nested inside another object is not the top-level one, and the escaped
    // quote in a member name is read past.
    QTest::newRow("escaped member names")
        << 422 << QByteArray("{\"x\":{\"errors\":1},\"errors\":{\"a\\\"b\":[\"esc\"]}}") << "esc";
  }
  void errorRepliesGiveTheirMessage() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    FakeMeetingService service;
    // status and body are captured by reference; failureOf runs the request to its end inside this
    // statement, while they still exist.
    service.handler = [&](const RecordedRequest&) { return CannedReply{status, body}; };
    QCOMPARE(failureOf(Api(service.address(), fastTimings()).getMeeting(QStringLiteral("kpd-wxra-mzt"))), message);
  }

  void bodyCharsetFollowsTheContentType_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    // "é" is one byte in Latin-1 and two in UTF-8, so reading it with the wrong charset shows.
    const QString cafe = QStringLiteral("caf\u00e9");
    QTest::newRow("bare JSON is UTF-8") << QByteArray("application/json") << cafe.toUtf8() << cafe;
    QTest::newRow("named charset") << QByteArray("application/json; charset=ISO-8859-1") << cafe.toLatin1() << cafe;
    QTest::newRow("quoted charset") << QByteArray("text/plain;charset=\"utf-8\"") << cafe.toUtf8() << cafe;
    // UTF-8 bytes read as Latin-1 turn "é" into the two characters U+00C3 U+00A9.
    QTest::newRow("unknown charset is Latin-1")
        << QByteArray("application/json; charset=x-bogus") << cafe.toUtf8() << QStringLiteral("caf\u00c3\u00a9");
    QTest::newRow("other type without charset is Latin-1")
        << QByteArray("text/plain") << cafe.toUtf8() << QStringLiteral("caf\u00c3\u00a9");
  }
  void bodyCharsetFollowsTheContentType() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    FakeMeetingService service;
    service.handler = [&](const RecordedRequest&) {
      // The third member of CannedReply is the Content-Type; the text travels in a 422 error list
      // so that it comes back as the failure message.
      return CannedReply{422, "{\"errors\":{\"title\":[\"" + text + "\"]}}", contentType};
    };
    QCOMPARE(failureOf(Api(service.address(), fastTimings()).getMeeting(QStringLiteral("kpd-wxra-mzt"))), message);
  }

  void successRepliesThatCannotBeReadFail_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("hello");
    QTest::newRow("a list") << QByteArray("[]");
    // Every member of a meeting reply is required with its type: missing, mistyped or null all
    // fail, while an extra member is ignored.
    QTest::newRow("member missing") << QByteArray(R"({"id":"kpd-wxra-mzt","title":"T"})");
    QTest::newRow("member of another type") << QByteArray(R"({"id":"kpd-wxra-mzt","title":"T","hasPasscode":"no"})");
    QTest::newRow("null title") << QByteArray(R"({"id":"kpd-wxra-mzt","title":null,"hasPasscode":false})");
  }
  void successRepliesThatCannotBeReadFail() {
    QFETCH(QByteArray, body);
    FakeMeetingService service;
    service.handler = [&](const RecordedRequest&) { return CannedReply{200, body}; };
    QCOMPARE(failureOf(Api(service.address(), fastTimings()).getMeeting(QStringLiteral("kpd-wxra-mzt"))), unexpected);
  }

  void replyBodiesOverTheCapFail_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    // A body of exactly maxReplyBytes is still read; one byte more fails.
    QTest::newRow("at the cap") << maxReplyBytes << true;
    QTest::newRow("over the cap") << maxReplyBytes + 1 << false;
    QTest::newRow("far over the cap") << maxReplyBytes * 16 << false;
  }
  void replyBodiesOverTheCapFail() {
    QFETCH(qint64, size);
    QFETCH(bool, read);
    const QByteArray object = R"({"id":"kpd-wxra-mzt","title":"T","hasPasscode":false)";
    // Padded with spaces inside the object so the body is exactly size bytes: the object's bytes,
    // then size minus that length minus one spaces, then the closing brace, still valid JSON.
    const QByteArray body = object + QByteArray(size - object.size() - 1, ' ') + '}';
    FakeMeetingService service;
    service.handler = [&](const RecordedRequest&) { return CannedReply{200, body}; };
    const Api api(service.address(), fastTimings());
    if (read)
      QCOMPARE(run(api.getMeeting(QStringLiteral("kpd-wxra-mzt"))).title, QStringLiteral("T"));
    else
      QCOMPARE(failureOf(api.getMeeting(QStringLiteral("kpd-wxra-mzt"))), unexpected);
  }

  // A pass fetcher may return the task of a temporary Api (run under AddressSanitizer to see a late read of it).
  void aJoinOutlivesItsApi() {
    FakeMeetingService service;
    service.handler = [](const RecordedRequest&) {
      return CannedReply{200, "{\"token\":\"tok\",\"mediaUrl\":\"ws://127.0.0.1:9\",\"meetingTitle\":\"Retro\"}"};
    };
    // The Api is a temporary destroyed at the end of this statement, before the task is run; the
    // join must still finish.
    QCoro::Task<JoinPass> join = Api(service.address(), fastTimings()).join("kpd-wxra-mzt", "Ada", {}, {});
    QCOMPARE(run(std::move(join)).mediaUrl, QStringLiteral("ws://127.0.0.1:9"));
  }

  void passMediaAddresses_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("mediaUrl");
    // An empty failure means checkMediaUrl accepts the address.
    QTest::addColumn<QString>("failure");  // empty: accepted
    const QString http = QStringLiteral("http://127.0.0.1:8080");
    const QString https = QStringLiteral("https://meet.example");
    const QString downgrade =
        QStringLiteral("The meeting service offered a media connection that isn't encrypted. Zelvaro didn't use it.");
    QTest::newRow("ws after http") << http << "ws://127.0.0.1:8080"
                                   << "";
    QTest::newRow("wss after http") << http << "wss://media.example"
                                    << "";
    QTest::newRow("wss after https") << https << "wss://media.example:4443"
                                     << "";
    // A service reached over https may not hand out an unencrypted ws address; one reached over
    // http may give ws or wss.
    QTest::newRow("ws after https") << https << "ws://media.example" << downgrade;
    // Beyond the scheme, a media address must have a host and no query, fragment or user info, and
    // must parse as a URL.
    QTest::newRow("http scheme") << http << "http://127.0.0.1:8080" << unexpected;
    QTest::newRow("file scheme") << http << "file:///etc/passwd" << unexpected;
    QTest::newRow("no host") << http << "ws://" << unexpected;
    QTest::newRow("a query") << http << "ws://h.example/?token=x" << unexpected;
    QTest::newRow("a fragment") << http << "ws://h.example/#x" << unexpected;
    QTest::newRow("user info") << http << "ws://me@h.example" << unexpected;
    QTest::newRow("not a URL") << http << "ws://h example" << unexpected;
  }
  void passMediaAddresses() {
    QFETCH(QString, base);
    QFETCH(QString, mediaUrl);
    QFETCH(QString, failure);
    QString caught;
    try {
      // checkMediaUrl is tested on its own; it throws ApiException on rejection, and caught stays
      // empty when it accepts.
      checkMediaUrl(base, mediaUrl);
    } catch (const ApiException& e) {
      caught = e.message;
    }
    QCOMPARE(caught, failure);
  }

  void replyWithoutContentTypeIsRead() {
    RawHttpServer server;
    server.behaviour = RawHttpServer::Behaviour::Respond;
    // An empty header list sends no Content-Type; the body is still read and its error text used.
    server.response = httpResponse("404 Not Found", {}, R"({"errors":{"m":["Gone"]}})");
    QCOMPARE(failureOf(Api(server.address(), fastTimings()).getMeeting(QStringLiteral("kpd-wxra-mzt"))),
             QStringLiteral("Gone"));
  }

  void unreachableServiceFailsWithOneMessage_data() {
    QTest::addColumn<int>("behaviour");
    QTest::newRow("no answer") << int(RawHttpServer::Behaviour::Hang);
    // Bytes keep coming, so only a limit on the whole exchange ends it.
    QTest::newRow("trickling answer") << int(RawHttpServer::Behaviour::Trickle);
    QTest::newRow("dropped connection") << int(RawHttpServer::Behaviour::Drop);
  }
  void unreachableServiceFailsWithOneMessage() {
    QFETCH(int, behaviour);
    RawHttpServer server;
    server.behaviour = RawHttpServer::Behaviour(behaviour);
    // A valid reply padded with 400 spaces, so trickling it has many bytes to send.
    server.response = httpResponse("200 OK", {"Content-Type: application/json"},
                                   R"({"id":"kpd-wxra-mzt","title":"T","hasPasscode":false})" + QByteArray(400, ' '));
    server.trickleInterval = std::chrono::milliseconds(5);
    Timings timings = fastTimings();
    // httpExchange caps the whole exchange, not the gap between bytes, at 400 ms.
    timings.httpExchange = std::chrono::milliseconds(400);
    QCOMPARE(failureOf(Api(server.address(), timings).getMeeting(QStringLiteral("kpd-wxra-mzt"))), cantReach);
    // Nothing is retried by us; Qt's HTTP stack itself resends once when a fresh connection drops before any reply.
    QCOMPARE(server.connections, server.behaviour == RawHttpServer::Behaviour::Drop ? 2 : 1);
  }

  void addressesTheClientRefuses_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("message");
    // closed is destroyed when this function returns, before the rows run, so its port then
    // refuses.
    RawHttpServer closed;  // a port that was listening a moment ago and now refuses
    const QString refused = closed.address();
    // Addresses without an http or https scheme fail as unreachable; only one that cannot be
    // parsed gets its own message.
    QTest::newRow("no scheme") << "localhost:9" << cantReach;
    QTest::newRow("host only") << "meet.example.org" << cantReach;
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << cantReach;
    QTest::newRow("file scheme") << "file:///etc" << cantReach;
    QTest::newRow("empty") << "" << cantReach;
    QTest::newRow("refused") << refused << cantReach;
    QTest::newRow("unparsable") << "http://[::1"
                                << "The server address isn't valid. Check it in Settings.";
  }
  void addressesTheClientRefuses() {
    QFETCH(QString, base);
    QFETCH(QString, message);
    QCOMPARE(failureOf(Api(base, fastTimings()).getMeeting(QStringLiteral("kpd-wxra-mzt"))), message);
  }

  void normalizeCode_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("code");
    // A default QString: the row expects no code at all.
    const QString none;
    QTest::newRow("canonical") << "kpd-wxra-mzt"
                               << "kpd-wxra-mzt";
    // Letters are lowercased and grouped three, four, three.
    QTest::newRow("upper, ungrouped") << "KPDWXRAMZT"
                                      << "kpd-wxra-mzt";
    QTest::newRow("blanks") << "  kpd wxra mzt  "
                            << "kpd-wxra-mzt";
    QTest::newRow("invite link") << "https://meet.example.org/m/kpd-wxra-mzt"
                                 << "kpd-wxra-mzt";
    QTest::newRow("link with query") << "https://meet.example.org/m/KPD-WXRA-MZT?x=1"
                                     << "kpd-wxra-mzt";
    // A code is taken from after "/m/" anywhere in the text; a trailing slash and words after it
    // are ignored.
    QTest::newRow("link inside text") << "Join me: https://meet.example.org/m/kpd-wxra-mzt/ now!"
                                      << "kpd-wxra-mzt";
    QTest::newRow("scheme link") << "zelvaro:kpd-wxra-mzt"
                                 << "kpd-wxra-mzt";
    QTest::newRow("scheme link, capitals and slashes") << "ZELVARO://KPDWXRAMZT/"
                                                       << "kpd-wxra-mzt";
    // An http link whose host is "zelvaro" is no scheme link; its "/m/" path gives the code.
    QTest::newRow("host named like the scheme") << "http://zelvaro:8080/m/kpd-wxra-mzt"
                                                << "kpd-wxra-mzt";
    // A scheme link with a path before the code yields nothing.
    QTest::newRow("scheme link with a path") << "zelvaro://join/kpd-wxra-mzt" << none;
    // Digits are dropped, leaving the ten letters.
    QTest::newRow("digits dropped") << "kpd1wxra2mzt"
                                    << "kpd-wxra-mzt";
    QTest::newRow("nine letters") << "kpd-wxra-mz" << none;
    QTest::newRow("eleven letters") << "kpd-wxra-mztq" << none;
    QTest::newRow("empty") << "" << none;
    // The "/m/" path marker is matched only in lower case.
    QTest::newRow("capital M is no link") << "https://meet.example.org/M/kpd-wxra-mzt" << none;
    // With two links in one text, the first one's code is returned.
    QTest::newRow("first link wins") << "x/m/abc-defg-hij y/m/kpd-wxra-mzt"
                                     << "abc-defg-hij";
  }
  void normalizeCode() {
    QFETCH(QString, input);
    QFETCH(QString, code);
    const std::optional<QString> result = zelvaro::normalizeCode(input);
    // Comparing the value and has_value together separates "no code" from an empty code.
    QCOMPARE(result.value_or(QString()), code);
    QCOMPARE(result.has_value(), !code.isEmpty());
  }

  void inviteLinkRoundTrips() {
    // inviteLink joins the base, "/m/" and the code; normalizeCode must read the same code back
    // from it.
    const QString link = inviteLink(QStringLiteral("https://meet.example.org"), QStringLiteral("kpd-wxra-mzt"));
    QCOMPARE(link, QStringLiteral("https://meet.example.org/m/kpd-wxra-mzt"));
    QCOMPARE(zelvaro::normalizeCode(link), QStringLiteral("kpd-wxra-mzt"));
  }
};

// QTEST_GUILESS_MAIN gives the tests a QCoreApplication and its event loop, which the HTTP
// requests and fake servers need, without a GUI.
QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
