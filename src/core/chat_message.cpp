/*
 * Parses one stored chat record into a ChatMessage, or returns none when any required field is
 * missing or mistyped.
 */
#include "chat_message.h"

#include "json_fields.h"

namespace zelvaro {

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& record) {
  const std::optional<QString> id = stringMember(record, QLatin1StringView("id"));
  const std::optional<QString> peerId = stringMember(record, QLatin1StringView("peerId"));
  const std::optional<QString> name = stringMember(record, QLatin1StringView("name"));
  const std::optional<QString> text = stringMember(record, QLatin1StringView("text"));
  const std::optional<qint64> at = integerMember(record, QLatin1StringView("at"));
  // The id must be present but is not kept in the message. An "at" of 1000 becomes one second past
  // the epoch, shown in local time.
  if (!id || !peerId || !name || !text || !at)
    return std::nullopt;
  return ChatMessage{*peerId, *name, *text, QDateTime::fromMSecsSinceEpoch(*at, Qt::LocalTime)};
}

}  // namespace zelvaro
