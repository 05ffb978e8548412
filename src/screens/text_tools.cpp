#include "text_tools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

namespace zelvaro {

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

void TextTools::copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

}  // namespace zelvaro
