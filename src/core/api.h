#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "api_types.h"
#include "timings.h"

namespace zelvaro {

// Client of the meeting service's REST interface. A small value made from Settings::server() whenever one is needed;
// every failure reaches the caller as an ApiException with a message for the user.
class Api {
 public:
  explicit Api(QString base, Timings timings = {}) : base_(std::move(base)), timings_(std::move(timings)) {}

  QString base() const { return base_; }

  QCoro::Task<MeetingInfo> getMeeting(QString code) const;
  // Empty title or passcode are sent as null.
  QCoro::Task<CreatedMeeting> createMeeting(QString title, QString passcode) const;
  // Yields a fresh pass for one connection; the name is sent unchanged, an empty passcode as null. A pass whose media
  // address fails checkMediaUrl is refused.
  QCoro::Task<JoinPass> join(QString code, QString name, std::optional<QString> hostKey, QString passcode) const;

 private:
  QString base_;
  Timings timings_;
};

// The pass of a join reply; throws ApiException when the reply is not one or its media address fails checkMediaUrl.
JoinPass passFromReply(const QString& base, const QJsonObject& reply);

// Throws ApiException unless `mediaUrl` is a plain ws:/wss: server address (no query, fragment or user) that keeps
// the encryption of the service address `base` (https asks for wss).
void checkMediaUrl(const QString& base, const QString& mediaUrl);

}  // namespace zelvaro
