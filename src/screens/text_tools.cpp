#include "text_tools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace zelvaro {

namespace {

// The grapheme boundary of `text` at `position`, or the nearest one before (`forward` false) or after it.
qsizetype boundaryAt(const QString& text, qsizetype position, bool forward) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(position);
  if (finder.isAtBoundary())
    return position;
  return forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
}

}  // namespace

int TextTools::length(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0)
    ++count;
  return count;
}

QString TextTools::limited(const QString& text, int limit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (int count = 0; count < limit; ++count)
    if (finder.toNextBoundary() < 0)
      return text;
  return text.left(finder.position());
}

QVariantMap TextTools::fitted(const QString& before, const QString& after, int cursor, int limit) {
  const auto result = [](const QString& text, qsizetype caret) {
    return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("cursor"), int(caret)}};
  };
  // UTF-16 units are never fewer than characters: most edits are decided without counting.
  if (limit <= 0 || after.size() <= limit || length(after) <= limit)
    return result(after, cursor);
  // The edit replaced a middle part of `before`: the explanation keeping the most of it as head and tail, and of
  // those (a run of equal characters allows several) the one whose insertion ends at the caret, where typing and
  // pasting leave it.
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype maxPrefix = 0;
  while (maxPrefix < shorter && before[maxPrefix] == after[maxPrefix])
    ++maxPrefix;
  qsizetype maxSuffix = 0;
  while (maxSuffix < shorter && before[before.size() - 1 - maxSuffix] == after[after.size() - 1 - maxSuffix])
    ++maxSuffix;
  const qsizetype keep = std::min(maxPrefix + maxSuffix, shorter);
  const qsizetype caret = std::clamp<qsizetype>(cursor, 0, after.size());
  qsizetype prefix =
      std::clamp(caret - (after.size() - keep), std::max<qsizetype>(keep - maxSuffix, 0), std::min(maxPrefix, keep));
  const qsizetype suffix = keep - prefix;
  // Whole characters only: a character the edit touched belongs to the insertion.
  prefix = boundaryAt(after, prefix, false);
  const qsizetype end = std::max(prefix, boundaryAt(after, after.size() - suffix, true));
  const QString head = after.left(prefix);
  const QString tail = after.mid(end);
  const QString insertion = after.mid(prefix, end - prefix);
  int room = limit - length(head + tail);
  if (room < 0) {
    // Even without the insertion the text is too long (it was set whole): it is cut at its end.
    const QString cut = limited(after, limit);
    return result(cut, std::min(caret, cut.size()));
  }
  QString text = head + limited(insertion, room) + tail;
  // Characters may join across the seams and count otherwise: one fewer inserted until the text fits.
  while (room > 0 && length(text) > limit)
    text = head + limited(insertion, --room) + tail;
  return result(text, text.size() - tail.size());
}

void TextTools::copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

}  // namespace zelvaro
