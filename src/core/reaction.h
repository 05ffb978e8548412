#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace zelvaro {

// An emoji reaction on screen for a while.
struct Reaction {
  Q_GADGET
  Q_PROPERTY(int id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString emoji MEMBER emoji)

 public:
  int id = 0;
  QString name;  // who reacted, as shown
  QString emoji;
};

// A reaction someone can send: its emoji and what it means (the reaction menu's accessible name).
struct ReactionChoice {
  QString emoji;
  QString meaning;
};

// The reactions the meeting service accepts, in the order the reaction menu offers them; no other text is shown as one.
const QList<ReactionChoice>& reactionChoices();
bool isKnownReaction(const QString& emoji);

}  // namespace zelvaro
