/*
 * Checks the shape of parsed reply data and throws the same SignalingError for every mismatch.
 */
#include "reply_fields.h"

namespace zelvaro {

SignalingError unexpectedSignalingReply() {
  return SignalingError(QStringLiteral("The meeting server sent an unexpected reply."));
}

QJsonObject replyObject(const QJsonValue& value) {
  if (!value.isObject())
    throw unexpectedSignalingReply();
  return value.toObject();
}

QJsonArray replyArray(const QJsonValue& value) {
  if (!value.isArray())
    throw unexpectedSignalingReply();
  return value.toArray();
}

// A missing key reads as an undefined value, so it fails the isString check just as a value of the
// wrong type does.
QString replyString(const QJsonObject& object, QLatin1StringView key) {
  const QJsonValue value = object.value(key);
  if (!value.isString())
    throw unexpectedSignalingReply();
  return value.toString();
}

}  // namespace zelvaro
