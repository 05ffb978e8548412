/*
 * Scripts a FakeMediaServer's replies. The constructor installs one request handler: the test's
 * intercept sees each request first, silent methods get no reply, failing ones get an error, and
 * every other request is answered by answer(). answer() builds each reply from the request's
 * method and data, the script's public you and peers, and a transport counter. The static helpers
 * build the shared records and read back the requests a connection received, so tests can check
 * their order and payloads.
 */
#include "media_server_script.h"

namespace zelvaro::test {

namespace {
QString str(const QJsonObject& o, const char* key) {
  return o.value(QLatin1StringView(key)).toString();
}
}  // namespace

MediaServerScript::MediaServerScript(FakeMediaServer& server) {
  // The handler captures this, so the script must outlive any request the server still routes
  // through onRequest.
  server.onRequest = [this](FakeMediaConnection& connection, const QJsonObject& request) {
    // An intercept that returns true overrides both the silent and failing sets; one that returns
    // false lets the request fall through to the normal path.
    if (intercept && intercept(connection, request))
      return;
    const QString method = str(request, "method");
    const int id = request.value(QLatin1StringView("id")).toInt();
    // A method in both silent and failing gets no reply at all, because silent is checked first.
    if (silent.contains(method))
      return;
    if (failing.contains(method))
      connection.replyError(id, method + QStringLiteral(" refused"));
    else
      connection.reply(id, answer(request));
  };
}

QJsonValue MediaServerScript::answer(const QJsonObject& request) {
  const QString method = str(request, "method");
  const QJsonObject data = request.value(QLatin1StringView("data")).toObject();
  if (method == QLatin1StringView("getRouterRtpCapabilities"))
    return routerCapabilities();
  if (method == QLatin1StringView("createWebRtcTransport"))
    return transportRecord(str(data, "direction") + QLatin1Char('-') + QString::number(++transports_));
  if (method == QLatin1StringView("join"))
    return QJsonObject{{QStringLiteral("you"), you}, {QStringLiteral("peers"), peers}};
  // The producer id is "p-" plus appData.source, for example "p-mic", so two produces of one
  // source get the same id.
  if (method == QLatin1StringView("produce"))
    return QJsonObject{{QStringLiteral("id"),
                        QStringLiteral("p-") + str(data.value(QLatin1StringView("appData")).toObject(), "source")}};
  // A producer with no matching record, or whose record has no source, is consumed as "video" and
  // reported unpaused. The consumer id prefixes the producer id, so "p-cam" is consumed as
  // "c-p-cam".
  if (method == QLatin1StringView("consume")) {
    const QString producerId = str(data, "producerId");
    const QJsonObject record = producerRecord(producerId);
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("c-") + producerId},
        {QStringLiteral("producerId"), producerId},
        {QStringLiteral("kind"),
         str(record, "source") == QLatin1StringView("mic") ? QStringLiteral("audio") : QStringLiteral("video")},
        {QStringLiteral("rtpParameters"), QJsonObject{{QStringLiteral("codecs"), QJsonArray{}}}},
        {QStringLiteral("producerPaused"), record.value(QLatin1StringView("paused")).toBool()}};
  }
  // These parameters differ from the u1/p1 pair of transportRecord, so a restarted transport's
  // parameters can be told apart from its first ones.
  if (method == QLatin1StringView("restartIce"))
    return QJsonObject{
        {QStringLiteral("iceParameters"), QJsonObject{{QStringLiteral("usernameFragment"), QStringLiteral("u2")},
                                                      {QStringLiteral("password"), QStringLiteral("p2")},
                                                      {QStringLiteral("iceLite"), true}}}};
  // Unknown methods are answered with null as a normal reply, not an error.
  return QJsonValue::Null;
}

QJsonObject MediaServerScript::producerRecord(const QString& producerId) const {
  // Peers and their producers are searched in order, and the first record with the id wins.
  for (const QJsonValue& peer : peers)
    for (const QJsonValue& producer : peer.toObject().value(QLatin1StringView("producers")).toArray())
      if (str(producer.toObject(), "id") == producerId)
        return producer.toObject();
  return {};
}

QJsonObject MediaServerScript::routerCapabilities() {
  const auto codec = [](const char* kind, const char* mime, int pt, int clock, int channels) {
    QJsonObject c{
        {QStringLiteral("kind"), QLatin1StringView(kind)}, {QStringLiteral("mimeType"), QLatin1StringView(mime)},
        {QStringLiteral("preferredPayloadType"), pt},      {QStringLiteral("clockRate"), clock},
        {QStringLiteral("parameters"), QJsonObject{}},     {QStringLiteral("rtcpFeedback"), QJsonArray{}}};
    // The channels key is added only for nonzero counts, so the VP8 entry has none.
    if (channels)
      c.insert(QStringLiteral("channels"), channels);
    return c;
  };
  return {{QStringLiteral("codecs"),
           QJsonArray{codec("audio", "audio/opus", 100, 48000, 2), codec("video", "video/VP8", 101, 90000, 0)}},
          {QStringLiteral("headerExtensions"),
           QJsonArray{QJsonObject{{QStringLiteral("uri"), QStringLiteral("urn:ietf:params:rtp-hdrext:sdes:mid")}}}}};
}

QJsonObject MediaServerScript::transportRecord(const QString& id) {
  return {
      {QStringLiteral("id"), id},
      {QStringLiteral("iceParameters"), QJsonObject{{QStringLiteral("usernameFragment"), QStringLiteral("u1")},
                                                    {QStringLiteral("password"), QStringLiteral("p1")},
                                                    {QStringLiteral("iceLite"), true}}},
      {QStringLiteral("iceCandidates"), QJsonArray{QJsonObject{{QStringLiteral("ip"), QStringLiteral("127.0.0.1")},
                                                               {QStringLiteral("port"), 40000},
                                                               {QStringLiteral("protocol"), QStringLiteral("udp")}}}},
      {QStringLiteral("dtlsParameters"),
       QJsonObject{{QStringLiteral("role"), QStringLiteral("auto")}, {QStringLiteral("fingerprints"), QJsonArray{}}}}};
}

QJsonObject MediaServerScript::peer(const QString& id, const QString& name,
                                    const QList<std::tuple<QString, QString, bool>>& producers) {
  QJsonArray records;
  for (const auto& [producerId, source, paused] : producers) {
    QJsonObject record{{QStringLiteral("id"), producerId}, {QStringLiteral("paused"), paused}};
    if (!source.isEmpty())
      record.insert(QStringLiteral("source"), source);
    records.append(record);
  }
  return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("producers"), records}};
}

QStringList MediaServerScript::methods(const FakeMediaConnection& connection) {
  QStringList names;
  for (const QJsonObject& request : connection.received())
    names << str(request, "method");
  return names;
}

QJsonObject MediaServerScript::dataOf(const FakeMediaConnection& connection, const QString& method, int n) {
  // n counts matching requests only and is decremented only on a match: with n = 1, the second
  // "produce" request's data is returned. An empty object is returned when there are fewer
  // matches.
  for (const QJsonObject& request : connection.received())
    if (str(request, "method") == method && n-- == 0)
      return request.value(QLatin1StringView("data")).toObject();
  return {};
}

}  // namespace zelvaro::test
