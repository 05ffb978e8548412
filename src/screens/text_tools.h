#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace zelvaro {

// Text helpers for the screens: length limits count what a user sees as one character (an emoji with its joiners
// and modifiers is one), never UTF-16 units, so a limit never cuts a character in half.
class TextTools : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE static int length(const QString& text);
  // The text cut to at most `limit` user-perceived characters.
  Q_INVOKABLE static QString limited(const QString& text, int limit);
  // An edit of a field holding at most `limit` characters (0: no limit) turned `before` into `after`, with the caret
  // at `cursor`: beyond the limit, the text already there stays and the insertion (ending at the caret) is cut.
  // Returns {"text", "cursor"}.
  Q_INVOKABLE static QVariantMap fitted(const QString& before, const QString& after, int cursor, int limit);
  // Puts plain text on the system clipboard.
  Q_INVOKABLE static void copy(const QString& text);
};

}  // namespace zelvaro
