/*
 * Builds the SDP text exchanged with webrtcbin for one server transport, and checks the server's
 * consumer parameters before they are written into it. sendAnswer answers the local send offer,
 * keeping only codecs the router accepts plus video retransmission tied to them.
 * checkedConsumerMedia turns a consumer's JSON into a ConsumerMedia, and recvOffer writes the
 * receive offer from those lines: a standby audio m-line first, then one m-line per consumer,
 * rejected with port 0 once closed. completedAnswer then copies each open consumer's header
 * extensions and retransmission codecs into webrtcbin's answer, once per m-line section.
 */
#include "remote_sdp.h"

#include <QHostAddress>

#include "media_error.h"
#include "rtp_capabilities.h"

namespace zelvaro::media::gst {

namespace {

// Pattern for parameter names, string values and feedback types written into fmtp and rtcp-fb
// lines: 1 to 64 letters, digits, dots, underscores or hyphens.
constexpr const char* kNameToken = "[A-Za-z0-9._-]{1,64}";

// Every SDP line ends in CRLF, and completedAnswer splits on that same sequence.
QString line(const QString& text) {
  return text + QStringLiteral("\r\n");
}

// The o= line's session version is `version`; the BUNDLE group lists the mids in the order given,
// which callers keep equal to their m-line order.
QString session(const std::vector<QString>& mids, int version) {
  return line(QStringLiteral("v=0")) + line(QStringLiteral("o=- 1 %1 IN IP4 0.0.0.0").arg(version)) +
         line(QStringLiteral("s=-")) + line(QStringLiteral("t=0 0")) + line(QStringLiteral("a=ice-lite")) +
         line(QStringLiteral("a=group:BUNDLE ") + QStringList(mids.begin(), mids.end()).join(u' ')) +
         line(QStringLiteral("a=msid-semantic: WMS *"));
}

// The transport half of an m-line: address, ICE, DTLS, mid, direction and the server's candidates.
QString transportLines(const TransportRecord& record, const QString& mid, const char* setup, const char* direction) {
  // Only the address family of the first candidate is used for the c= line, so the record must
  // hold at least one candidate.
  const QHostAddress first(record.candidates.front().address);
  QString text = line(first.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("c=IN IP6 ::1")
                                                                        : QStringLiteral("c=IN IP4 127.0.0.1"));
  text += line(QStringLiteral("a=ice-ufrag:") + record.ice.usernameFragment);
  text += line(QStringLiteral("a=ice-pwd:") + record.ice.password);
  for (const DtlsFingerprint& fingerprint : record.fingerprints)
    text += line(QStringLiteral("a=fingerprint:%1 %2").arg(fingerprint.algorithm, fingerprint.value));
  // Callers pass passive when answering and actpass when offering.
  text += line(QStringLiteral("a=setup:") + QLatin1StringView(setup));
  text += line(QStringLiteral("a=mid:") + mid);
  text += line(QStringLiteral("a=") + QLatin1StringView(direction));
  text += line(QStringLiteral("a=rtcp-mux"));
  text += line(QStringLiteral("a=rtcp-rsize"));
  for (const IceCandidate& candidate : record.candidates)
    text += line(QStringLiteral("a=") + candidateAttribute(candidate));
  // Marks the candidate list as complete, so no further remote candidates are awaited.
  text += line(QStringLiteral("a=end-of-candidates"));
  return text;
}

// Channels add a third rtpmap field only when positive: payload type 111, opus, 48000 and 2 give
// a=rtpmap:111 opus/48000/2, while VP8 with 0 channels gives a=rtpmap:96 VP8/90000. Parameters are
// joined with ';' into a single fmtp line, and each feedback entry gets its own rtcp-fb line.
QString codecLines(int payloadType, const QString& name, int clockRate, int channels, const QStringList& fmtp,
                   const QStringList& feedback) {
  QString text = line(QStringLiteral("a=rtpmap:%1 %2/%3").arg(payloadType).arg(name).arg(clockRate) +
                      (channels > 0 ? QStringLiteral("/%1").arg(channels) : QString()));
  if (!fmtp.isEmpty())
    text += line(QStringLiteral("a=fmtp:%1 %2").arg(payloadType).arg(fmtp.join(u';')));
  for (const QString& entry : feedback)
    text += line(QStringLiteral("a=rtcp-fb:%1 %2").arg(payloadType).arg(entry));
  return text;
}

// Builds the offered codec in the router's JSON shape (mimeType as kind/name, clockRate, channels,
// parameters) so sameCodec can compare the two; a codec without a channel count is compared as
// having 1.
bool routerHas(const QJsonArray& routerCodecs, const QString& kind, const SdpCodec& codec) {
  QJsonObject offered{{QStringLiteral("mimeType"), kind + u'/' + codec.name},
                      {QStringLiteral("clockRate"), codec.clockRate},
                      {QStringLiteral("channels"), codec.channels > 0 ? codec.channels : 1},
                      {QStringLiteral("parameters"), codec.parameters()}};
  for (const QJsonValue& entry : routerCodecs)
    if (sameCodec(entry.toObject(), offered))
      return true;
  return false;
}

// The extmap attribute of a header extension of the server's RTP parameters.
QString extmapAttribute(const QJsonValue& entry) {
  // A missing id reads as 0 and a missing uri as empty.
  return QStringLiteral("a=extmap:%1 %2")
      .arg(entry.toObject().value(QLatin1StringView("id")).toInt())
      .arg(entry.toObject().value(QLatin1StringView("uri")).toString());
}

// Port 0 rejects the m-line; any other goes unused, since ICE finds the address.
QString mediaLine(const QString& kind, const QStringList& payloadTypes, int port = 7) {
  // For example, video with payload types 96 and 97 at the default port gives m=video 7
  // UDP/TLS/RTP/SAVPF 96 97.
  return line(QStringLiteral("m=%1 %2 UDP/TLS/RTP/SAVPF %3").arg(kind).arg(port).arg(payloadTypes.join(u' ')));
}

// Numbers are written through toInteger, so they appear without a decimal point; strings must
// match kNameToken, and any other JSON type throws.
QString parameterText(const QJsonValue& value) {
  if (value.isDouble())
    return QString::number(value.toInteger());
  if (value.isString())
    return sdpToken(value.toString(), kNameToken);
  throw MediaError(QStringLiteral("The media server sent unusable connection details."));
}

// A missing or non-numeric value reads as -1 and is refused, as is 0, so a rtxSsrc of 0 in
// ConsumerMedia can only mean there is no retransmission stream. A fractional number is truncated
// by the cast.
quint32 ssrcOf(const QJsonValue& value) {
  const double number = value.toDouble(-1);
  if (number < 1 || number > 4294967295.0)
    throw MediaError(QStringLiteral("The media server sent unusable connection details."));
  return quint32(number);
}

}  // namespace

// Answers the local send offer as the server's side: passive DTLS, recvonly, mids in offer order,
// session version 2.
QString sendAnswer(const TransportRecord& record, const std::vector<SdpMedia>& offer, const QJsonArray& routerCodecs,
                   const QJsonArray& routerExtensions) {
  std::vector<QString> mids;
  for (const SdpMedia& media : offer)
    mids.push_back(media.mid);
  QString text = session(mids, 2);
  for (const SdpMedia& media : offer) {
    const MediaKind kind = media.kind == QLatin1StringView("audio") ? MediaKind::Audio : MediaKind::Video;
    std::vector<const SdpCodec*> kept;
    // The first pass keeps, in offer order, each non-rtx codec the router knows.
    for (const SdpCodec& codec : media.codecs)
      if (codec.name.compare(QLatin1StringView("rtx"), Qt::CaseInsensitive) != 0 &&
          routerHas(routerCodecs, media.kind, codec))
        kept.push_back(&codec);
    // Retransmission only for what is kept, and only for video: the router has no audio rtx.
    const std::size_t mediaCodecs = kept.size();
    // Only the first mediaCodecs entries are compared, so an rtx codec is matched against media
    // codecs only. For example, VP8 kept on 96 and rtx on 97 whose apt() is 96 puts 97 after 96.
    for (const SdpCodec& codec : media.codecs)
      if (codec.name.compare(QLatin1StringView("rtx"), Qt::CaseInsensitive) == 0 && kind == MediaKind::Video)
        for (std::size_t i = 0; i < mediaCodecs; ++i)
          if (kept[i]->payloadType == codec.apt())
            kept.push_back(&codec);
    QStringList payloadTypes;
    for (const SdpCodec* codec : kept)
      payloadTypes << QString::number(codec->payloadType);
    // With nothing kept, the m-line still needs one format: the offer's first payload type, or 0
    // when it has none. No rtpmap is written for it.
    if (kept.empty())
      payloadTypes << QString::number(media.codecs.empty() ? 0 : media.codecs.front().payloadType);
    text += mediaLine(media.kind, payloadTypes);
    text += transportLines(record, media.mid, "passive", "recvonly");
    // An extension keeps the offer's id, but only when the router has a positive id for its uri
    // and this kind.
    for (const auto& [id, uri] : media.extensions)
      if (headerExtensionId(routerExtensions, kind, uri) > 0)
        text += line(QStringLiteral("a=extmap:%1 %2").arg(id).arg(uri));
    for (const SdpCodec* codec : kept)
      text +=
          codecLines(codec->payloadType, codec->name, codec->clockRate, codec->channels, codec->fmtp, codec->feedback);
    // Simulcast layers offered by rid are accepted as received, in the offer's order.
    if (!media.rids.isEmpty()) {
      for (const QString& rid : media.rids)
        text += line(QStringLiteral("a=rid:%1 recv").arg(rid));
      text += line(QStringLiteral("a=simulcast:recv ") + media.rids.join(u';'));
    }
  }
  return text;
}

// mimeType() and clockRate() both read this first codec entry.
QJsonObject ConsumerMedia::codec() const {
  return rtpParameters.value(QLatin1StringView("codecs")).toArray().first().toObject();
}

QString ConsumerMedia::mimeType() const {
  return codec().value(QLatin1StringView("mimeType")).toString();
}

int ConsumerMedia::clockRate() const {
  return codec().value(QLatin1StringView("clockRate")).toInt();
}

// Checks every value recvOffer later writes into SDP and throws MediaError on the first one
// outside its pattern or range. The sdpToken calls whose result is dropped are there only for
// their check.
ConsumerMedia checkedConsumerMedia(const QString& kind, const QJsonObject& rtpParameters) {
  ConsumerMedia media;
  media.kind = sdpToken(kind, "audio|video");
  media.mid = sdpToken(rtpParameters.value(QLatin1StringView("mid")).toString(), "[A-Za-z0-9_-]{1,32}");
  const QJsonArray codecs = rtpParameters.value(QLatin1StringView("codecs")).toArray();
  const QJsonArray encodings = rtpParameters.value(QLatin1StringView("encodings")).toArray();
  if (codecs.isEmpty() || encodings.isEmpty())
    throw MediaError(QStringLiteral("The media server sent unusable connection details."));
  for (const QJsonValue& entry : codecs) {
    const QJsonObject codec = entry.toObject();
    sdpToken(codec.value(QLatin1StringView("mimeType")).toString(), "(audio|video)/[A-Za-z0-9._-]{1,32}");
    const int payloadType = codec.value(QLatin1StringView("payloadType")).toInt(-1);
    const int clockRate = codec.value(QLatin1StringView("clockRate")).toInt(-1);
    // Payload types must fit RTP's 7-bit field; a missing payload type or clock rate reads as -1
    // and is refused.
    if (payloadType < 0 || payloadType > 127 || clockRate <= 0)
      throw MediaError(QStringLiteral("The media server sent unusable connection details."));
    const QJsonObject parameters = codec.value(QLatin1StringView("parameters")).toObject();
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
      sdpToken(it.key(), kNameToken);
      parameterText(it.value());
    }
    for (const QJsonValue& feedback : codec.value(QLatin1StringView("rtcpFeedback")).toArray()) {
      sdpToken(feedback.toObject().value(QLatin1StringView("type")).toString(), kNameToken);
      sdpToken(feedback.toObject().value(QLatin1StringView("parameter")).toString(), "[A-Za-z0-9._-]{0,64}");
    }
  }
  for (const QJsonValue& entry : rtpParameters.value(QLatin1StringView("headerExtensions")).toArray()) {
    sdpToken(entry.toObject().value(QLatin1StringView("uri")).toString(), "[A-Za-z0-9:/._#-]{1,200}");
    const int id = entry.toObject().value(QLatin1StringView("id")).toInt(-1);
    // A missing id reads as -1 and is refused.
    if (id < 1 || id > 255)
      throw MediaError(QStringLiteral("The media server sent unusable connection details."));
  }
  // Only the first encoding supplies the SSRCs; an rtx entry without an ssrc fails in ssrcOf.
  const QJsonObject encoding = encodings.first().toObject();
  media.ssrc = ssrcOf(encoding.value(QLatin1StringView("ssrc")));
  if (encoding.contains(QLatin1StringView("rtx")))
    media.rtxSsrc = ssrcOf(encoding.value(QLatin1StringView("rtx")).toObject().value(QLatin1StringView("ssrc")));
  // A missing cname becomes zelvaro; every cname must be 1 to 255 printable, non-space ASCII
  // characters.
  media.cname = sdpToken(rtpParameters.value(QLatin1StringView("rtcp"))
                             .toObject()
                             .value(QLatin1StringView("cname"))
                             .toString(QStringLiteral("zelvaro")),
                         "[\\x21-\\x7E]{1,255}");
  media.rtpParameters = rtpParameters;
  return media;
}

