#include "theme.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace zelvaro {

Theme buildTheme() {
  Theme theme;
  theme.primary = QColor::fromRgba(brand::blue);
  theme.secondary = QColor::fromRgba(brand::teal);
  theme.ink = QColor::fromRgba(brand::ink);
  theme.muted = QColor::fromRgba(brand::muted);
  theme.error = QColor::fromRgba(brand::error);
  theme.background = Qt::white;
  // The neutral outline tone of a tonal scheme seeded with brand blue.
  theme.outline = QColor::fromRgba(0xFF757780);
  return theme;
}

QString ThemeProvider::monospaceFamily() {
  // The system's fixed font is itself an alias on some platforms ("monospace" under fontconfig); the hint makes the
  // match fall on a fixed-pitch face wherever that family is missing.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return QFontInfo(font).family();
}

}  // namespace zelvaro
