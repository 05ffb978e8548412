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

// httpExchange's reading of a finished reply: the object of a 2xx reply; throws ApiException for any other status
// (with the service's own message when it sent one) and for a 2xx body that is no JSON object.
QJsonObject readReply(int status, const QByteArray& contentType, const QByteArray& body);

}  // namespace zelvaro
