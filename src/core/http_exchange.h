#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

namespace zelvaro {

// The largest reply body taken from the meeting service; its replies are a few hundred bytes.
constexpr qint64 maxReplyBytes = 1024 * 1024;

// One exchange with the meeting service: `method` to `base` + `path`, with a JSON body for anything but GET. Returns
// the reply object of a 2xx reply; throws ApiException for everything else (a body over maxReplyBytes is a reply
// not understood).
QCoro::Task<QJsonObject> httpExchange(QByteArray method, QString base, QString path, std::optional<QByteArray> body,
                                      std::chrono::milliseconds limit);

// The message for an error reply: the service's own first "errors" text when there is one, else one by status.
QString errorMessage(int status, const QByteArray& body);

// The reply body as text, by the charset its content type names (UTF-8 for bare application/json, else Latin-1).
QString decodeBody(const QByteArray& contentType, const QByteArray& body);

}  // namespace zelvaro
