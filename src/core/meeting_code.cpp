#include "meeting_code.h"

#include <QRegularExpression>

namespace zelvaro {

std::optional<QString> normalizeCode(const QString& text) {
  // The scheme is case-insensitive, as every URL scheme is; "zelvaro://<code>" is how some write such a link.
  static const QRegularExpression link(QStringLiteral("(?:/m/|(?i:zelvaro):(?://)?)([a-zA-Z-]+)"));
  static const QRegularExpression notLetter(QStringLiteral("[^a-z]"));
  const QRegularExpressionMatch match = link.match(text);
  const QString letters = (match.hasMatch() ? match.captured(1) : text).toLower().remove(notLetter);
  if (letters.size() != 10)
    return std::nullopt;
  return letters.left(3) + QLatin1Char('-') + letters.mid(3, 4) + QLatin1Char('-') + letters.right(3);
}

QString inviteLink(const QString& server, const QString& meetingId) {
  return server + QStringLiteral("/m/") + meetingId;
}

}  // namespace zelvaro
