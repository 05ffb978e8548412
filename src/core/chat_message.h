#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace zelvaro {

// One chat message as the server stored it.
struct ChatMessage {
  Q_GADGET
  Q_PROPERTY(QString peerId MEMBER peerId)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QDateTime at MEMBER at)

 public:
  QString peerId;  // the sender
  QString name;
  QString text;
  QDateTime at;  // local time

  // Reads a chat record; none when any of "id", "peerId", "name", "text" (strings) or "at" (integer milliseconds
  // since the epoch) is missing or of another type.
  static std::optional<ChatMessage> fromJson(const QJsonObject& record);
};

}  // namespace zelvaro
