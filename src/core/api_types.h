#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include "user_error.h"

namespace zelvaro {

// A failure of the meeting service or of reaching it.
class ApiException : public UserError {
 public:
  using UserError::UserError;
};

// The failure for a success reply that lacks what the client reads from it.
ApiException unexpectedReply();

// The public description of a meeting.
struct MeetingInfo {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(bool hasPasscode MEMBER hasPasscode)

 public:
  QString id;  // the meeting code as the service spells it
  QString title;
  bool hasPasscode = false;

  // Reads "id", "title" and "hasPasscode"; throws ApiException when one is missing or of another type.
  static MeetingInfo fromJson(const QJsonObject& object);
};

// A meeting just created, with the credential that makes its holder the host.
struct CreatedMeeting : MeetingInfo {
  Q_GADGET
  Q_PROPERTY(QString hostKey MEMBER hostKey)

 public:
  QString hostKey;

  static CreatedMeeting fromJson(const QJsonObject& object);
};

// What joining yields: the pass for one connection to the media server.
struct JoinPass {
  QString token;
  QString mediaUrl;  // base address of the signaling endpoint
  QString meetingTitle;

  static JoinPass fromJson(const QJsonObject& object);
};

}  // namespace zelvaro
