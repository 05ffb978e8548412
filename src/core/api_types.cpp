/*
 * Builds the service's reply types from JSON objects; any required member that is missing or of
 * another type raises the same unexpectedReply failure.
 */
#include "api_types.h"

#include "json_fields.h"

namespace zelvaro {

ApiException unexpectedReply() {
  return ApiException(QStringLiteral("The meeting service sent a reply Zelvaro doesn't understand."));
}

namespace {

// Turns an absent member into that failure, so each fromJson stops at the first missing field.
template <typename T>
T required(std::optional<T> value) {
  if (!value)
    throw unexpectedReply();
  return *std::move(value);
}

QString text(const QJsonObject& object, const char* key) {
  return required(stringMember(object, QLatin1StringView(key)));
}

}  // namespace

// Braced initialization reads left to right, so a reply lacking both id and title fails on id; the
// message is the same either way.
MeetingInfo MeetingInfo::fromJson(const QJsonObject& object) {
  return {text(object, "id"), text(object, "title"), required(boolMember(object, QLatin1StringView("hasPasscode")))};
}

CreatedMeeting CreatedMeeting::fromJson(const QJsonObject& object) {
  return {MeetingInfo::fromJson(object), text(object, "hostKey")};
}

JoinPass JoinPass::fromJson(const QJsonObject& object) {
  return {text(object, "token"), text(object, "mediaUrl"), text(object, "meetingTitle")};
}

}  // namespace zelvaro
