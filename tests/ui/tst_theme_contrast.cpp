// The theme's colour pairs against WCAG AA: 4.5:1 for text, 3:1 for borders and other non-text parts.
#include <QColor>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "theme.h"

namespace {

// WCAG 2 relative luminance of an opaque colour.
double luminance(const QColor& colour) {
  // The sRGB channel in 0..1 becomes linear light. It is a straight line below 0.03928 and a 2.4
  // power curve above. The weights sum to 1, so white is 1 and black is 0.
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The order of the arguments does not matter. Black on white gives (1 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b) {
  const auto [dark, light] = std::minmax(luminance(a), luminance(b));
  return (light + 0.05) / (dark + 0.05);
}

}  // namespace

// Each data row checks one foreground and background pair against its own minimum.
class ThemeContrast : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Rows use 4.5 for text pairs and 3.0 for the field outline.
  void pairs_data() {
    const zelvaro::Theme theme = zelvaro::buildTheme();
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("minimum");
    QTest::newRow("ink text on the page") << theme.ink << theme.background << 4.5;
    QTest::newRow("muted text (hints, captions, counters) on the page") << theme.muted << theme.background << 4.5;
    QTest::newRow("error text on the page") << theme.error << theme.background << 4.5;
    QTest::newRow("primary text (links, focused labels) on the page") << theme.primary << theme.background << 4.5;
    QTest::newRow("label on a filled button") << white << theme.primary << 4.5;
    QTest::newRow("label on a danger button") << white << theme.error << 4.5;
    // warning is a QRgb read with its alpha, but luminance ignores alpha, so the pill colour is
    // taken as opaque.
    QTest::newRow("text on a status pill") << black << QColor::fromRgba(zelvaro::brand::warning) << 4.5;
    QTest::newRow("count on a badge") << theme.ink << theme.secondary << 4.5;
    QTest::newRow("field outline on the page") << theme.outline << theme.background << 3.0;
  }

  void pairs() {
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    QFETCH(double, minimum);
    const double ratio = contrast(foreground, background);
    // On failure, the message names both colours and the ratio found, for example "#777777 on
    // #ffffff: 4.48:1".
    QVERIFY2(
        ratio >= minimum,
        qPrintable(QStringLiteral("%1 on %2: %3:1").arg(foreground.name(), background.name()).arg(ratio, 0, 'f', 2)));
  }

  // The formula itself, at its known ends and one published figure.
  void ratioOfKnownPairs() {
    // The two ends: the largest ratio, 21, and the smallest, 1.
    QCOMPARE(contrast(Qt::black, Qt::white), 21.0);
    QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
    // Grey 0x767676 on white comes to about 4.54, just above the 4.5 text minimum.
    QVERIFY(std::abs(contrast(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) < 0.01);
  }
};

QTEST_GUILESS_MAIN(ThemeContrast)
#include "tst_theme_contrast.moc"
