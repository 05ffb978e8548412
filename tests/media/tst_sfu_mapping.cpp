// The mediasoup mapping of the webrtcbin SFU client: capabilities, the server's records, and the SDP both ways. Server
// text that reaches an SDP must never be able to add a line of its own.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <utility>

#include "media_error.h"
#include "producer_parameters.h"
#include "recv_lines.h"
#include "remote_sdp.h"
#include "rtp_capabilities.h"
#include "transport_record.h"
#include "webrtc_recv_transport.h"

using namespace zelvaro::media;
using namespace zelvaro::media::gst;

namespace {

// An invalid text or a non-object document gives an empty QJsonObject, so a broken fixture shows
// up as an empty object rather than as a parse error.
QJsonObject json(const char* text) {
  return QJsonDocument::fromJson(text).object();
}

// What mediasoup 3.12's router answers for the service's codecs.
QJsonObject routerCapabilities() {
  // Five codecs. Opus is the only audio codec and has no rtx. VP8 and H264 each have an rtx whose
  // apt names the payload type it repairs: 102 repairs 101 and 104 repairs 103.
  QJsonObject router = json(R"({"codecs":[
    {"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,"preferredPayloadType":100,
     "parameters":{},"rtcpFeedback":[{"type":"nack","parameter":""},{"type":"transport-cc","parameter":""}]},
    {"kind":"video","mimeType":"video/VP8","clockRate":90000,"preferredPayloadType":101,
     "parameters":{"x-google-start-bitrate":1000},
     "rtcpFeedback":[{"type":"nack","parameter":""},{"type":"nack","parameter":"pli"},{"type":"ccm","parameter":"fir"},
                     {"type":"goog-remb","parameter":""},{"type":"transport-cc","parameter":""}]},
    {"kind":"video","mimeType":"video/rtx","clockRate":90000,"preferredPayloadType":102,"parameters":{"apt":101},
     "rtcpFeedback":[]},
    {"kind":"video","mimeType":"video/H264","clockRate":90000,"preferredPayloadType":103,
     "parameters":{"packetization-mode":1,"profile-level-id":"42e01f","level-asymmetry-allowed":1},
     "rtcpFeedback":[{"type":"nack","parameter":""},{"type":"nack","parameter":"pli"},{"type":"ccm","parameter":"fir"}]},
    {"kind":"video","mimeType":"video/rtx","clockRate":90000,"preferredPayloadType":104,"parameters":{"apt":103},
     "rtcpFeedback":[]}],
   "headerExtensions":[
    {"kind":"audio","uri":"urn:ietf:params:rtp-hdrext:sdes:mid","preferredId":1},
    {"kind":"video","uri":"urn:ietf:params:rtp-hdrext:sdes:mid","preferredId":1},
    {"kind":"video","uri":"urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id","preferredId":2},
    {"kind":"audio","uri":"urn:ietf:params:rtp-hdrext:ssrc-audio-level","preferredId":10},
    {"kind":"video","uri":"http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time","preferredId":4}]})");
  // Transport-wide sequence numbers for both kinds (added here: moc misreads the long URI inside a raw string).
  QJsonArray extensions = router.value(QLatin1StringView("headerExtensions")).toArray();
  // Adds one entry per kind with preferredId 5, so the list grows from five entries to seven.
  for (const char* kind : {"audio", "video"})
    extensions.append(QJsonObject{{QStringLiteral("kind"), QLatin1StringView(kind)},
                                  {QStringLiteral("uri"), QLatin1StringView(kTransportSequenceExtension)},
                                  {QStringLiteral("preferredId"), 5}});
  // value() handed back a copy, so the changed array must be inserted again to reach router.
  router.insert(QStringLiteral("headerExtensions"), extensions);
  return router;
}

// A single loopback host candidate with iceLite set; hostileTransportRecordsAreRefused starts from
// this record and changes one field at a time.
QJsonObject transportRecord() {
  return json(
      R"({"id":"t1","iceParameters":{"usernameFragment":"abcd1234","password":"secretsecretsecret12","iceLite":true},
    "iceCandidates":[{"foundation":"udpcandidate","priority":1076302079,"ip":"127.0.0.1","protocol":"udp",
                      "port":40001,"type":"host"}],
    "dtlsParameters":{"role":"auto","fingerprints":[{"algorithm":"sha-256",
      "value":"AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99"}]}})");
}

// A VP8 consumer on mid 0 with one encoding, SSRC 11111 and rtx SSRC 22222, plus a cname that the
// receive offers copy into their a=ssrc lines.
QJsonObject consumerParameters() {
  return json(R"({"mid":"0","codecs":[
      {"mimeType":"video/VP8","payloadType":101,"clockRate":90000,"parameters":{"x-google-start-bitrate":600},
       "rtcpFeedback":[{"type":"nack","parameter":""},{"type":"nack","parameter":"pli"}]},
      {"mimeType":"video/rtx","payloadType":102,"clockRate":90000,"parameters":{"apt":101},"rtcpFeedback":[]}],
    "headerExtensions":[{"uri":"urn:ietf:params:rtp-hdrext:sdes:mid","id":1}],
    "encodings":[{"ssrc":11111,"rtx":{"ssrc":22222}}],
    "rtcp":{"cname":"user1@host-2","reducedSize":true}})");
}

