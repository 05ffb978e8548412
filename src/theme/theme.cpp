#include "theme.h"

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

}  // namespace zelvaro
