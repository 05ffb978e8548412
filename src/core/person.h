#pragma once

#include <QMetaType>
#include <QString>

#include "media.h"

namespace zelvaro {

// The role of a participant the server names no role for.
inline QString participantRole() {
  return QStringLiteral("participant");
}

// One remote participant, changed in place as their media and hand change.
struct Person {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString role MEMBER role)
  Q_PROPERTY(bool handRaised MEMBER handRaised)
  Q_PROPERTY(bool micMuted MEMBER micMuted)
  Q_PROPERTY(bool camOff MEMBER camOff)

 public:
  QString id;
  QString name;
  QString role = participantRole();
  bool handRaised = false;
  bool micMuted = false;  // no microphone producer, or it is paused
  bool camOff = false;    // no camera producer, or it is paused
  media::StreamPtr camStream;
  media::StreamPtr screenStream;
};

}  // namespace zelvaro
