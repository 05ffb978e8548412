#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "signaling_error.h"

namespace zelvaro {

// Reads of a signaling reply's data. A missing or mistyped field fails the step with a SignalingError, as a reply
// without what the client relies on is a failure of that request.
QJsonObject replyObject(const QJsonValue& value);
QJsonArray replyArray(const QJsonValue& value);
QString replyString(const QJsonObject& object, QLatin1StringView key);
// The failure for a reply that lacks what the client reads from it.
SignalingError unexpectedSignalingReply();

}  // namespace zelvaro
