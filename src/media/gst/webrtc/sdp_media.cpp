/*
 * Turns a parsed GStreamer SDP message into SdpMedia records, one per m-line. readSdpMedia creates
 * an SdpCodec for each payload format listed on the m-line, then runs every media attribute
 * through readAttribute, which fills codecs by payload type and the media's mid, setup,
 * fingerprints, extensions, sending rids and SSRCs. Session-level fingerprints fill in for media
 * without their own. SdpCodec reads its stored fmtp items back as an apt or as JSON parameters.
 */
#include "sdp_media.h"

#include <QJsonValue>

namespace zelvaro::media::gst {

namespace {

QString value(const GstSDPAttribute* attribute) {
  // A valueless attribute such as "a=rtcp-mux" reads as an empty string.
  return QString::fromUtf8(attribute->value ? attribute->value : "");
}

// Points into media.codecs; attributes naming a payload type not in the m-line's format list find
// nothing and are ignored.
SdpCodec* codecOf(SdpMedia& media, int payloadType) {
  for (SdpCodec& codec : media.codecs)
    if (codec.payloadType == payloadType)
      return &codec;
  return nullptr;
}

// "96 rest of the line" split at the first space; -1 when the line does not start with a payload type.
std::pair<int, QString> perPayload(const QString& line) {
  // "96 VP8/90000" gives {96, "VP8/90000"}; "96" alone gives {96, ""}, since left(-1) is the whole
  // line.
  const qsizetype space = line.indexOf(u' ');
  bool ok = false;
  const int type = line.left(space).toInt(&ok);
  return {ok ? type : -1, space < 0 ? QString() : line.mid(space + 1).trimmed()};
}

void readAttribute(SdpMedia& media, const QString& key, const QString& text) {
  if (key == QLatin1StringView("mid")) {
    media.mid = text;
  } else if (key == QLatin1StringView("setup")) {
    media.setup = text;
  } else if (key == QLatin1StringView("fingerprint")) {
    // "sha-256 ab:cd" is stored as ("sha-256", "AB:CD"); any other number of parts is skipped.
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() == 2)
      media.fingerprints.emplace_back(parts[0].toLower(), parts[1].toUpper());
  } else if (key == QLatin1StringView("rtpmap")) {
    const auto [type, rest] = perPayload(text);
    const QStringList parts = rest.split(u'/');
    // "111 opus/48000/2" sets name opus, clock rate 48000, channels 2; without the third field
    // channels is 0.
    if (SdpCodec* codec = codecOf(media, type); codec && parts.size() >= 2) {
      codec->name = parts[0];
      codec->clockRate = parts[1].toInt();
      codec->channels = parts.size() > 2 ? parts[2].toInt() : 0;
    }
  } else if (key == QLatin1StringView("fmtp")) {
    // Items are split at ';' and trimmed; a second fmtp line for the same payload type adds to the
    // first.
    const auto [type, rest] = perPayload(text);
    if (SdpCodec* codec = codecOf(media, type))
      for (const QString& item : rest.split(u';', Qt::SkipEmptyParts))
        codec->fmtp << item.trimmed();
  } else if (key == QLatin1StringView("rtcp-fb")) {
    const auto [type, rest] = perPayload(text);
    if (SdpCodec* codec = codecOf(media, type))
      codec->feedback << rest;
  } else if (key == QLatin1StringView("extmap")) {
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    // "3/sendonly uri" stores id 3; the direction suffix and anything after the uri are dropped.
    if (parts.size() >= 2)
      media.extensions.emplace_back(parts[0].section(u'/', 0, 0).toInt(), parts[1]);
  } else if (key == QLatin1StringView("rid")) {
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    // Only rids the offerer sends are kept, in order of appearance.
    if (parts.size() >= 2 && parts[1] == QLatin1StringView("send"))
      media.rids << parts[0];
  } else if (key == QLatin1StringView("ssrc")) {
    // "1234 cname:abc" gives 1234 and "abc"; other ssrc attributes (msid, for instance) give an
    // empty cname. Each SSRC is kept once, and its first non-empty cname wins.
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    const quint32 ssrc = parts.value(0).toUInt();
    const QString cname = parts.value(1).startsWith(QLatin1StringView("cname:")) ? parts[1].mid(6) : QString();
    for (auto& [known, knownName] : media.ssrcs)
      if (known == ssrc) {
        if (knownName.isEmpty())
          knownName = cname;
        return;
      }
    media.ssrcs.emplace_back(ssrc, cname);
  }
}

}  // namespace

// The first "apt=" item decides; -1 when there is none.
int SdpCodec::apt() const {
  for (const QString& item : fmtp)
    if (item.startsWith(QLatin1StringView("apt=")))
      return item.mid(4).toInt();
  return -1;
}

QJsonObject SdpCodec::parameters() const {
  QJsonObject parameters;
  for (const QString& item : fmtp) {
    const qsizetype equals = item.indexOf(u'=');
    // Items without '=' or starting with it carry no name and are skipped.
    if (equals <= 0)
      continue;
    const QString text = item.mid(equals + 1);
    bool number = false;
    const qlonglong parsed = text.toLongLong(&number);
    // Leading zeros ("42e01f" aside) mark an identifier, not a number.
    if (number && !(text.size() > 1 && text.startsWith(u'0')))
      parameters.insert(item.left(equals), parsed);
    else
      parameters.insert(item.left(equals), text);
  }
  return parameters;
}

std::vector<SdpMedia> readSdpMedia(const GstSDPMessage* message) {
  std::vector<SdpMedia> all;
  std::vector<std::pair<QString, QString>> sessionFingerprints;
  // Each session fingerprint attribute replaces the previous result, so the last one decides, and
  // a malformed last one leaves none.
  for (guint i = 0; i < gst_sdp_message_attributes_len(message); ++i) {
    const GstSDPAttribute* attribute = gst_sdp_message_get_attribute(message, i);
    if (QLatin1StringView(attribute->key) == QLatin1StringView("fingerprint")) {
      SdpMedia scratch;
      readAttribute(scratch, QStringLiteral("fingerprint"), value(attribute));
      sessionFingerprints = scratch.fingerprints;
    }
  }
  for (guint m = 0; m < gst_sdp_message_medias_len(message); ++m) {
    const GstSDPMedia* source = gst_sdp_message_get_media(message, m);
    SdpMedia media;
    media.kind = QString::fromUtf8(gst_sdp_media_get_media(source));
    for (guint f = 0; f < gst_sdp_media_formats_len(source); ++f) {
      SdpCodec codec;
      // A format that is not a number reads as payload type 0.
      codec.payloadType = QString::fromUtf8(gst_sdp_media_get_format(source, f)).toInt();
      media.codecs.push_back(codec);
    }
    for (guint a = 0; a < gst_sdp_media_attributes_len(source); ++a) {
      const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(source, a);
      readAttribute(media, QString::fromUtf8(attribute->key), value(attribute));
    }
    // Fingerprints of the m-line itself take precedence; only media without any inherit the
    // session's.
    if (media.fingerprints.empty())
      media.fingerprints = sessionFingerprints;
    all.push_back(std::move(media));
  }
  return all;
}

}  // namespace zelvaro::media::gst
