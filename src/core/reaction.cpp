/*
 * Holds the fixed list of reactions offered, built once on the first call, and checks a text
 * against that list.
 */
#include "reaction.h"

#include <algorithm>

namespace zelvaro {

const QList<ReactionChoice>& reactionChoices() {
  static const QList<ReactionChoice> choices{
      {QStringLiteral("\U0001F44D"), QStringLiteral("Thumbs up")},
      {QStringLiteral("\U0001F44F"), QStringLiteral("Clapping")},
      {QStringLiteral("\u2764\uFE0F"), QStringLiteral("Heart")},
      {QStringLiteral("\U0001F602"), QStringLiteral("Laughing")},
      {QStringLiteral("\U0001F62E"), QStringLiteral("Surprised")},
      {QStringLiteral("\U0001F389"), QStringLiteral("Celebration")},
  };
  return choices;
}

bool isKnownReaction(const QString& emoji) {
  // Compares the whole text with each choice in turn; only an exact match counts.
  return std::ranges::any_of(reactionChoices(), [&](const ReactionChoice& choice) { return choice.emoji == emoji; });
}

}  // namespace zelvaro
