/*
 * Turns the server's JSON record of a WebRTC transport into fields ready for SDP text. Every
 * server string that reaches the SDP must fully match a pattern in sdpToken, and any missing,
 * mistyped or malformed field throws the same MediaError. parseTransportRecord reads the id, the
 * ICE credentials, the candidates and the fingerprints in that order, and stops at the first bad
 * field. candidateAttribute and loopbackOnly then work on the checked candidates.
 */
#include "transport_record.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QRegularExpression>

#include "media_error.h"

namespace zelvaro::media::gst {

namespace {

[[noreturn]] void unusable() {
  throw MediaError(QStringLiteral("The media server sent unusable connection details."));
}

QJsonObject object(const QJsonObject& parent, const char* key) {
  const QJsonValue value = parent.value(QLatin1StringView(key));
  if (!value.isObject())
    unusable();
  return value.toObject();
}

QJsonArray array(const QJsonObject& parent, const char* key) {
  const QJsonValue value = parent.value(QLatin1StringView(key));
  if (!value.isArray())
    unusable();
  return value.toArray();
}

QString string(const QJsonObject& parent, const char* key) {
  const QJsonValue value = parent.value(QLatin1StringView(key));
  if (!value.isString())
    unusable();
  return value.toString();
}

constexpr const char* kIceChars = "[A-Za-z0-9+/]{1,256}";

IceCandidate parseCandidate(const QJsonObject& entry) {
  IceCandidate candidate;
  candidate.foundation = sdpToken(string(entry, "foundation"), "[A-Za-z0-9+/]{1,32}");
  const double priority = entry.value(QLatin1StringView("priority")).toDouble(-1);
  const double port = entry.value(QLatin1StringView("port")).toDouble(-1);
  if (priority < 0 || priority > 4294967295.0 || port < 1 || port > 65535)
    unusable();
  candidate.priority = quint32(priority);
  candidate.port = int(port);
  // mediasoup names the field "ip" in older versions and "address" in newer ones.
  const QString address = entry.contains(QLatin1StringView("address")) ? string(entry, "address") : string(entry, "ip");
  const QHostAddress parsed(address);
  // A scope id ("fe80::1%eth0") is free text that would go into the SDP line unchecked, and a NUL would end the SDP
  // text where the parser reads it.
  if (parsed.isNull() || !parsed.scopeId().isEmpty() || address.contains(QChar(0)))
    unusable();
  // The address is written back in QHostAddress's own form, not as the server spelled it.
  candidate.address = parsed.toString();
  candidate.protocol = sdpToken(string(entry, "protocol").toLower(), "udp|tcp");
  candidate.type = sdpToken(string(entry, "type"), "host|srflx|prflx|relay");
  // A tcp candidate without "tcpType" gets "passive"; udp candidates keep an empty tcpType, so
  // candidateAttribute adds no "tcptype" for them.
  if (candidate.protocol == QLatin1StringView("tcp"))
    candidate.tcpType =
        sdpToken(entry.value(QLatin1StringView("tcpType")).toString(QStringLiteral("passive")), "active|passive|so");
  return candidate;
}

}  // namespace

QString sdpToken(const QString& text, const char* pattern) {
  // anchoredPattern forces a whole-text match, so "udpx" fails "udp|tcp" instead of matching its
  // first three letters.
  const QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
  if (!expression.match(text).hasMatch())
    throw MediaError(QStringLiteral("The media server sent unusable connection details."));
  return text;
}

IceCredentials parseIceCredentials(const QJsonObject& iceParameters) {
  return IceCredentials{sdpToken(string(iceParameters, "usernameFragment"), kIceChars),
                        sdpToken(string(iceParameters, "password"), kIceChars)};
}

TransportRecord parseTransportRecord(const QJsonObject& record) {
  TransportRecord parsed;
  parsed.id = string(record, "id");
  // An empty string passes string() but is still refused here.
  if (parsed.id.isEmpty())
    unusable();
  parsed.ice = parseIceCredentials(object(record, "iceParameters"));
  for (const QJsonValue& entry : array(record, "iceCandidates")) {
    if (!entry.isObject())
      unusable();
    parsed.candidates.push_back(parseCandidate(entry.toObject()));
  }
  for (const QJsonValue& entry : array(object(record, "dtlsParameters"), "fingerprints")) {
    if (!entry.isObject())
      unusable();
    const QJsonObject fingerprint = entry.toObject();
    // The algorithm is lower-cased and the value upper-cased before their checks. The value must
    // be 16 to 64 hex pairs (sha-256 gives 32), and its length is not tied to the algorithm.
    parsed.fingerprints.push_back(
        {sdpToken(string(fingerprint, "algorithm").toLower(), "sha-1|sha-224|sha-256|sha-384|sha-512"),
         sdpToken(string(fingerprint, "value").toUpper(), "([0-9A-F]{2}:){15,63}[0-9A-F]{2}")});
  }
  // Empty arrays pass both loops, so at least one candidate and one fingerprint are demanded here.
  if (parsed.candidates.empty() || parsed.fingerprints.empty())
    unusable();
  return parsed;
}

QString candidateAttribute(const IceCandidate& candidate) {
  QString line = QStringLiteral("candidate:%1 1 %2 %3 %4 %5 typ %6")
                     .arg(candidate.foundation, candidate.protocol)
                     .arg(candidate.priority)
                     .arg(candidate.address)
                     .arg(candidate.port)
                     .arg(candidate.type);
  if (!candidate.tcpType.isEmpty())
    line += QStringLiteral(" tcptype ") + candidate.tcpType;
  return line;
}

bool loopbackOnly(const TransportRecord& record) {
  for (const IceCandidate& candidate : record.candidates)
    if (!QHostAddress(candidate.address).isLoopback())
      return false;
  // A record with no candidates counts as loopback-only, though parseTransportRecord never returns
  // one.
  return true;
}

}  // namespace zelvaro::media::gst