// Walks the answer once and remembers the latest m= line. At each a=mid line it looks up the
// RecvLine of that mid and either rejects a closed one or adds what an open consumer needs beyond
// its codec.
QString completedAnswer(const QString& answer, const std::vector<RecvLine>& recvLines) {
  QStringList lines = answer.split(QStringLiteral("\r\n"));
  qsizetype mediaLine = -1;
  // Consumers of one codec share payload types and extension ids, so the same line belongs in each of their m-lines:
  // only the current m-line's section counts.
  const auto add = [&lines, &mediaLine](qsizetype& at, const QString& line) {
    for (qsizetype i = mediaLine + 1; i < lines.size() && !lines[i].startsWith(QLatin1StringView("m=")); ++i)
      if (lines[i] == line)
        return;
    // ++at inserts after the mid line (or after the previous insert) and also advances the
    // caller's i, so the outer loop does not visit inserted lines.
    lines.insert(++at, line);
  };
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(QLatin1StringView("m=")))
      mediaLine = i;
    if (!lines[i].startsWith(QLatin1StringView("a=mid:")) || mediaLine < 0)
      continue;
    const QString mid = lines[i].mid(6);
    for (const auto& [media, closed] : recvLines) {
      if (media.mid != mid)
        continue;
      // A closed consumer's m-line gets port 0 so the answer rejects it, as recvOffer did: m=video
      // 9 UDP/TLS/RTP/SAVPF 96 becomes m=video 0 UDP/TLS/RTP/SAVPF 96.
      if (closed) {
        QStringList fields = lines[mediaLine].split(u' ');
        if (fields.size() > 1)
          fields[1] = QStringLiteral("0");
        lines[mediaLine] = fields.join(u' ');
        continue;
      }
      for (const QJsonValue& entry : media.rtpParameters.value(QLatin1StringView("headerExtensions")).toArray())
        add(i, extmapAttribute(entry));
      for (const RepairCodec& repair : repairCodecs(media.rtpParameters)) {
        // mid(3) skips kind, port and protocol, so only payload types are compared: with rtx on
        // 97, m=video 9 UDP/TLS/RTP/SAVPF 96 becomes ... 96 97, and a second consumer of the same
        // codec does not append 97 again.
        QStringList formats = lines[mediaLine].split(u' ');
        if (!formats.mid(3).contains(QString::number(repair.payloadType)))
          lines[mediaLine] = (formats << QString::number(repair.payloadType)).join(u' ');
        add(i, QStringLiteral("a=rtpmap:%1 rtx/%2").arg(repair.payloadType).arg(repair.clockRate));
        add(i, QStringLiteral("a=fmtp:%1 apt=%2").arg(repair.payloadType).arg(repair.apt));
        // Retransmission answers NACKs, so the repaired codec gets nack feedback.
        add(i, QStringLiteral("a=rtcp-fb:%1 nack").arg(repair.apt));
      }
    }
  }
  return lines.join(QStringLiteral("\r\n"));
}

