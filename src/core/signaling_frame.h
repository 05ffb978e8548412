#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace zelvaro {

// One frame from the media server, as the signaling channel reads it: a notification, or the reply to a request.
struct SignalingFrame {
  enum class Kind { Notification, Reply };

  Kind kind = Kind::Notification;
  QString method;   // a notification's
  int id = 0;       // a reply's: the request it answers
  bool ok = false;  // a reply's: whether the request succeeded
  QString error;    // a refusal's reason
  QJsonValue data;  // null when the frame carries none
};

// None when the text is not a JSON object, a notification names no method or a reply's id is not a request id.
std::optional<SignalingFrame> readSignalingFrame(const QString& text);

}  // namespace zelvaro