// A webrtcbin offer for one Opus m-line (with the audio RTX the router lacks) and one simulcast VP8 m-line with RTX.
const char* kOffer =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 100 96\r\nc=IN IP4 0.0.0.0\r\na=setup:actpass\r\na=ice-ufrag:x\r\na=ice-pwd:y\r\n"
    "a=mid:0\r\na=sendonly\r\na=rtcp-mux\r\na=fingerprint:sha-256 "
    "01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:10:11:12:13:14:15:16:17:18:19:1A:1B:1C:1D:1E:1F:20\r\n"
    "a=rtpmap:100 OPUS/48000/2\r\na=fmtp:100 useinbandfec=1;usedtx=1\r\na=rtpmap:96 rtx/48000\r\n"
    "a=fmtp:96 apt=100\r\na=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=extmap:10 urn:ietf:params:rtp-hdrext:ssrc-audio-level vad=on\r\n"
    "a=extmap:5 urn:example:unknown\r\na=ssrc:5555 cname:me@host\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 101 102\r\nc=IN IP4 0.0.0.0\r\na=setup:actpass\r\na=mid:1\r\na=sendonly\r\n"
    "a=rtpmap:101 VP8/90000\r\na=rtcp-fb:101 nack pli\r\na=rtcp-fb:101 ccm fir\r\na=rtpmap:102 rtx/90000\r\n"
    "a=fmtp:102 apt=101\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=extmap:2 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\r\n"
    "a=rid:r0 send\r\na=rid:r1 send\r\na=rid:r2 send\r\na=simulcast:send r0;r1;r2\r\n";

// Parses kOffer with the GStreamer SDP parser. The message is freed before returning, so what
// readSdpMedia returns is used after the message it was read from is gone.
std::vector<SdpMedia> offerMedia() {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new_from_text(kOffer, &message);
  std::vector<SdpMedia> media = readSdpMedia(message);
  gst_sdp_message_free(message);
  return media;
}

// Empty pieces are dropped, so the CRLF after the last line adds no empty entry.
QStringList linesOf(const QString& sdp) {
  return sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// A consumer's media numbered `n`: its mid is n, its SSRC 1000 + n.
ConsumerMedia numberedMedia(const QString& kind, int n) {
  // Video starts from consumerParameters; audio starts from a minimal Opus record on payload type
  // 100 with no extensions. Both then have mid and encodings overwritten, so n = 3 gives mid "3"
  // and a sole SSRC of 1003, and replacing encodings also drops the video record's rtx SSRC. The
  // result is checked by checkedConsumerMedia, as server input would be.
  QJsonObject parameters =
      kind == QLatin1StringView("video")
          ? consumerParameters()
          : json(R"({"codecs":[{"mimeType":"audio/opus","payloadType":100,"clockRate":48000,"channels":2,
                     "parameters":{},"rtcpFeedback":[]}],"headerExtensions":[],"rtcp":{"cname":"c2"}})");
  parameters.insert(QStringLiteral("mid"), QString::number(n));
  parameters.insert(QStringLiteral("encodings"), QJsonArray{QJsonObject{{QStringLiteral("ssrc"), 1000 + n}}});
  return checkedConsumerMedia(kind, parameters);
}

// The m-line section starting at the `index`th "m=" line, up to the next one.
QStringList section(const QString& sdp, int index) {
  // at starts at -1, so the session lines before the first m= belong to no section and index 0 is
  // the first m-line. An index past the last m-line gives an empty list.
  QStringList found;
  int at = -1;
  for (const QString& line : linesOf(sdp)) {
    if (line.startsWith(QLatin1StringView("m=")))
      ++at;
    if (at == index)
      found << line;
  }
  return found;
}

}  // namespace