// Collects each codec whose mimeType ends in /rtx and that has an apt parameter; a missing apt
// reads as -1 and the codec is skipped.
std::vector<RepairCodec> repairCodecs(const QJsonObject& rtpParameters) {
  std::vector<RepairCodec> repairs;
  for (const QJsonValue& entry : rtpParameters.value(QLatin1StringView("codecs")).toArray()) {
    const QJsonObject codec = entry.toObject();
    const int apt = codec.value(QLatin1StringView("parameters")).toObject().value(QLatin1StringView("apt")).toInt(-1);
    if (codec.value(QLatin1StringView("mimeType"))
            .toString()
            .endsWith(QLatin1StringView("/rtx"), Qt::CaseInsensitive) &&
        apt >= 0)
      repairs.push_back({codec.value(QLatin1StringView("payloadType")).toInt(), apt,
                         codec.value(QLatin1StringView("clockRate")).toInt()});
  }
  return repairs;
}

// The BUNDLE group holds the standby mid plus each open consumer's mid. Closed consumers keep
// their m-line, with port 0 and inactive, so the order of m-lines stays as RecvLines holds it.
QString recvOffer(const TransportRecord& record, const std::vector<RecvLine>& lines, int version) {
  std::vector<QString> mids{QString::fromLatin1(kStandbyMid)};
  for (const auto& [media, closed] : lines)
    if (!closed)
      mids.push_back(media.mid);
  QString text = session(mids, version);
  // Leads every offer and carries no media: with it the transport connects before its first consumer. PCMU on payload
  // type 0 is fixed by the RTP profile, so it never takes a payload type another codec of the server uses.
  text += mediaLine(QStringLiteral("audio"), {QStringLiteral("0")});
  text += transportLines(record, QString::fromLatin1(kStandbyMid), "actpass", "inactive");
  text += codecLines(0, QStringLiteral("PCMU"), 8000, 0, {}, {});
  for (const auto& [media, closed] : lines) {
    const QJsonArray codecs = media.rtpParameters.value(QLatin1StringView("codecs")).toArray();
    QStringList payloadTypes;
    for (const QJsonValue& entry : codecs)
      payloadTypes << QString::number(entry.toObject().value(QLatin1StringView("payloadType")).toInt());
    text += mediaLine(media.kind, payloadTypes, closed ? 0 : 7);
    text += transportLines(record, media.mid, "actpass", closed ? "inactive" : "sendonly");
    // Closed lines still list their codecs, so the m-line keeps its formats, but they get no
    // extensions or SSRC lines.
    if (!closed)
      for (const QJsonValue& entry : media.rtpParameters.value(QLatin1StringView("headerExtensions")).toArray())
        text += line(extmapAttribute(entry));
    for (const QJsonValue& entry : codecs) {
      const QJsonObject codec = entry.toObject();
      QStringList fmtp;
      const QJsonObject parameters = codec.value(QLatin1StringView("parameters")).toObject();
      for (auto it = parameters.begin(); it != parameters.end(); ++it)
        fmtp << it.key() + u'=' + parameterText(it.value());
      QStringList feedback;
      for (const QJsonValue& item : codec.value(QLatin1StringView("rtcpFeedback")).toArray()) {
        const QString parameter = item.toObject().value(QLatin1StringView("parameter")).toString();
        feedback << item.toObject().value(QLatin1StringView("type")).toString() +
                        (parameter.isEmpty() ? QString() : u' ' + parameter);
      }
      // The name is the mimeType after its slash, so video/VP8 gives VP8; a missing channel count
      // gives 0, and then no channel field is written.
      text += codecLines(codec.value(QLatin1StringView("payloadType")).toInt(),
                         codec.value(QLatin1StringView("mimeType")).toString().section(u'/', 1),
                         codec.value(QLatin1StringView("clockRate")).toInt(),
                         codec.value(QLatin1StringView("channels")).toInt(0), fmtp, feedback);
    }
    if (closed)
      continue;
    // Each open consumer gets its own msid stream named after its mid: mid 3 gives zelvaro-3 with
    // track zelvaro-3-track.
    const QString stream = QStringLiteral("zelvaro-") + media.mid;
    // FID pairs the media SSRC with its retransmission SSRC; the loop below skips a zero rtxSsrc.
    if (media.rtxSsrc)
      text += line(QStringLiteral("a=ssrc-group:FID %1 %2").arg(media.ssrc).arg(media.rtxSsrc));
    for (const quint32 ssrc : {media.ssrc, media.rtxSsrc}) {
      if (!ssrc)
        continue;
      text += line(QStringLiteral("a=ssrc:%1 cname:%2").arg(ssrc).arg(media.cname));
      text += line(QStringLiteral("a=ssrc:%1 msid:%2 %2-track").arg(ssrc).arg(stream));
    }
  }
  return text;
}

}  // namespace zelvaro::media::gst
