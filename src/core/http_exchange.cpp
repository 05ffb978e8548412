#include "http_exchange.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>
#include <memory>

#include "api_types.h"
#include "logging.h"
#include "ordered_json.h"

namespace zelvaro {

namespace {

const QString cantReach =
    QStringLiteral("Can't reach Zelvaro. Check your internet connection or the server address in Settings.");

// Failures of the connection itself (QNetworkReply's network and proxy ranges); any other error that comes with an
// HTTP status is just that status (Qt reports a 400 as a protocol error).
bool isTransportFailure(QNetworkReply::NetworkError error) {
  return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

std::optional<QString> firstServiceError(const QByteArray& utf8) {
  const QJsonDocument doc = QJsonDocument::fromJson(utf8);
  const QJsonValue errors = doc.object().value(QLatin1StringView("errors"));
  if (!errors.isObject())
    return std::nullopt;
  const QJsonObject object = errors.toObject();
  for (const QString& name : memberNamesInOrder(utf8, QStringLiteral("errors"))) {
    const QJsonValue value = object.value(name);
    if (!value.isArray())
      continue;
    const QJsonValue first = value.toArray().first();
    if (first.isString())
      return first.toString();
    return std::nullopt;
  }
  return std::nullopt;
}

// The reply body as text, by the charset its content type names (UTF-8 for bare application/json, else Latin-1).
QString decodeBody(const QByteArray& contentType, const QByteArray& body) {
  const QList<QByteArray> parts = contentType.split(';');
  const QByteArray mime = parts.first().trimmed().toLower();
  std::optional<QByteArray> charset;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray param = parts[i].trimmed();
    const qsizetype eq = param.indexOf('=');
    if (eq > 0 && param.left(eq).trimmed().toLower() == "charset") {
      QByteArray value = param.mid(eq + 1).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
      charset = value;
    }
  }
  if (!charset && mime == "application/json")
    return QString::fromUtf8(body);
  if (charset) {
    QStringDecoder decoder(charset->constData());
    if (decoder.isValid())
      return decoder.decode(body);
  }
  return QString::fromLatin1(body);
}

// The message for an error reply: the service's own first "errors" text when there is one, else one by status.
QString errorMessage(int status, const QByteArray& body) {
  if (const auto own = firstServiceError(body))
    return *own;
  switch (status) {
    case 404:
      return QStringLiteral("This meeting doesn't exist. Check the code.");
    case 403:
      return QStringLiteral("Wrong passcode.");
    case 429:
      return QStringLiteral("Too many tries. Wait a minute and try again.");
    default:
      return QStringLiteral("Something went wrong (%1).").arg(status);
  }
}

}  // namespace

QJsonObject readReply(int status, const QByteArray& contentType, const QByteArray& body) {
  const QByteArray utf8 = decodeBody(contentType, body).toUtf8();
  if (status < 200 || status > 299)
    throw ApiException(errorMessage(status, utf8));
  const QJsonDocument doc = QJsonDocument::fromJson(utf8);
  if (!doc.isObject())
    throw unexpectedReply();
  return doc.object();
}

QCoro::Task<QJsonObject> httpExchange(QByteArray method, QString base, QString path, std::optional<QByteArray> body,
                                      std::chrono::milliseconds limit) {
  const QUrl url(base + path, QUrl::StrictMode);
  if (!url.isValid())
    throw ApiException(QStringLiteral("The server address isn't valid. Check it in Settings."));
  if (url.scheme() != QLatin1StringView("http") && url.scheme() != QLatin1StringView("https"))
    throw ApiException(cantReach);

  // A manager of its own per exchange, so the connection is not pooled and closes when the exchange ends.
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  std::unique_ptr<QNetworkReply> reply(
      method == "GET" ? manager.get(request) : manager.sendCustomRequest(request, method, body.value_or("{}")));
  bool oversize = false;
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                   [&oversize, raw = reply.get()](qint64 received, qint64 total) {
                     if (oversize || std::max(received, total) <= maxReplyBytes)
                       return;
                     oversize = true;
                     raw->abort();
                   });
  // The limit covers the whole exchange; the request's own transfer timeout only notices silence.
  if (!co_await qCoro(reply.get()).waitForFinished(limit)) {
    reply->abort();
    qCInfo(lcApi) << method << path << "timed out";
    throw ApiException(cantReach);
  }
  if (oversize) {
    qCInfo(lcApi) << method << path << "reply over" << maxReplyBytes << "bytes; dropped";
    throw unexpectedReply();
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (isTransportFailure(reply->error()) || !status.isValid()) {
    qCInfo(lcApi) << method << path << "failed:" << reply->errorString();
    throw ApiException(cantReach);
  }
  qCDebug(lcApi) << method << path << status.toInt();
  co_return readReply(status.toInt(), reply->rawHeader("Content-Type"), reply->readAll());
}

}  // namespace zelvaro
