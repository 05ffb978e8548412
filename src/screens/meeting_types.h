#pragma once

#include <QQmlEngine>

#include "chat_message.h"
#include "meeting.h"
#include "person.h"
#include "reaction.h"

namespace zelvaro {

// The meeting model as QML sees it: the Meeting itself (made only by the pre-join screen, with its Status values)
// and its records as value types. The core stays free of QML; these registrations live with the screens.
struct MeetingForeign {
  Q_GADGET
  QML_FOREIGN(zelvaro::Meeting)
  QML_NAMED_ELEMENT(Meeting)
  QML_UNCREATABLE("A Meeting is made when the user joins.")
};

struct PersonForeign {
  Q_GADGET
  QML_FOREIGN(zelvaro::Person)
  QML_VALUE_TYPE(person)
};

struct ChatMessageForeign {
  Q_GADGET
  QML_FOREIGN(zelvaro::ChatMessage)
  QML_VALUE_TYPE(chatMessage)
};

struct ReactionForeign {
  Q_GADGET
  QML_FOREIGN(zelvaro::Reaction)
  QML_VALUE_TYPE(reaction)
};

}  // namespace zelvaro
