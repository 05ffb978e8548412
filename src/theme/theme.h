#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

namespace zelvaro {

// Brand colours (ARGB), each in one role across the screens.
namespace brand {
inline constexpr QRgb blue = 0xFF2A55E8;     // primary: logo tile, filled buttons, links
inline constexpr QRgb teal = 0xFF13B59B;     // secondary: positive accents
inline constexpr QRgb ink = 0xFF0D1324;      // first word-mark run
inline constexpr QRgb muted = 0xFF4A5370;    // secondary texts
inline constexpr QRgb error = 0xFFDC2626;    // inline errors, switched-off devices, leave and end
inline constexpr QRgb warning = 0xFFFFC107;  // amber: the room's status labels, a fair connection
}  // namespace brand

// The light theme every screen inherits: colour roles and the shapes of fields and buttons.
struct Theme {
  Q_GADGET
  Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
  Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
  Q_PROPERTY(QColor ink MEMBER ink CONSTANT)
  Q_PROPERTY(QColor muted MEMBER muted CONSTANT)
  Q_PROPERTY(QColor error MEMBER error CONSTANT)
  Q_PROPERTY(QColor background MEMBER background CONSTANT)
  Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
  Q_PROPERTY(int fieldRadius MEMBER fieldRadius CONSTANT)
  Q_PROPERTY(int fieldPadding MEMBER fieldPadding CONSTANT)
  Q_PROPERTY(int buttonHeight MEMBER buttonHeight CONSTANT)
  Q_PROPERTY(int buttonFontSize MEMBER buttonFontSize CONSTANT)
  Q_PROPERTY(int buttonFontWeight MEMBER buttonFontWeight CONSTANT)
  Q_PROPERTY(int themeAnimation MEMBER themeAnimation CONSTANT)
  QML_VALUE_TYPE(theme)

 public:
  QColor primary;
  QColor secondary;
  QColor ink;
  QColor muted;
  QColor error;
  QColor background;  // default page background
  QColor outline;     // borders of fields and outlined buttons
  int fieldRadius = 10;
  int fieldPadding = 14;
  int buttonHeight = 50;
  int buttonFontSize = 16;
  int buttonFontWeight = 600;
  int themeAnimation = 200;  // ms
};

// A new theme each call: primary exactly brand blue, secondary exactly teal, white pages.
Theme buildTheme();

// Gives QML the theme and the brand colours.
class ThemeProvider : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Brand)
  QML_SINGLETON
  Q_PROPERTY(QColor blue READ blue CONSTANT)
  Q_PROPERTY(QColor teal READ teal CONSTANT)
  Q_PROPERTY(QColor ink READ ink CONSTANT)
  Q_PROPERTY(QColor muted READ muted CONSTANT)
  Q_PROPERTY(QColor error READ error CONSTANT)
  Q_PROPERTY(QColor warning READ warning CONSTANT)
  // The platform's fixed-pitch face as the font system resolves it: a real family, never a generic alias.
  Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)

 public:
  using QObject::QObject;
  Q_INVOKABLE zelvaro::Theme buildTheme() const { return zelvaro::buildTheme(); }
  static QColor blue() { return QColor::fromRgba(brand::blue); }
  static QColor teal() { return QColor::fromRgba(brand::teal); }
  static QColor ink() { return QColor::fromRgba(brand::ink); }
  static QColor muted() { return QColor::fromRgba(brand::muted); }
  static QColor error() { return QColor::fromRgba(brand::error); }
  static QColor warning() { return QColor::fromRgba(brand::warning); }
  static QString monospaceFamily();
};

}  // namespace zelvaro
