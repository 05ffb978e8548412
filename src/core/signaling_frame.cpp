/*
 * Turns one text frame from the media server into a SignalingFrame, or nothing when the text
 * cannot be read. An object whose "notification" is exactly true becomes a notification and needs
 * a string method. Any other object is read as a reply and needs an integer id within int range. A
 * reply's ok holds only when "ok" is exactly true.
 */
#include "signaling_frame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

#include "json_fields.h"
#include "logging.h"

namespace zelvaro {

std::optional<SignalingFrame> readSignalingFrame(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    qCDebug(lcSignaling) << "dropped a frame that is not a JSON object";
    return std::nullopt;
  }
  const QJsonObject object = doc.object();
  SignalingFrame frame;
  const QJsonValue data = object.value(QLatin1StringView("data"));
  // A missing "data" and an explicit null both come out as null, so no reader ever sees undefined.
  frame.data = data.isUndefined() ? QJsonValue() : data;
  if (object.value(QLatin1StringView("notification")) == QJsonValue(true)) {
    const std::optional<QString> method = stringMember(object, QLatin1StringView("method"));
    if (!method) {
      qCDebug(lcSignaling) << "dropped a notification without a method name";
      return std::nullopt;
    }
    frame.method = *method;
    return frame;
  }
  // Request ids are ints: an id beyond them answers nothing this client sent.
  const std::optional<qint64> id = integerMember(object, QLatin1StringView("id"));
  if (!id || *id < std::numeric_limits<int>::min() || *id > std::numeric_limits<int>::max())
    return std::nullopt;
  frame.kind = SignalingFrame::Kind::Reply;
  frame.id = static_cast<int>(*id);
  // Anything but boolean true, such as 1 or the string "true", makes the reply a refusal.
  frame.ok = object.value(QLatin1StringView("ok")) == QJsonValue(true);
  if (!frame.ok)
    frame.error = stringMember(object, QLatin1StringView("error")).value_or(QStringLiteral("request failed"));
  return frame;
}

}  // namespace zelvaro
