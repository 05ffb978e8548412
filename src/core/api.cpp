#include "api.h"

#include <QUrl>

#include "api_types.h"
#include "http_exchange.h"
#include "ordered_json.h"

namespace zelvaro {

namespace {

QJsonValue textOrNull(const QString& text) {
  return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// The code is one path segment: canonical codes pass unchanged, anything else cannot reach another path.
QString segment(const QString& code) {
  return QString::fromLatin1(QUrl::toPercentEncoding(code));
}

}  // namespace

QCoro::Task<MeetingInfo> Api::getMeeting(QString code) const {
  co_return MeetingInfo::fromJson(co_await httpExchange("GET", base_, QStringLiteral("/api/meetings/") + segment(code),
                                                        std::nullopt, timings_.httpExchange));
}

QCoro::Task<CreatedMeeting> Api::createMeeting(QString title, QString passcode) const {
  const QByteArray body = encodeOrderedObject(
      {{QStringLiteral("title"), textOrNull(title)}, {QStringLiteral("passcode"), textOrNull(passcode)}});
  co_return CreatedMeeting::fromJson(
      co_await httpExchange("POST", base_, QStringLiteral("/api/meetings"), body, timings_.httpExchange));
}

QCoro::Task<JoinPass> Api::join(QString code, QString name, std::optional<QString> hostKey, QString passcode) const {
  const QByteArray body =
      encodeOrderedObject({{QStringLiteral("name"), name},
                           {QStringLiteral("passcode"), textOrNull(passcode)},
                           {QStringLiteral("hostKey"), hostKey ? QJsonValue(*hostKey) : QJsonValue()}});
  // Callers may let a temporary Api go once the request is sent: nothing of `this` is read after the first wait.
  const QString base = base_;
  const QJsonObject reply =
      co_await httpExchange("POST", base, QStringLiteral("/api/meetings/") + segment(code) + QStringLiteral("/join"),
                            body, timings_.httpExchange);
  co_return passFromReply(base, reply);
}

JoinPass passFromReply(const QString& base, const QJsonObject& reply) {
  const JoinPass pass = JoinPass::fromJson(reply);
  checkMediaUrl(base, pass.mediaUrl);
  return pass;
}

// The pass decides where the token goes: only to a WebSocket server, never in clear text after an https look-up.
void checkMediaUrl(const QString& base, const QString& mediaUrl) {
  const QUrl media(mediaUrl, QUrl::StrictMode);
  const QString scheme = media.scheme();
  if (!media.isValid() || media.host().isEmpty() || media.hasQuery() || media.hasFragment() ||
      !media.userInfo().isEmpty() || (scheme != QLatin1StringView("ws") && scheme != QLatin1StringView("wss")))
    throw unexpectedReply();
  if (QUrl(base).scheme() == QLatin1StringView("https") && scheme != QLatin1StringView("wss"))
    throw ApiException(
        QStringLiteral("The meeting service offered a media connection that isn't encrypted. Zelvaro didn't use it."));
}

}  // namespace zelvaro