class TestSfuMapping : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // GStreamer must be initialised before the SDP parser and the receive transport are used.
  void initTestCase() { gst_init(nullptr, nullptr); }

  void capabilitiesTakeTheRoutersPayloadTypesAndCommonFeedback() {
    // The router's preferred payload types and codec order must come through unchanged, as the
    // expected list shows.
    const DeviceCapabilities matched = matchCapabilities(routerCapabilities());
    const QJsonArray codecs = matched.recv.value(QLatin1StringView("codecs")).toArray();
    QStringList described;
    for (const QJsonValue& codec : codecs)
      described << QStringLiteral("%1/%2")
                       .arg(codec.toObject().value(QLatin1StringView("mimeType")).toString())
                       .arg(codec.toObject().value(QLatin1StringView("preferredPayloadType")).toInt());
    QCOMPARE(described, (QStringList{QStringLiteral("audio/opus/100"), QStringLiteral("video/VP8/101"),
                                     QStringLiteral("video/rtx/102"), QStringLiteral("video/H264/103"),
                                     QStringLiteral("video/rtx/104")}));
    // Only what both sides do: congestion feedback, no remb (which this client does not answer).
    QCOMPARE(codecs.at(1).toObject().value(QLatin1StringView("rtcpFeedback")).toArray().size(), 4);
    // Opus keeps one of the router's two feedback entries and VP8 keeps four of its five; which
    // Opus entry survives is not checked here.
    QCOMPARE(codecs.at(0).toObject().value(QLatin1StringView("rtcpFeedback")).toArray().size(), 1);
    // channels appears only on audio: the video codec must not have the key at all, not even as
    // zero.
    QCOMPARE(codecs.at(0).toObject().value(QLatin1StringView("channels")).toInt(), 2);
    QCOMPARE(codecs.at(1).toObject().contains(QLatin1StringView("channels")), false);
    // The mid and the transport-wide sequence numbers, for both kinds.
    QCOMPARE(matched.recv.value(QLatin1StringView("headerExtensions")).toArray().size(), 4);
    // Video is sent as VP8 and audio as Opus on the router's payload type 100.
    QCOMPARE(matched.sendVideoCodec.value(QLatin1StringView("mimeType")).toString(), QStringLiteral("video/VP8"));
    QCOMPARE(matched.sendAudioCodec.value(QLatin1StringView("preferredPayloadType")).toInt(), 100);
  }

  void capabilitiesWithoutASendableCodec() {
    // Every codec whose mimeType contains VP8 is removed, leaving Opus, H264 and both rtx entries,
    // including the one whose apt points at the removed 101.
    QJsonObject router = routerCapabilities();
    QJsonArray h264Only;
    for (const QJsonValue& codec : router.value(QLatin1StringView("codecs")).toArray())
      if (!codec.toObject().value(QLatin1StringView("mimeType")).toString().contains(QLatin1StringView("VP8")))
        h264Only.append(codec);
    router.insert(QStringLiteral("codecs"), h264Only);
    const DeviceCapabilities matched = matchCapabilities(router);
    // H264 alone gives nothing to send as video, so sendVideoCodec is an empty object rather than
    // an exception, and audio is unaffected.
    QVERIFY(matched.sendVideoCodec.isEmpty());
    QVERIFY(!matched.sendAudioCodec.isEmpty());
  }

  void unusableCapabilitiesAreRefused_data() {
    QTest::addColumn<QByteArray>("capabilities");
    // Each row lacks something matchCapabilities needs: one of the two top-level arrays, or a
    // codec's preferredPayloadType. Every row must throw MediaError.
    QTest::newRow("no codecs") << QByteArray(R"({"headerExtensions":[]})");
    QTest::newRow("no header extensions") << QByteArray(R"({"codecs":[]})");
    QTest::newRow("codec without payload type")
        << QByteArray(R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2}],
                          "headerExtensions":[]})");
  }
  void unusableCapabilitiesAreRefused() {
    QFETCH(QByteArray, capabilities);
    QVERIFY_THROWS_EXCEPTION(MediaError, matchCapabilities(QJsonDocument::fromJson(capabilities).object()));
  }

  void transportRecordIsRead() {
    // The record's fields are read as given, and the candidate is written in SDP order:
    // foundation, component 1, protocol, priority, address, port and type.
    const TransportRecord record = parseTransportRecord(transportRecord());
    QCOMPARE(record.id, QStringLiteral("t1"));
    QCOMPARE(record.ice.usernameFragment, QStringLiteral("abcd1234"));
    QCOMPARE(candidateAttribute(record.candidates.front()),
             QStringLiteral("candidate:udpcandidate 1 udp 1076302079 127.0.0.1 40001 typ host"));
    // Holds because the only candidate's address is 127.0.0.1.
    QVERIFY(loopbackOnly(record));
  }

  void hostileTransportRecordsAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value");
    // A path such as iceCandidates/ip changes one field of the first candidate, a dtlsParameters
    // path changes the first fingerprint, and a single name replaces a whole top-level member.
    QTest::newRow("address with a line") << "iceCandidates/ip" << QJsonValue("127.0.0.1\r\na=evil");
    QTest::newRow("name for an address") << "iceCandidates/ip" << QJsonValue("example.com");
    QTest::newRow("address with a scope id") << "iceCandidates/ip" << QJsonValue("fe80::1%x y");
    QTest::newRow("address with a NUL") << "iceCandidates/ip" << QJsonValue(QStringLiteral("127.0.0.1") + QChar(0));
    // The candidate keeps its valid ip; a NUL in an added address field must still cause a
    // refusal.
    QTest::newRow("address field with a NUL")
        << "iceCandidates/address" << QJsonValue(QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("x"));
    QTest::newRow("port 0") << "iceCandidates/port" << QJsonValue(0);
    QTest::newRow("port as text") << "iceCandidates/port" << QJsonValue("40001");
    QTest::newRow("unknown protocol") << "iceCandidates/protocol" << QJsonValue("sctp");
    QTest::newRow("foundation with a space") << "iceCandidates/foundation" << QJsonValue("a b");
    QTest::newRow("ufrag with a line") << "iceParameters/usernameFragment" << QJsonValue("ab\ncd");
    QTest::newRow("empty password") << "iceParameters/password" << QJsonValue("");
    QTest::newRow("fingerprint with a line") << "dtlsParameters/value" << QJsonValue("AA:BB\r\na=x");
    QTest::newRow("unknown hash") << "dtlsParameters/algorithm" << QJsonValue("md5");
    // An empty candidate list and a null id both count as missing.
    QTest::newRow("no candidates") << "iceCandidates" << QJsonValue(QJsonArray());
    QTest::newRow("no id") << "id" << QJsonValue(QJsonValue::Null);
  }
  void hostileTransportRecordsAreRefused() {
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QJsonObject record = transportRecord();
    const QStringList parts = path.split(u'/');
    // A single part replaces the top-level member directly.
    if (parts.size() == 1) {
      record.insert(parts[0], value);
    } else if (parts[0] == QLatin1StringView("iceCandidates")) {
      // Only the first candidate is kept; after the change it goes back as a one-element array.
      QJsonObject candidate = record.value(parts[0]).toArray().first().toObject();
      candidate.insert(parts[1], value);
      record.insert(parts[0], QJsonArray{candidate});
    } else if (parts[0] == QLatin1StringView("dtlsParameters")) {
      // dtlsParameters is rebuilt holding only the changed fingerprint under fingerprints, so role
      // is not carried over.
      QJsonObject fingerprint = record.value(parts[0])["fingerprints"].toArray().first().toObject();
      fingerprint.insert(parts[1], value);
      record.insert(parts[0], QJsonObject{{QStringLiteral("fingerprints"), QJsonArray{fingerprint}}});
    } else {
      // iceParameters, or any other object member, is copied, has the field changed, and is put
      // back.
      QJsonObject inner = record.value(parts[0]).toObject();
      inner.insert(parts[1], value);
      record.insert(parts[0], inner);
    }
    QVERIFY_THROWS_EXCEPTION(MediaError, parseTransportRecord(record));
  }

  void sendAnswerTakesWhatTheRouterAccepts() {
    // Answers webrtcbin's send offer using the server's transport and the router's codecs and
    // header extensions.
    const QString answer = sendAnswer(parseTransportRecord(transportRecord()), offerMedia(),
                                      routerCapabilities().value(QLatin1StringView("codecs")).toArray(),
                                      routerCapabilities().value(QLatin1StringView("headerExtensions")).toArray());
    const QStringList lines = linesOf(answer);
    // The answer carries a=ice-lite at session level and keeps the offer's bundle of mids 0 and 1.
    QVERIFY(lines.contains(QStringLiteral("a=ice-lite")));
    QVERIFY(lines.contains(QStringLiteral("a=group:BUNDLE 0 1")));
    const QStringList audio = section(answer, 0);
    // The router has no audio RTX: the answer drops it, and the unknown extension with it.
    QCOMPARE(audio.first(), QStringLiteral("m=audio 7 UDP/TLS/RTP/SAVPF 100"));
    // passive answers the offer's actpass, and recvonly answers its sendonly.
    QVERIFY(audio.contains(QStringLiteral("a=setup:passive")));
    QVERIFY(audio.contains(QStringLiteral("a=recvonly")));
    QVERIFY(audio.contains(QStringLiteral("a=candidate:udpcandidate 1 udp 1076302079 127.0.0.1 40001 typ host")));
    // The audio level extension keeps its offered id 10, but the line ends at the URI, without the
    // offer's vad=on.
    QVERIFY(audio.contains(QStringLiteral("a=extmap:10 urn:ietf:params:rtp-hdrext:ssrc-audio-level")));
    QVERIFY(!audio.join(u'\n').contains(QLatin1StringView("unknown")));
    QVERIFY(!audio.join(u'\n').contains(QLatin1StringView("rtx")));
    const QStringList video = section(answer, 1);
    // Each offered rid is answered with recv, and the simulcast line is turned to recv with the
    // layers in the same order.
    QVERIFY(video.contains(QStringLiteral("a=rid:r1 recv")));
    QVERIFY(video.contains(QStringLiteral("a=simulcast:recv r0;r1;r2")));
    // ccm fir stays because both the offer and the router's VP8 list it.
    QVERIFY(video.contains(QStringLiteral("a=rtcp-fb:101 ccm fir")));
  }

  void producerParametersFromTheOffer() {
    const std::vector<SdpMedia> media = offerMedia();
    // One audio layer whose last number, 5555, matches the SSRC in the offer's a=ssrc line.
    ChainPlan audio{MediaKind::Audio, 100, QStringLiteral("0"), 1, 0, 0, 10, 0, {LayerPlan{{}, 1.0, 0, false, 5555}}};
    const QJsonObject mic =
        producerRtpParameters(media[0], audio, json(R"({"opusFec":1,"opusDtx":1})"), {},
                              routerCapabilities().value(QLatin1StringView("headerExtensions")).toArray(), "x");
    const QJsonArray micCodecs = mic.value(QLatin1StringView("codecs")).toArray();
    QCOMPARE(micCodecs.size(), 1);
    // The mime type keeps the offer's upper-case OPUS spelling from its rtpmap, not the router's
    // audio/opus.
    QCOMPARE(micCodecs[0]["mimeType"].toString(), QStringLiteral("audio/OPUS"));
    QCOMPARE(micCodecs[0]["channels"].toInt(), 2);
    QCOMPARE(micCodecs[0]["parameters"]["useinbandfec"].toInt(), 1);
    QCOMPARE(mic.value(QLatin1StringView("encodings"))[0]["ssrc"].toInteger(), 5555);
    // cname is taken from the offer's a=ssrc line.
    QCOMPARE(mic.value(QLatin1StringView("rtcp"))["cname"].toString(), QStringLiteral("me@host"));
    // Of the three extensions offered on audio, the router knows the mid and the audio level; the
    // unknown one is dropped, leaving two.
    QCOMPARE(mic.value(QLatin1StringView("headerExtensions")).toArray().size(), 2);

    const QJsonArray cameraEncodings = QJsonDocument::fromJson(R"([
        {"scaleResolutionDownBy":4,"maxBitrate":150000,"scalabilityMode":"L1T3"},
        {"scaleResolutionDownBy":2,"maxBitrate":500000,"scalabilityMode":"L1T3"},
        {"scaleResolutionDownBy":1,"maxBitrate":1200000,"scalabilityMode":"L1T3"}])")
                                           .array();
    // Three layers named r0, r1 and r2, in the same order as cameraEncodings and the offer's rid
    // lines.
    ChainPlan camera{MediaKind::Video,
                     101,
                     QStringLiteral("1"),
                     1,
                     2,
                     0,
                     0,
                     0,
                     {LayerPlan{QStringLiteral("r0"), 4, 150000, true, 1, 11},
                      LayerPlan{QStringLiteral("r1"), 2, 500000, true, 2, 12},
                      LayerPlan{QStringLiteral("r2"), 1, 1200000, true, 3, 13}}};
    const QJsonObject cam =
        producerRtpParameters(media[1], camera, json(R"({"videoGoogleStartBitrate":600})"), cameraEncodings,
                              routerCapabilities().value(QLatin1StringView("headerExtensions")).toArray(), "x");
    QCOMPARE(cam.value(QLatin1StringView("mid")).toString(), QStringLiteral("1"));
    // The option's 600 replaces the router's start bitrate of 1000.
    QCOMPARE(cam.value(QLatin1StringView("codecs"))[0]["parameters"]["x-google-start-bitrate"].toInt(), 600);
    const QJsonArray encodings = cam.value(QLatin1StringView("encodings")).toArray();
    QCOMPARE(encodings.size(), 3);
    QCOMPARE(encodings[2]["rid"].toString(), QStringLiteral("r2"));
    QCOMPARE(encodings[0]["maxBitrate"].toInt(), 150000);
    QCOMPARE(encodings[1]["scalabilityMode"].toString(), QStringLiteral("L1T3"));
    // Simulcast encodings are named by rid and carry no ssrc.
    QVERIFY(!encodings[0].toObject().contains(QLatin1StringView("ssrc")));
    // The codec list has the rtx; a simulcast layer names no repair SSRC (the server finds its repairs by the
    // repaired rid), a single stream does.
    QCOMPARE(cam.value(QLatin1StringView("codecs"))[1]["mimeType"].toString().toLower(), QStringLiteral("video/rtx"));
    // None of the three layers names an rtx SSRC, although the layer plans hold a second number.
    for (int i = 0; i < 3; ++i)
      QVERIFY(!encodings[i].toObject().contains(QLatin1StringView("rtx")));
    ChainPlan screen = camera;
    // The same m-line with one unnamed, non-simulcast layer.
    screen.layers = {LayerPlan{{}, 1, 0, false, 7, 17}};
    const QJsonObject shared = producerRtpParameters(
        media[1], screen, {}, {}, routerCapabilities().value(QLatin1StringView("headerExtensions")).toArray(), "x");
    // The single stream's encoding names its repair SSRC, 17, the last number of its layer.
    QCOMPARE(shared.value(QLatin1StringView("encodings"))[0]["rtx"]["ssrc"].toInteger(), 17);
  }

  void answerGetsWhatWebrtcbinLeftOut() {
    // A bare webrtcbin-style answer: an audio probe m-line tied to no consumer, and a video m-line
    // on the consumer's mid offering only payload type 101.
    const ConsumerMedia media = checkedConsumerMedia(QStringLiteral("video"), consumerParameters());
    const QString answer = QStringLiteral(
                               "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=mid:probe\r\nm=video 9 UDP/TLS/RTP/SAVPF "
                               "101\r\na=mid:%1\r\na=recvonly\r\n")
                               .arg(media.mid);
    // Completes the consumer's m-line: its rtx payload type 102 is added to the m= line together
    // with the rtpmap, fmtp, extension and feedback lines.
    const QString completed = completedAnswer(answer, {RecvLine{media}});
    const QStringList video = section(completed, 1);
    QCOMPARE(video.first(), QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 101 102"));
    for (const char* line : {"a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid", "a=rtpmap:102 rtx/90000",
                             "a=fmtp:102 apt=101", "a=rtcp-fb:101 nack"})
      QVERIFY2(video.contains(QLatin1StringView(line)), line);
    // The m-line of no consumer is left as it was, and nothing is added twice.
    QCOMPARE(section(completed, 0), section(answer, 0));
    // Running it again on its own output changes nothing, so completing an answer twice is
    // harmless.
    QCOMPARE(completedAnswer(completed, {RecvLine{media}}), completed);
  }

  void recvOfferDescribesEveryConsumer() {
    const ConsumerMedia first = checkedConsumerMedia(QStringLiteral("video"), consumerParameters());
    QJsonObject audioParameters = json(R"({"mid":"1","codecs":[{"mimeType":"audio/opus","payloadType":100,
        "clockRate":48000,"channels":2,"parameters":{"useinbandfec":1},"rtcpFeedback":[]}],
        "headerExtensions":[],"encodings":[{"ssrc":33333}],"rtcp":{"cname":"c2"}})");
    const ConsumerMedia second = checkedConsumerMedia(QStringLiteral("audio"), audioParameters);
    // The offer this client receives: a standby m-line first, then one m-line per consumer in the
    // order given.
    const QString offer = recvOffer(parseTransportRecord(transportRecord()), {RecvLine{first}, RecvLine{second}}, 3);
    // The standby mid leads the bundle, followed by the consumers' mids 0 and 1.
    QVERIFY(linesOf(offer).contains(QStringLiteral("a=group:BUNDLE standby 0 1")));
    // The media-less first m-line: PCMU on its fixed payload type, inactive, on the same transport.
    const QStringList standby = section(offer, 0);
    QCOMPARE(standby.first(), QStringLiteral("m=audio 7 UDP/TLS/RTP/SAVPF 0"));
    QVERIFY(standby.contains(QStringLiteral("a=inactive")));
    QVERIFY(standby.contains(QStringLiteral("a=mid:standby")));
    QVERIFY(standby.contains(QStringLiteral("a=rtpmap:0 PCMU/8000")));
    const QStringList video = section(offer, 1);
    QCOMPARE(video.first(), QStringLiteral("m=video 7 UDP/TLS/RTP/SAVPF 101 102"));
    // actpass and sendonly: the offer is written from the server's side, which sends the
    // consumers' media.
    QVERIFY(video.contains(QStringLiteral("a=setup:actpass")));
    QVERIFY(video.contains(QStringLiteral("a=sendonly")));
    // The encoding's SSRC and its rtx SSRC are grouped as FID, and each gets a cname line taken
    // from the consumer's rtcp.
    QVERIFY(video.contains(QStringLiteral("a=ssrc-group:FID 11111 22222")));
    QVERIFY(video.contains(QStringLiteral("a=ssrc:22222 cname:user1@host-2")));
    QVERIFY(video.contains(QStringLiteral("a=fmtp:102 apt=101")));
    QVERIFY(video.contains(QStringLiteral("a=rtcp-fb:101 nack pli")));
    // The audio m-line writes the codec name as in the consumer's audio/opus, in lower case.
    QVERIFY(section(offer, 2).contains(QStringLiteral("a=rtpmap:100 opus/48000/2")));
  }

  void aClosedConsumersLineIsRejectedThenTakenOver() {
    const TransportRecord record = parseTransportRecord(transportRecord());
    RecvLines lines;
    lines.place(numberedMedia(QStringLiteral("video"), 0));
    lines.place(numberedMedia(QStringLiteral("audio"), 1));
    lines.close(QStringLiteral("0"));
    const QString closed = recvOffer(record, lines.lines(), 3);
    // A closed line leaves the bundle.
    QVERIFY(linesOf(closed).contains(QStringLiteral("a=group:BUNDLE standby 1")));
    const QStringList rejected = section(closed, 1);
    // Port 0 rejects the m-line. Its mid and codec list stay, so no line moves, but its SSRC and
    // extension lines are gone, as the loop below checks.
    QCOMPARE(rejected.first(), QStringLiteral("m=video 0 UDP/TLS/RTP/SAVPF 101 102"));
    QVERIFY(rejected.contains(QStringLiteral("a=mid:0")));
    QVERIFY(rejected.contains(QStringLiteral("a=inactive")));
    QVERIFY(rejected.contains(QStringLiteral("a=rtpmap:101 VP8/90000")));
    for (const QString& line : rejected)
      QVERIFY2(!line.startsWith(QLatin1StringView("a=ssrc")) && !line.startsWith(QLatin1StringView("a=extmap")),
               qPrintable(line));

    // webrtcbin answers a rejected m-line inactive on port 9; the completed answer rejects it as the offer did.
    const QString answer = QStringLiteral(
        "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=mid:standby\r\nm=video 9 UDP/TLS/RTP/SAVPF 101\r\na=mid:0\r\n"
        "a=inactive\r\nm=audio 9 UDP/TLS/RTP/SAVPF 100\r\na=mid:1\r\na=recvonly\r\n");
    const QString completed = completedAnswer(answer, lines.lines());
    // The answer's port 9 on the rejected line becomes 0 and nothing else is added to it; the open
    // audio line keeps port 9.
    QCOMPARE(section(completed, 1), (QStringList{QStringLiteral("m=video 0 UDP/TLS/RTP/SAVPF 101"),
                                                 QStringLiteral("a=mid:0"), QStringLiteral("a=inactive")}));
    QCOMPARE(section(completed, 2).first(), QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 100"));

    // The next video consumer takes the m-line over with its own mid; an audio one, finding no closed m-line of its
    // kind, gets a new one.
    QCOMPARE(lines.place(numberedMedia(QStringLiteral("video"), 2)).index, std::size_t(0));
    QCOMPARE(lines.place(numberedMedia(QStringLiteral("audio"), 3)).index, std::size_t(2));
    const QString reused = recvOffer(record, lines.lines(), 4);
    QVERIFY(linesOf(reused).contains(QStringLiteral("a=group:BUNDLE standby 2 1 3")));
    const QStringList taken = section(reused, 1);
    QCOMPARE(taken.first(), QStringLiteral("m=video 7 UDP/TLS/RTP/SAVPF 101 102"));
    QVERIFY(taken.contains(QStringLiteral("a=mid:2")));
    QVERIFY(taken.contains(QStringLiteral("a=sendonly")));
    QVERIFY(taken.contains(QStringLiteral("a=ssrc:1002 cname:user1@host-2")));

    // An offer webrtcbin refused never held its consumer: the m-line is back as it was.
    lines.close(QStringLiteral("2"));
    const RecvLines::Placement refused = lines.place(numberedMedia(QStringLiteral("video"), 4));
    lines.unplace(refused);
    QCOMPARE(lines.lines().size(), std::size_t(3));
    QCOMPARE(lines.lines()[0].media.mid, QStringLiteral("2"));
    QVERIFY(lines.lines()[0].closed);
    // An appended placement is removed again by unplace, so there are still three lines.
    lines.unplace(lines.place(numberedMedia(QStringLiteral("audio"), 5)));
    QCOMPARE(lines.lines().size(), std::size_t(3));
    // Two open m-lines with one mid would make an offer webrtcbin cannot tell apart.
    QVERIFY_THROWS_EXCEPTION(MediaError, lines.place(numberedMedia(QStringLiteral("audio"), 1)));
  }

  // Consumers come and go by a script run over and over: "+v" opens a video consumer, "-v" closes the oldest open
  // one, "-V" the newest ("a", "A" for audio). The offer never has more m-lines than the most consumers open at once
  // plus the standby one, and bundles just the open ones.
  void offerStaysWithinTheMostConsumersAtOnce_data() {
    // first runs once; cycle then runs 50 times, so closed lines get reused many times over.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("cycle");
    QTest::newRow("a camera and microphone come and go") << QString() << QStringLiteral("+v +a -v -a");
    QTest::newRow("one stays while others come and go") << QStringLiteral("+v +a") << QStringLiteral("+v +a -V -A");
    QTest::newRow("each comes before the last goes") << QStringLiteral("+v +a") << QStringLiteral("+v +a -v -a");
    QTest::newRow("several at once, closed out of order") << QString() << QStringLiteral("+v +v +a +a -a -V -v -A");
  }
  void offerStaysWithinTheMostConsumersAtOnce() {
    QFETCH(QString, first);
    QFETCH(QString, cycle);
    const TransportRecord record = parseTransportRecord(transportRecord());
    RecvLines lines;
    // open mirrors the consumers not yet closed, in the order they were opened, so -v and -V can
    // pick the oldest and newest of a kind.
    std::vector<std::pair<QString, QString>> open;  // kind, mid, oldest first
    // next numbers every consumer, so each mid and SSRC is used only once. peak is the most
    // consumers open at once, and most is the most m-lines in any offer.
    int next = 0;
    int peak = 0;
    int most = 0;
    QString offer;
    const auto step = [&](const QString& token) {
      // The letter after the sign picks the kind; its case only matters when closing.
      const QString kind = token.at(1).toLower() == u'v' ? QStringLiteral("video") : QStringLiteral("audio");
      if (token.startsWith(u'+')) {
        lines.place(numberedMedia(kind, next));
        open.emplace_back(kind, QString::number(next++));
      } else {
        const auto ofKind = [&kind](const auto& entry) { return entry.first == kind; };
        // For the newest, find_if over reverse iterators finds the entry and std::prev(base())
        // turns it into the forward iterator to that same entry. Each script closes only a kind it
        // has open, so neither search returns the end.
        const auto closing = token.at(1).isUpper() ? std::prev(std::find_if(open.rbegin(), open.rend(), ofKind).base())
                                                   : std::find_if(open.begin(), open.end(), ofKind);
        lines.close(closing->second);
        open.erase(closing);
      }
      peak = std::max(peak, int(open.size()));
      // A fresh offer is made after every step, so the bound is checked at every point of the
      // script, not only at its end.
      offer = recvOffer(record, lines.lines(), next + 2);
      const QStringList offered = linesOf(offer);
      // The m-lines of this offer are counted, standby included.
      most = std::max(most, int(std::count_if(offered.begin(), offered.end(),
                                              [](const QString& line) { return line.startsWith(u"m="); })));
    };
    for (const QString& token : first.split(u' ', Qt::SkipEmptyParts))
      step(token);
    for (int round = 0; round < 50; ++round)
      for (const QString& token : cycle.split(u' ', Qt::SkipEmptyParts))
        step(token);
    // For example, the first row never has more than two consumers open, so no offer may have more
    // than three m-lines, however many rounds pass.
    QVERIFY2(most <= peak + 1, qPrintable(QStringLiteral("%1 m-lines for at most %2 consumers").arg(most).arg(peak)));
    // The expected bundle is standby followed by the open mids in m-line order, and the last offer
    // must carry exactly that group.
    QStringList bundle{QStringLiteral("standby")};
    for (const RecvLine& line : lines.lines())
      if (!line.closed)
        bundle << line.media.mid;
    QVERIFY(linesOf(offer).contains(QStringLiteral("a=group:BUNDLE ") + bundle.join(u' ')));
    // Also checks that RecvLines has as many open lines as the script itself counts.
    QCOMPARE(bundle.size(), qsizetype(open.size() + 1));
  }

  void aReceiveTransportRefusesConsumersBeyondItsLimit() {
    // A receive transport with default options and a consumer callback that does nothing.
    auto transport = std::make_shared<WebRtcRecvTransport>(
        parseTransportRecord(transportRecord()), WebRtcOptions{}, std::make_shared<PathEstimate>(),
        [](const zelvaro::sfu::ConsumerPtr&) {}, nullptr);
    // Each consumer gets its own mid and an SSRC of 1000 + n, so only their number can hit the
    // limit.
    const auto consume = [&transport](int n) {
      QJsonObject parameters = consumerParameters();
      parameters.insert(QStringLiteral("mid"), QString::number(n));
      parameters.insert(QStringLiteral("encodings"), QJsonArray{QJsonObject{{QStringLiteral("ssrc"), 1000 + n}}});
      transport->consume(zelvaro::sfu::ConsumeOptions{
          QString::number(n), QStringLiteral("p"), MediaKind::Video, parameters, QStringLiteral("peer"), {}});
    };
    // Fills the transport to exactly kMaxConsumers, and every one of them must be accepted.
    for (int n = 0; n < WebRtcRecvTransport::kMaxConsumers; ++n)
      consume(n);
    // The refusal also logs a warning naming 500; ignoreMessage makes the test expect it, and the
    // test fails if it never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refuses a consumer beyond 500")));
    QVERIFY_THROWS_EXCEPTION(MediaError, consume(WebRtcRecvTransport::kMaxConsumers));
    // The consumes already queued end with the transport.
    transport->close();
    // exchange drops the test's own reference and leaves a weak_ptr. Once its queued consumes end,
    // the transport must be freed within 15 s.
    const std::weak_ptr<WebRtcRecvTransport> gone = std::exchange(transport, nullptr);
    QVERIFY(QTest::qWaitFor([&gone] { return gone.expired(); }, 15000));
  }

  void hostileConsumerParametersAreRefused_data() {
    QTest::addColumn<QByteArray>("change");
    // Each row replaces one top-level member of consumerParameters, and every row must make
    // checkedConsumerMedia throw MediaError.
    QTest::newRow("mid with a line") << QByteArray(R"({"mid":"0\r\na=evil"})");
    QTest::newRow("codec name with a line")
        << QByteArray(R"({"codecs":[{"mimeType":"video/VP8\r\na=x","payloadType":101,"clockRate":90000}]})");
    // A semicolon inside a parameter value would split one fmtp parameter into two.
    QTest::newRow("parameter value with a separator")
        << QByteArray(R"({"codecs":[{"mimeType":"video/VP8","payloadType":101,"clockRate":90000,
                          "parameters":{"a":"1;b=2"}}]})");
    QTest::newRow("payload type out of range")
        << QByteArray(R"({"codecs":[{"mimeType":"video/VP8","payloadType":300,"clockRate":90000}]})");
    QTest::newRow("cname with a space") << QByteArray(R"({"rtcp":{"cname":"a b"}})");
    QTest::newRow("ssrc as text") << QByteArray(R"({"encodings":[{"ssrc":"1"}]})");
    QTest::newRow("extension uri with a line") << QByteArray(R"({"headerExtensions":[{"uri":"urn:x\r\na=y","id":1}]})");
    QTest::newRow("no encodings") << QByteArray(R"({"encodings":[]})");
  }
  void hostileConsumerParametersAreRefused() {
    QFETCH(QByteArray, change);
    QJsonObject parameters = consumerParameters();
    const QJsonObject replaced = QJsonDocument::fromJson(change).object();
    // The merge works at top level only: a row's member replaces the whole member, so the codec
    // rows also drop the rtx codec.
    for (auto it = replaced.begin(); it != replaced.end(); ++it)
      parameters.insert(it.key(), it.value());
    QVERIFY_THROWS_EXCEPTION(MediaError, checkedConsumerMedia(QStringLiteral("video"), parameters));
  }
};

QTEST_GUILESS_MAIN(TestSfuMapping)
#include "tst_sfu_mapping.moc"
